#include "app/run/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/embed.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "app/document/file_safety.h"
#include "app/document/load_report.h"
#include "fsm/byte_count.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "script/machine_loader.h"
#include "script/script_engine.h"
#include "sim/point_of_interest.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace fs = std::filesystem;
namespace py = pybind11;

namespace {

bool HasExtension(const fs::path& path, const char* extension) {
    return path.extension() == extension;
}

bool IsCheckable(const fs::path& path) {
    return HasExtension(path, ".stm") || HasExtension(path, ".wpn");
}

// What one file came to: its findings already written, whether any was an error.
struct FileResult {
    bool errors = false;
};

// A line count of `text` up to `offset`, 1 for the first line.
int LineAt(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<int>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

FileResult CheckNetwork(const std::string& file, std::ostream& out) {
    FileResult result;
    // Looked at before anything opens it: opening a FIFO would wait for a writer, a device never end.
    if (const std::string problem = InputFileProblem(file); !problem.empty()) {
        out << file << ": error: cannot open the file: " << problem << '\n';
        result.errors = true;
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out << file << ": error: the file cannot be opened\n";
        result.errors = true;
        return result;
    }
    cWaypointNetwork network;
    wpn::ReadError error;
    if (!network.Read(in, error)) {
        out << file << ':' << error.line << ": error: " << error.message << '\n';
        result.errors = true;
    }
    PointOfInterestMap points;
    if (!result.errors) {
        // The points of interest follow on the same stream. Their reader says only that it stopped, so the
        // line is that of the first token it could not take.
        in.clear();
        const std::streampos start = in.tellg();
        if (!ReadPointsOfInterest(points, in)) {
            std::ifstream again(file, std::ios::binary);
            std::ostringstream all;
            all << again.rdbuf();
            const std::string text = all.str();
            const std::size_t from = start < 0 ? text.size() : static_cast<std::size_t>(start);
            const std::size_t rest = text.find_first_not_of(" \t\r\n", from);
            if (rest != std::string::npos) {
                out << file << ':' << LineAt(text, rest)
                    << ": error: the points of interest could not be read: expected '<pointsofinterest>' and "
                       "then one '<poi>' element per point\n";
                result.errors = true;
            }
        }
    }
    std::vector<Vector3> positions;
    for (const auto& entry : points) {
        positions.push_back(entry.second->m_position);
    }
    if (positions.size() < 2) {
        out << file << ": warning: " << positions.size()
            << " points of interest; the squad needs two to walk from one to the other\n";
    }
    const bool connected = network.AllReachEachOther(positions);
    if (!connected) {
        out << file << ": warning: some point of interest cannot be reached from another\n";
    }
    out << file << ": network: " << network.Summarize().Describe() << ", " << positions.size()
        << (positions.size() == 1 ? " point" : " points") << " of interest, "
        << (connected ? "each reaches every other" : "not each reaches every other") << '\n';
    ClearPointsOfInterest(points);
    return result;
}

// Puts `bytes` at `path` as a new file: written to a temporary file beside it, synced, then renamed onto the
// name. Whatever was at `path`, a symbolic or a hard link among them, is replaced as a name and never
// written through. False with errno set when any step failed; nothing is left behind then.
bool WriteAsNewFile(const std::string& path, const std::string& bytes, int mode) {
    std::string temporary;
    const int fd = CreateTemporaryBeside(path, temporary, mode);
    if (fd < 0) {
        return false;
    }
    int cause = 0;
    for (std::size_t done = 0; done < bytes.size() && cause == 0;) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0) {
            cause = ENOSPC;
        } else if (errno != EINTR) {
            cause = errno;
        }
    }
    if (cause == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        cause = errno;
    }
    if (::close(fd) != 0 && cause == 0 && errno != EINTR) {
        cause = errno;
    }
    if (cause == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        cause = errno;
    }
    if (cause != 0) {
        ::unlink(temporary.c_str());
        errno = cause;
        return false;
    }
    return true;
}

// Rewrites the wrong byte counts of `file`: the original is kept as FILE~ (a new file, also when a link
// of that name was there), then the fixed text takes the file's place whole, so the file is never half
// written. A file that is a symbolic link is fixed at its target and the link stays. False (with the
// reason written) when the file was left as it was because of a failure.
bool FixLengths(const std::string& file, std::ostream& out) {
    std::string text;
    if (ReadMachineFile(file, text)) {
        return true;  // the check itself says why it cannot be read
    }
    const FixedByteCounts fixed = FixByteCounts(text);
    if (fixed.fixes.empty()) {
        out << file << ": no byte count needed fixing\n";
        return true;
    }
    const std::string target = ReplacementTarget(file);
    const std::string backup = file + "~";
    struct stat status {};
    const int mode = ::stat(target.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
    if (!WriteAsNewFile(backup, text, mode)) {
        out << file << ": error: the original could not be kept as " << backup << ": " << std::strerror(errno)
            << "; nothing changed\n";
        return false;
    }
    if (!WriteAsNewFile(target, fixed.text, mode)) {
        out << file << ": error: the fixed text could not take the file's place: " << std::strerror(errno)
            << "; nothing changed\n";
        return false;
    }
    for (const ByteCountFix& fix : fixed.fixes) {
        out << file << ':' << fix.line << ": fixed: the byte count of class " << fix.className << " in state "
            << fix.state << " was " << fix.was << ", now " << fix.now << '\n';
    }
    out << file << ": " << fixed.fixes.size() << (fixed.fixes.size() == 1 ? " byte count" : " byte counts")
        << " fixed; the original is kept as " << backup << '\n';
    return true;
}

// What the scripts of the checked files leave behind besides failures (a print, a warning, an exception
// raised where nothing could catch it: in __del__, in a thread, at exit) would otherwise reach the standard
// streams as the interpreter writes it, tracebacks and all, between the check's own lines. It is gathered
// here instead and written as the check's warnings.
constexpr const char* kGatherScriptOutput = R"(
import io, sys, threading, traceback, warnings

notes = []

def place(tb):
    name, line = '', 0
    for frame, number in traceback.walk_tb(tb):
        name, line = frame.f_code.co_filename, number
    return name, line

def reason(kind, value):
    text = str(value) if value is not None else ''
    return kind.__name__ + (': ' + text if text else '')

class Sink(io.TextIOBase):
    def __init__(self, what):
        self.what = what
        self.pending = ''
    def writable(self):
        return True
    def write(self, text):
        text = str(text)
        self.pending += text
        *lines, self.pending = self.pending.split('\n')
        for line in lines:
            if line.strip():
                notes.append(('', 0, 'a script wrote to the ' + self.what + ': ' + line))
        return len(text)
    def flush(self):
        if self.pending.strip():
            notes.append(('', 0, 'a script wrote to the ' + self.what + ': ' + self.pending))
        self.pending = ''

def on_warning(message, category, filename, lineno, file=None, line=None):
    notes.append((str(filename), int(lineno or 0), category.__name__ + ': ' + str(message)))

def on_unraisable(report):
    name, line = place(report.exc_traceback)
    notes.append((name, line, reason(report.exc_type, report.exc_value) +
                  ' (raised where nothing could catch it)'))

def on_thread_error(report):
    name, line = place(report.exc_traceback)
    notes.append((name, line, 'a thread a script started raised ' +
                  reason(report.exc_type, report.exc_value)))

sys.stdout = Sink('standard output')
sys.stderr = Sink('standard error stream')
warnings.showwarning = on_warning
sys.unraisablehook = on_unraisable
threading.excepthook = on_thread_error
)";

class CScriptOutputGatherer {
public:
    CScriptOutputGatherer() {
        try {
            m_scope = py::dict();
            m_scope["__builtins__"] = py::module_::import("builtins");
            py::exec(kGatherScriptOutput, m_scope);
        } catch (const py::error_already_set&) {
            m_scope = py::object();  // the interpreter then writes what it writes
        }
    }

    // Writes what was gathered since the last call as warnings, placed at the line of the file whose script
    // left it where that is known, otherwise at `file`, the one being checked.
    void Write(const std::string& file, std::ostream& out) {
        if (!m_scope) {
            return;
        }
        try {
            py::module_ sys = py::module_::import("sys");
            for (const char* stream : {"stdout", "stderr"}) {
                sys.attr(stream).attr("flush")();
            }
            py::list notes = m_scope["notes"];
            for (const py::handle note : notes) {
                const auto name = note[py::int_(0)].cast<std::string>();
                const int line = note[py::int_(1)].cast<int>();
                const auto text = note[py::int_(2)].cast<std::string>();
                auto [where, fileLine] = GetScriptEngine().PlaceOfCodeLine(name, line);
                const bool placed = !name.empty() && where != name;
                out << (placed ? where + ':' + std::to_string(fileLine) : file) << ": warning: " << text << '\n';
            }
            notes.attr("clear")();
        } catch (const py::error_already_set&) {
        }
    }

private:
    py::object m_scope;
};

FileResult CheckMachine(const std::string& file, std::ostream& out) {
    FileResult result;
    // The scripts are compiled and their objects made for an entity of the file's role, as the program
    // would; nothing runs beyond that.
    cWorld world;
    std::unique_ptr<cSquadEntity> entity;
    if (fs::path(file).filename() == "SquadLeader.stm") {
        entity = std::make_unique<cSquadLeaderEntity>(&world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
    } else {
        entity = std::make_unique<cSquadMemberEntity>(&world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
    }
    MachineLoadResult loaded = LoadMachineFile(entity.get(), file, false);
    if (loaded.failure) {
        out << LoadFailureDetails(*loaded.failure) << '\n';
        result.errors = true;
    }
    for (const std::string& warning : LoadWarnings(file, loaded.diagnostics, loaded.scriptWarnings)) {
        out << warning << '\n';
    }
    if (loaded.machine) {
        std::size_t transitions = 0;
        for (const auto& state : loaded.machine->GetStates()) {
            transitions += state->GetTransitions().size();
        }
        const std::size_t states = loaded.machine->GetStates().size();
        out << file << ": machine: " << states << (states == 1 ? " state, " : " states, ") << transitions
            << (transitions == 1 ? " transition" : " transitions") << '\n';
    } else {
        out << file << ": machine: not loaded\n";
    }
    loaded.machine.reset();
    return result;
}

}  // namespace

int RunCheck(const std::vector<std::string>& paths, bool fixLengths, std::ostream& out, std::ostream& err) {
    if (paths.empty()) {
        err << "trellwick: --check needs at least one .stm or .wpn file, or a folder that holds them\n";
        return 2;
    }
    std::vector<std::string> files;
    bool errors = false;
    for (const std::string& path : paths) {
        std::error_code failure;
        if (fs::is_directory(path, failure)) {
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(path, failure)) {
                if (entry.is_regular_file(failure) && IsCheckable(entry.path())) {
                    // The files of the working folder are named as the program names them.
                    found.push_back(fs::path(path) == "." ? entry.path().filename().string()
                                                          : entry.path().string());
                }
            }
            std::sort(found.begin(), found.end());
            if (found.empty()) {
                out << path << ": warning: the folder holds no .stm or .wpn file\n";
            }
            files.insert(files.end(), found.begin(), found.end());
        } else if (!IsCheckable(path)) {
            err << "trellwick: --check reads .stm and .wpn files and folders, not " << path << '\n';
            return 2;
        } else if (const std::string problem = PathProblem(path); !problem.empty()) {
            out << path << ": error: " << problem << '\n';
            errors = true;
        } else {
            files.push_back(path);
        }
    }
    bool started = false;
    std::unique_ptr<CScriptOutputGatherer> gatherer;
    std::string lastMachine;
    for (const std::string& file : files) {
        if (HasExtension(file, ".wpn")) {
            errors |= CheckNetwork(file, out).errors;
            continue;
        }
        if (fixLengths && !FixLengths(file, out)) {
            errors = true;
        }
        if (!started) {
            try {
                GetScriptEngine().Initialize();
            } catch (const std::exception& error) {
                err << "trellwick: the script interpreter could not be started: " << error.what() << '\n';
                return 1;
            }
            started = true;
            gatherer = std::make_unique<CScriptOutputGatherer>();
        }
        errors |= CheckMachine(file, out).errors;
        gatherer->Write(file, out);
        lastMachine = file;
        out << std::flush;
    }
    if (started) {
        // What the scripts left for the interpreter's end (exit handlers, threads) runs now, while its output
        // is still gathered.
        GetScriptEngine().RunExitHandlers();
        GetScriptEngine().ReleaseScriptThreads();
        gatherer->Write(lastMachine, out);
        gatherer.reset();
        GetScriptEngine().Shutdown();
    }
    return errors ? 1 : 0;
}
