#include "app/document/trace_metadata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "app/document/file_safety.h"
#include "sim/tick.h"

namespace {

struct Column {
    const char* name;
    const char* datatype;
    const char* unit;  // empty: none
    const char* description;
};

// In the order of CTraceWriter::Header.
constexpr Column kColumns[] = {
    {"tick", "integer", "", "tick number, 1 for the first tick"},
    {"time", "decimal", "s", "simulated time after the tick: tick times the tick length"},
    {"entity", "integer", "", "0 the squad leader, then the members in the order the squad was built"},
    {"kind", "string", "", "Squad Leader or Squad Member"},
    {"x", "double", "world units", "position"},
    {"y", "double", "world units", "position"},
    {"z", "double", "world units", "position"},
    {"speed", "double", "world units per second", "length of the velocity"},
    {"state", "string", "", "name of the current state of the entity's machine; empty without one"},
    {"colour", "string", "", "the entity's colour as #rrggbb"},
    {"waypoint", "string", "", "id of the waypoint the entity steers to; empty for none"},
    {"path_length", "integer", "waypoints", "waypoints still to visit after that one"},
    {"goal_x", "double", "world units",
     "goal point of the current journey; for the leader the point it sent the squad to, empty before it sent "
     "it anywhere"},
    {"goal_y", "double", "world units", "as goal_x"},
};

// File names are bytes; anything JSON cannot carry as it stands is escaped, and a byte that is not part of
// valid UTF-8 is written as the code point of the same number, so the text always parses.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The length of a well-formed UTF-8 sequence starting here, or 0.
            std::size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
            for (std::size_t k = 1; k < length; ++k) {
                if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                    length = 0;
                    break;
                }
            }
            if (length == 0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out.append(text, i, length);
                i += length - 1;
            }
        }
    }
    return out + "\"";
}

std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TraceMetadata TraceMetadataOfRun(const RunFile& run) {
    TraceMetadata metadata;
    metadata.seed = run.seed;
    for (const RunInput& input : run.inputs) {
        metadata.files.push_back(input);
        metadata.readAfterTick.push_back(0);
    }
    for (const JournalEntry& entry : run.journal) {
        for (const RunInput& input : entry.inputs) {
            metadata.files.push_back(input);
            metadata.readAfterTick.push_back(entry.tick);
        }
    }
    return metadata;
}

std::string TraceMetadataText(const std::string& traceName, const TraceMetadata& metadata) {
    std::string out = "{\n  \"@context\": \"http://www.w3.org/ns/csvw\",\n  \"url\": " + Quoted(traceName) +
                      ",\n  \"dc:creator\": \"trellwick " TRELLWICK_VERSION "\",\n  \"tableSchema\": {\n"
                      "    \"columns\": [\n";
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        const Column& column = kColumns[i];
        out += "      {\"name\": \"" + std::string(column.name) + "\", \"titles\": \"" + column.name +
               "\", \"datatype\": \"" + column.datatype + "\"";
        if (*column.unit != '\0') {
            out += ", \"schema:unitText\": \"" + std::string(column.unit) + "\"";
        }
        out += ", \"dc:description\": " + Quoted(column.description) + "}";
        out += i + 1 < std::size(kColumns) ? ",\n" : "\n";
    }
    out += "    ]\n  },\n  \"notes\": [{\n";
    out += "    \"program\": \"trellwick\",\n    \"programVersion\": \"" TRELLWICK_VERSION "\",\n";
    out += "    \"seed\": " + std::to_string(metadata.seed) + ",\n";
    char tick[48];
    std::snprintf(tick, sizeof tick, "%d.%03d", kTickMilliseconds / 1000, kTickMilliseconds % 1000);
    out += "    \"tickSeconds\": " + std::string(tick) + ",\n";
    out += "    \"files\": [";
    for (std::size_t i = 0; i < metadata.files.size(); ++i) {
        const RunInput& file = metadata.files[i];
        const std::uint64_t after = i < metadata.readAfterTick.size() ? metadata.readAfterTick[i] : 0;
        out += i == 0 ? "\n" : ",\n";
        out += "      {\"name\": " + Quoted(file.name) + ", \"sha256\": \"" + Sha256(file.bytes) +
               "\", \"bytes\": " + std::to_string(file.bytes.size()) +
               ", \"readAfterTick\": " + std::to_string(after) + "}";
    }
    out += metadata.files.empty() ? "]\n" : "\n    ]\n";
    out += "  }]\n}\n";
    return out;
}

bool WriteTraceMetadata(const std::string& tracePath, const TraceMetadata& metadata, std::string& error) {
    error.clear();
    struct stat trace {};
    if (tracePath.empty() || tracePath == "-" || ::stat(tracePath.c_str(), &trace) != 0 ||
        !S_ISREG(trace.st_mode)) {
        return true;
    }
    const std::string path = tracePath + "-metadata.json";
    const std::string target = ReplacementTarget(path);
    std::string temporary;
    const int file = CreateTemporaryBeside(target, temporary);
    const auto fail = [&](const char* what) {
        error = std::string("cannot ") + what + " the trace's metadata '" + path + "': " + std::strerror(errno);
        return false;
    };
    if (file < 0) {
        return fail("write");
    }
    const std::string text = TraceMetadataText(BaseName(tracePath), metadata);
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t written = ::write(file, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            ok = fail("write");
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (::close(file) != 0 && errno != EINTR && ok) {
        ok = fail("write");
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = fail("replace");
    }
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}
