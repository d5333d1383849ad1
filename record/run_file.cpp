#include "record/run_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Eight bytes with no terminator, so the version written next sits at byte 8 and the first section
// at byte 12.
constexpr char kMagic[8] = {'T', 'R', 'W', 'K', 'R', 'U', 'N', '\n'};

// The sections, in the order every file holds them.
constexpr char kHead[4] = {'H', 'E', 'A', 'D'};
constexpr char kFiles[4] = {'F', 'I', 'L', 'E'};
constexpr char kJournal[4] = {'J', 'R', 'N', 'L'};
constexpr char kDigests[4] = {'D', 'G', 'S', 'T'};
constexpr char kEnd[4] = {'E', 'N', 'D', '.'};

// Runs at compile time. Entry n is what eight single-bit steps make of the byte n, so Crc32 needs
// one lookup per byte instead of eight steps.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// CRC-32 as zlib and PNG compute it, so a section can be checked with common tools.
std::uint32_t Crc32Update(std::uint32_t c, std::string_view bytes) {
    for (const char byte : bytes) {
        c = kCrcTable[(c ^ static_cast<unsigned char>(byte)) & 0xffu] ^ (c >> 8);
    }
    return c;
}

std::uint32_t Crc32(std::string_view bytes) {
    return Crc32Update(0xffffffffu, bytes) ^ 0xffffffffu;
}

// How much is read or checked between two looks at whether to stop.
constexpr std::size_t kStopLookBytes = std::size_t{1} << 20;
constexpr std::uint32_t kStopLookEntries = 4096;

// The checksum of a large section takes a while; a signal is looked at between its parts. False: stopped.
bool Crc32Stoppable(std::string_view bytes, const RunFileStop& stop, std::uint32_t& crc) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t at = 0; at < bytes.size(); at += kStopLookBytes) {
        if (stop && stop()) {
            return false;
        }
        c = Crc32Update(c, bytes.substr(at, kStopLookBytes));
    }
    crc = c ^ 0xffffffffu;
    return true;
}

class cWriter {
public:
    void Raw(const void* data, std::size_t size) { m_out.append(static_cast<const char*>(data), size); }
    void U8(std::uint8_t value) { m_out.push_back(static_cast<char>(value)); }
    // Lowest byte first, whatever the machine's own byte order: 0x01020304 goes out as 04 03 02
    // 01, which cReader::Number puts back together.
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            U8(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void U64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            U8(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void Bytes(const std::string& bytes) {
        U32(static_cast<std::uint32_t>(bytes.size()));
        m_out += bytes;
    }
    // An input with an empty name and no contents still takes 1 + 4 + 4 = 9 bytes, the minimum
    // that cReader::Inputs hands to Count. A field added here changes that number too.
    void Inputs(const std::vector<RunInput>& inputs) {
        U32(static_cast<std::uint32_t>(inputs.size()));
        for (const RunInput& input : inputs) {
            U8(static_cast<std::uint8_t>(input.role));
            Bytes(input.name);
            Bytes(input.bytes);
        }
    }
    void Section(const char (&tag)[4], const std::string& payload) {
        Raw(tag, 4);
        U32(static_cast<std::uint32_t>(payload.size()));
        m_out += payload;
        U32(Crc32(payload));
    }
    std::string& Get() { return m_out; }

private:
    std::string m_out;
};

std::string TagText(const char* tag) {
    return std::string(tag, 4);
}

// Reads a byte range with every length checked against what is left. The first failure is kept, with the
// offset (from the start of the file) where it was found.
class cReader {
public:
    // `base` is the file offset of the first byte, so a section's reader reports positions in the
    // file: with base 20, Offset() is 24 after the 4-byte seed. The bytes are not copied and must
    // outlive the reader.
    cReader(std::string_view bytes, std::size_t base, std::string section)
        : m_bytes(bytes), m_base(base), m_section(std::move(section)) {}

    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    std::size_t Offset() const { return m_base + m_pos; }
    std::size_t Left() const { return m_bytes.size() - m_pos; }

    bool Fail(const std::string& what) { return FailAt(Offset(), what); }
    bool FailAt(std::size_t offset, const std::string& what) {
        if (m_error.empty()) {
            m_error = what + " in the " + m_section + " section at byte " + std::to_string(offset);
        }
        return false;
    }
    // A failure that is no fault of the file.
    void Stop() {
        if (m_error.empty()) {
            m_error = kRunFileReadStopped;
        }
    }

    bool Take(std::size_t size, std::string_view& out, const char* what) {
        if (Failed()) {
            return false;
        }
        // Compared with what is left, not by adding to m_pos, so a huge size cannot wrap around. A
        // failure leaves the position and `out` as they were.
        if (size > Left()) {
            return Fail(std::string("truncated: ") + what + " needs " + std::to_string(size) + " bytes, " +
                        std::to_string(Left()) + " are left");
        }
        out = m_bytes.substr(m_pos, size);
        m_pos += size;
        return true;
    }
    // Works from the last byte to the first to undo the low-byte-first order: 04 03 02 01 builds
    // 0x01, 0x0102, 0x010203, 0x01020304. A failure gives 0, which is also a valid value, so
    // callers must ask Failed() before acting on it.
    std::uint64_t Number(int size, const char* what) {
        std::string_view bytes;
        if (!Take(static_cast<std::size_t>(size), bytes, what)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        }
        return value;
    }
    std::uint8_t U8(const char* what) { return static_cast<std::uint8_t>(Number(1, what)); }
    std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Number(4, what)); }
    std::uint64_t U64(const char* what) { return Number(8, what); }

    bool Bytes(std::string& out, std::size_t limit, const char* what) {
        const std::size_t at = Offset();
        const std::uint32_t size = U32(what);
        if (Failed()) {
            return false;
        }
        // Tested before Take, so a length over the limit is reported as damage, not truncation,
        // and at the offset of the length field itself.
        if (size > limit) {
            return FailAt(at, std::string("damaged: ") + what + " claims " + std::to_string(size) +
                                  " bytes, more than the " + std::to_string(limit) + " allowed");
        }
        std::string_view bytes;
        if (!Take(size, bytes, what)) {
            return false;
        }
        out.assign(bytes);
        return true;
    }

    // A count of elements that each take at least `minSize` bytes cannot be more than what is left holds,
    // nor more than `limit`.
    std::uint32_t Count(std::size_t minSize, std::size_t limit, const char* what) {
        const std::size_t at = Offset();
        const std::uint32_t count = U32(what);
        if (Failed()) {
            return 0;
        }
        if (count > limit) {
            FailAt(at, "damaged: " + std::to_string(count) + " " + what + ", more than the " +
                           std::to_string(limit) + " a run file may hold");
            return 0;
        }
        if (count > Left() / minSize) {
            FailAt(at, "damaged: " + std::to_string(count) + " " + what + " cannot fit in the " +
                           std::to_string(Left()) + " bytes left");
            return 0;
        }
        return count;
    }

    bool Inputs(std::vector<RunInput>& inputs) {
        const std::uint32_t count = Count(9, kMaxRunFilesPerList, "files in one list");
        if (Failed()) {
            return false;
        }
        inputs.reserve(count);
        for (std::uint32_t i = 0; i < count && !Failed(); ++i) {
            RunInput input;
            const std::size_t at = Offset();
            const std::uint8_t role = U8("a file's role");
            if (!Failed() && (role < 1 || role > 4)) {
                return FailAt(at, "damaged: unknown file role " + std::to_string(role));
            }
            input.role = static_cast<RunInputRole>(role);
            Bytes(input.name, kMaxRunInputName, "a file name");
            Bytes(input.bytes, kMaxRunInputBytes, "a file's contents");
            inputs.push_back(std::move(input));
        }
        return !Failed();
    }

    // Gives false for an earlier failure as well, so the parsing branches of ReadRunFile can just
    // break and leave the check to this one call.
    bool ExpectEnd() {
        if (!Failed() && Left() != 0) {
            return Fail("damaged: " + std::to_string(Left()) + " bytes left over");
        }
        return !Failed();
    }

private:
    std::string_view m_bytes;
    std::size_t m_base;
    std::size_t m_pos = 0;
    std::string m_section;
    std::string m_error;
};

const char* KindOfNonFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "no regular file";
}

const char* SectionName(const char* tag) {
    if (std::memcmp(tag, kHead, 4) == 0) {
        return "header";
    }
    if (std::memcmp(tag, kFiles, 4) == 0) {
        return "files";
    }
    if (std::memcmp(tag, kJournal, 4) == 0) {
        return "journal";
    }
    if (std::memcmp(tag, kDigests, 4) == 0) {
        return "digests";
    }
    return "end";
}

}  // namespace

// A section's length goes in front of its payload, so the payload has to be complete first. Ticks
// are written as given: the caller must supply journal and digests in the order ReadRunFile
// demands, or the file will not load.
std::string WriteRunFile(const RunFile& run) {
    cWriter file;
    file.Raw(kMagic, sizeof kMagic);
    file.U32(kRunFileVersion);

    cWriter head;
    head.U32(run.seed);
    head.U64(run.tickCount);
    file.Section(kHead, head.Get());

    cWriter inputs;
    inputs.Inputs(run.inputs);
    file.Section(kFiles, inputs.Get());

    cWriter journal;
    journal.U32(static_cast<std::uint32_t>(run.journal.size()));
    // The smallest entry is 8 + 1 + 4 = 13 bytes, the last four being an input count of zero.
    // ReadRunFile gives Count the same 13.
    for (const JournalEntry& entry : run.journal) {
        journal.U64(entry.tick);
        journal.U8(static_cast<std::uint8_t>(entry.kind));
        journal.Inputs(entry.inputs);
    }
    file.Section(kJournal, journal.Get());

    cWriter digests;
    digests.U32(static_cast<std::uint32_t>(run.digests.size()));
    for (const RunDigest& digest : run.digests) {
        digests.U64(digest.tick);
        digests.U64(digest.digest);
    }
    file.Section(kDigests, digests.Get());
    // Twelve bytes: the tag, length 0 and checksum 0. Without it the reader could not tell a
    // complete file from one cut off right after the digests.
    file.Section(kEnd, std::string());
    return std::move(file.Get());
}

std::uint64_t RunFileBytesOf(const RunInput& input) {
    return 1 + 4 + input.name.size() + 4 + input.bytes.size();
}

std::uint64_t RunFileBytesOf(const JournalEntry& entry) {
    std::uint64_t bytes = 8 + 1 + 4;
    for (const RunInput& input : entry.inputs) {
        bytes += RunFileBytesOf(input);
    }
    return bytes;
}

std::uint64_t RunFileSize(const RunFile& run) {
    std::uint64_t bytes = kRunFileFrameBytes + run.digests.size() * kRunFileDigestBytes;
    for (const RunInput& input : run.inputs) {
        bytes += RunFileBytesOf(input);
    }
    for (const JournalEntry& entry : run.journal) {
        bytes += RunFileBytesOf(entry);
    }
    return bytes;
}

namespace {

std::string MiB(std::uint64_t bytes) {
    // Rounded up, so that a size just over a limit never reads as the limit itself.
    return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

std::string InputLimitProblem(const RunInput& input) {
    if (input.bytes.size() > kMaxRunInputBytes) {
        return "the file '" + input.name + "' it carries holds " + MiB(input.bytes.size()) +
               ", more than the " + MiB(kMaxRunInputBytes) + " a run file may carry of one file";
    }
    if (input.name.size() > kMaxRunInputName) {
        return "a file it carries has a name of " + std::to_string(input.name.size()) +
               " bytes, more than the " + std::to_string(kMaxRunInputName) + " a run file may hold";
    }
    return {};
}

}  // namespace

std::string RunFileLimitProblem(const RunFile& run) {
    if (run.journal.size() > kMaxJournalEntries) {
        return "its journal holds " + std::to_string(run.journal.size()) + " entries, more than the " +
               std::to_string(kMaxJournalEntries) + " a run file may hold";
    }
    for (const RunInput& input : run.inputs) {
        if (std::string problem = InputLimitProblem(input); !problem.empty()) {
            return problem;
        }
    }
    for (const JournalEntry& entry : run.journal) {
        for (const RunInput& input : entry.inputs) {
            if (std::string problem = InputLimitProblem(input); !problem.empty()) {
                return problem;
            }
        }
    }
    if (const std::uint64_t size = RunFileSize(run); size > kMaxRunFileBytes) {
        return "it would take " + MiB(size) + ", more than the " + MiB(kMaxRunFileBytes) +
               " a run file may be";
    }
    return {};
}

bool SaveRunFile(const std::string& path, const RunFile& run, std::string& error) {
    // Refused before anything is written or made: such a file would be read by nobody, this program included.
    if (const std::string problem = RunFileLimitProblem(run); !problem.empty()) {
        error = "cannot write the run file '" + path +
                "': the run is too large for a run file that can be read " + "back: " + problem +
                "; nothing was written";
        return false;
    }
    const std::string bytes = WriteRunFile(run);
    if (bytes.size() > kMaxRunFileBytes) {
        error = "cannot write the run file '" + path +
                "': the run is too large for a run file that can be read " + "back: it would take " +
                MiB(bytes.size()) + ", more than the " + MiB(kMaxRunFileBytes) +
                " a run file may be; nothing was written";
        return false;
    }
    const auto fail = [&](const char* kept) {
        error = "cannot write the run file '" + path + "': " + std::strerror(errno) + kept;
        return false;
    };
    // A run file that is there already is replaced only by a whole new one: the bytes go to a new file
    // beside it, which takes its name once written and synced, so a full disk leaves the old one as it
    // was. A symbolic link stays a link; its target is replaced.
    std::error_code ignored;
    std::filesystem::path target(path);
    if (std::filesystem::is_symlink(target, ignored)) {
        target = std::filesystem::weakly_canonical(std::filesystem::absolute(target, ignored), ignored);
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return fail("");
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const char* from = bytes.data();
    std::size_t left = bytes.size();
    int cause = 0;  // the first failure's errno
    while (cause == 0 && left != 0) {
        const ssize_t written = ::write(fd, from, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            cause = written == 0 ? ENOSPC : errno;
            break;
        }
        from += written;
        left -= static_cast<std::size_t>(written);
    }
    if (cause == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        cause = errno;
    }
    if (::close(fd) != 0 && cause == 0 && errno != EINTR) {
        cause = errno;
    }
    if (cause == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        cause = errno;
    }
    if (cause != 0) {
        ::unlink(temporary.c_str());
        struct stat status {};
        const bool kept = ::stat(target.c_str(), &status) == 0;
        errno = cause;
        return fail(kept ? "; the file that was there is kept as it was" : "");
    }
    return true;
}

namespace {

// What a journal entry of `kind` carries: exactly the files its action read.
bool CarriesWhatItNeeds(const JournalEntry& entry) {
    const bool network = FindRunInput(entry.inputs, RunInputRole::kNetwork) != nullptr;
    const bool leader = FindRunInput(entry.inputs, RunInputRole::kLeaderMachine) != nullptr;
    const bool member = FindRunInput(entry.inputs, RunInputRole::kMemberMachine) != nullptr;
    if (entry.kind == JournalKind::kOpenNetwork) {
        return network && entry.inputs.size() == 1;
    }
    if (entry.kind == JournalKind::kScriptInput) {
        ScriptInputPlace place;
        return entry.inputs.size() == 1 && entry.inputs[0].role == RunInputRole::kScriptInput &&
               ParseScriptInputPlace(entry.inputs[0].name, place);
    }
    return leader && member && entry.inputs.size() == 2;
}

const char* KindText(JournalKind kind) {
    switch (kind) {
        case JournalKind::kOpenNetwork:
            return "the opening of a network carries its one network file";
        case JournalKind::kScriptInput:
            return "a console input carries its Python and the place it ran at";
        default:
            return "a reload of the machines carries the leader's and the members' machine files";
    }
}

void ReadJournal(cReader& section, RunFile& run, const RunFileStop& stop) {
    // Tick, kind and an empty file list: the least an entry takes.
    const std::uint32_t count = section.Count(13, kMaxJournalEntries, "journal entries");
    if (section.Failed()) {
        return;
    }
    run.journal.reserve(count);
    for (std::uint32_t i = 0; i < count && !section.Failed(); ++i) {
        if (i % kStopLookEntries == 0 && stop && stop()) {
            section.Stop();
            return;
        }
        JournalEntry entry;
        const std::size_t at = section.Offset();
        entry.tick = section.U64("an entry's tick");
        const std::uint8_t kind = section.U8("an entry's kind");
        if (section.Failed()) {
            return;
        }
        if (kind < 1 || kind > 3) {
            section.FailAt(at, "damaged: journal entry " + std::to_string(i) + " has the unknown kind " +
                                   std::to_string(kind));
            return;
        }
        if (entry.tick > run.tickCount || (!run.journal.empty() && entry.tick < run.journal.back().tick)) {
            section.FailAt(at, "damaged: journal entry " + std::to_string(i) + " has the tick " +
                                   std::to_string(entry.tick) + ", out of order");
            return;
        }
        entry.kind = static_cast<JournalKind>(kind);
        if (!section.Inputs(entry.inputs)) {
            return;
        }
        if (!CarriesWhatItNeeds(entry)) {
            section.FailAt(at, "damaged: journal entry " + std::to_string(i) +
                                   " does not carry what it needs (" + KindText(entry.kind) + ")");
            return;
        }
        run.journal.push_back(std::move(entry));
    }
}

}  // namespace

bool ReadRunFile(std::string_view bytes, RunFile& run, std::string& error, const RunFileStop& stop) {
    run = RunFile();
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        error = "not a Trellwick run file (it does not begin with the run file signature)";
        return false;
    }
    if (bytes.size() < sizeof kMagic + 4) {
        error = "truncated: the file ends at byte " + std::to_string(bytes.size()) +
                ", inside the format version at byte 8";
        return false;
    }
    cReader top(bytes, 0, "header");
    std::string_view skipped;
    top.Take(sizeof kMagic, skipped, "the signature");
    const std::uint32_t version = top.U32("the format version");
    if (version > kRunFileVersion) {
        error = "written by a newer Trellwick: run file format " + std::to_string(version) +
                ", this program reads format " + std::to_string(kRunFileVersion) + " and older";
        return false;
    }
    if (version == 0) {
        error = "damaged: format version 0 at byte 8";
        return false;
    }

    const char* const order[] = {kHead, kFiles, kJournal, kDigests, kEnd};
    for (const char* tag : order) {
        const std::size_t start = top.Offset();
        const std::string name = SectionName(tag);
        // A cut anywhere in a section's frame (tag, length, checksum) is named by that section: its start is
        // where a person looking at the file would look.
        const auto cut = [&](const char* part) {
            error = "truncated: the file ends at byte " + std::to_string(bytes.size()) + ", inside the " +
                    part + " of the " + name + " section at byte " + std::to_string(start);
            return false;
        };
        if (top.Left() == 0) {
            error = "truncated: the file ends at byte " + std::to_string(bytes.size()) + ", where the " +
                    name + " section should begin";
            return false;
        }
        std::string_view found;
        if (top.Left() < 4) {
            return cut("tag");
        }
        top.Take(4, found, "a section tag");
        if (std::memcmp(found.data(), tag, 4) != 0) {
            error = "damaged: expected the " + name + " section ('" + TagText(tag) + "') at byte " +
                    std::to_string(start);
            return false;
        }
        if (top.Left() < 4) {
            return cut("length");
        }
        const std::uint32_t length = top.U32("a section length");
        if (length > top.Left()) {
            error = "truncated: the " + name + " section at byte " + std::to_string(start) + " claims " +
                    std::to_string(length) + " bytes, " + std::to_string(top.Left()) + " are left";
            return false;
        }
        std::string_view payload;
        top.Take(length, payload, "a section");
        const std::size_t payloadStart = top.Offset() - payload.size();
        if (top.Left() < 4) {
            return cut("checksum");
        }
        const std::uint32_t crc = top.U32("a section checksum");
        std::uint32_t computed = 0;
        if (!Crc32Stoppable(payload, stop, computed)) {
            error = kRunFileReadStopped;
            return false;
        }
        if (crc != computed) {
            error = "damaged: the checksum of the " + name + " section (bytes " +
                    std::to_string(payloadStart) + " to " + std::to_string(payloadStart + payload.size()) +
                    ") does not match its contents";
            return false;
        }

        cReader section(payload, payloadStart, name);
        if (tag == kHead) {
            run.seed = section.U32("the seed");
            run.tickCount = section.U64("the tick count");
        } else if (tag == kFiles) {
            section.Inputs(run.inputs);
        } else if (tag == kJournal) {
            ReadJournal(section, run, stop);
        } else if (tag == kDigests) {
            const std::uint32_t count =
                section.Count(16, std::numeric_limits<std::uint32_t>::max(), "digests");
            run.digests.reserve(count);
            for (std::uint32_t i = 0; i < count && !section.Failed(); ++i) {
                const std::size_t at = section.Offset();
                RunDigest digest;
                digest.tick = section.U64("a digest's tick");
                digest.digest = section.U64("a digest");
                if (section.Failed()) {
                    break;
                }
                if (digest.tick > run.tickCount ||
                    (!run.digests.empty() && digest.tick <= run.digests.back().tick)) {
                    section.FailAt(at, "damaged: digest " + std::to_string(i) + " has the tick " +
                                           std::to_string(digest.tick) + ", out of order");
                    break;
                }
                run.digests.push_back(digest);
            }
        }
        if (!section.ExpectEnd()) {
            error = section.Error();
            return false;
        }
    }
    if (top.Left() != 0) {
        error = "damaged: " + std::to_string(top.Left()) + " bytes after the end section, at byte " +
                std::to_string(top.Offset());
        return false;
    }
    // One digest every kDigestInterval ticks and one at the end, no more and no fewer: a replay's work is
    // then bounded by the size of the file that asks for it.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t tick = kDigestInterval; tick <= run.tickCount && expected.size() <= run.digests.size();
         tick += kDigestInterval) {
        expected.push_back(tick);
    }
    if (expected.empty() || expected.back() != run.tickCount) {
        expected.push_back(run.tickCount);
    }
    bool covered = expected.size() == run.digests.size();
    for (std::size_t i = 0; covered && i < expected.size(); ++i) {
        covered = run.digests[i].tick == expected[i];
    }
    if (!covered) {
        error = "damaged: the digests section does not hold one digest every " +
                std::to_string(kDigestInterval) + " ticks and one at the last tick of the run's " +
                std::to_string(run.tickCount) + " ticks";
        return false;
    }
    if (FindRunInput(run.inputs, RunInputRole::kNetwork) == nullptr ||
        FindRunInput(run.inputs, RunInputRole::kLeaderMachine) == nullptr ||
        FindRunInput(run.inputs, RunInputRole::kMemberMachine) == nullptr) {
        error = "damaged: the files section lacks the network or one of the two machine files";
        return false;
    }
    return true;
}

bool LoadRunFile(const std::string& path, RunFile& run, std::string& error, const RunFileStop& stop) {
    const auto fail = [&](const std::string& why) {
        error = "cannot read the run file '" + path + "': " + why;
        return false;
    };
    // Not blocking: opening a FIFO would wait for a writer. Whether it is a file is asked of what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    struct cCloser {
        int fd;
        ~cCloser() { ::close(fd); }
    } const closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return fail(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(std::string("it is ") + KindOfNonFile(status.st_mode) + ", not a file");
    }
    const auto tooLarge = [&] {
        error = "the run file '" + path + "' is larger than the " + std::to_string(kMaxRunFileBytes >> 20) +
                " MiB a run file may be";
        return false;
    };
    if (static_cast<std::uint64_t>(status.st_size) > kMaxRunFileBytes) {
        return tooLarge();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The size is only a first guess: files of /proc say 0 and hold text, a file may grow while it is read.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::vector<char> chunk(kStopLookBytes);
    for (;;) {
        if (stop && stop()) {
            error = kRunFileReadStopped;
            return false;
        }
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxRunFileBytes) {
            return tooLarge();
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (!ReadRunFile(bytes, run, error, stop)) {
        if (error != kRunFileReadStopped) {
            error = "run file '" + path + "': " + error;
        }
        return false;
    }
    return true;
}

std::string ScriptInputPlaceText(const ScriptInputPlace& place) {
    const std::string watched = ", watched " + std::to_string(place.watched);
    if (!place.InsideTick()) {
        return "between ticks" + watched;
    }
    return "call " + std::to_string(place.call) + " line " + std::to_string(place.line) + " frame " +
           std::to_string(place.frame) + watched;
}

namespace {

// A decimal number without sign or leading zeros, of at most 10 digits; moves `text` past it.
bool TakeNumber(std::string_view& text, std::uint64_t limit, std::uint64_t& value) {
    std::size_t digits = 0;
    while (digits < text.size() && digits < 11 && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 10 || (digits > 1 && text[0] == '0')) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    text.remove_prefix(digits);
    return value <= limit;
}

bool TakeWord(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) {
        return false;
    }
    text.remove_prefix(word.size());
    return true;
}

}  // namespace

bool ParseScriptInputPlace(std::string_view text, ScriptInputPlace& place) {
    ScriptInputPlace read;
    std::uint64_t number = 0;
    if (TakeWord(text, "call ")) {
        if (!TakeNumber(text, 0xffffffffu, number) || number == 0) {
            return false;
        }
        read.call = static_cast<std::uint32_t>(number);
        if (!TakeWord(text, " line ") || !TakeNumber(text, 0xffffffffu, number) || number == 0) {
            return false;
        }
        read.line = static_cast<std::uint32_t>(number);
        if (!TakeWord(text, " frame ") || !TakeNumber(text, 0xffffffffu, number)) {
            return false;
        }
        read.frame = static_cast<std::uint32_t>(number);
    } else if (!TakeWord(text, "between ticks")) {
        return false;
    }
    if (!TakeWord(text, ", watched ")) {
        return false;
    }
    if (TakeWord(text, "-1")) {
        read.watched = -1;
    } else if (TakeNumber(text, 0x7fffffff, number)) {
        read.watched = static_cast<std::int32_t>(number);
    } else {
        return false;
    }
    if (!text.empty()) {
        return false;
    }
    place = read;
    return true;
}

// The pointer leads into `inputs`, so it is good only while that vector lives and is not changed.
const RunInput* FindRunInput(const std::vector<RunInput>& inputs, RunInputRole role) {
    for (const RunInput& input : inputs) {
        if (input.role == role) {
            return &input;
        }
    }
    return nullptr;
}
