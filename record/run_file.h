#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A run is a function of its inputs: the seed, the bytes of the files the scenario was built from, and the
// journal of what the user did that changed the world, each with the tick it came after. A run file keeps
// those, with the number of ticks run and digests of the world along the way, so that a replay can rebuild
// the run and check that it went the same way. The layout is in docs/file-formats.md.

// What a file was to the scenario.
// kScriptInput is no file: the Python a person typed into the console, carried by the journal entry that ran it.
enum class RunInputRole : std::uint8_t { kNetwork = 1, kLeaderMachine = 2, kMemberMachine = 3, kScriptInput = 4 };

struct RunInput {
    RunInputRole role = RunInputRole::kNetwork;
    std::string name;   // the file's name when it was read, for messages
    std::string bytes;  // its whole contents

    friend bool operator==(const RunInput&, const RunInput&) = default;
};

enum class JournalKind : std::uint8_t {
    kOpenNetwork = 1,     // the network and its points of interest replaced from one file
    kReloadMachines = 2,  // every machine replaced from the machine files' new bytes
    kScriptInput = 3,     // a console input that changed the world, run again at its place
};

// Where a console input ran (the name of its one input of kScriptInput): between ticks, after the entry's tick,
// or inside the tick after it, at the script call `call` of that tick (from 1), the line `line` of that call
// (from 1) and frame `frame` of the stack (0 the innermost). `watched` is the squad entity `watched` named
// (0 the leader), or -1 for none.
struct ScriptInputPlace {
    std::uint32_t call = 0;
    std::uint32_t line = 0;
    std::uint32_t frame = 0;
    std::int32_t watched = -1;

    bool InsideTick() const { return call != 0; }
    friend bool operator==(const ScriptInputPlace&, const ScriptInputPlace&) = default;
};
// "between ticks, watched 1" or "call 3 line 5 frame 0, watched 1"; read back exactly, nothing else.
std::string ScriptInputPlaceText(const ScriptInputPlace& place);
bool ParseScriptInputPlace(std::string_view text, ScriptInputPlace& place);

struct JournalEntry {
    std::uint64_t tick = 0;  // the action came after this many ticks
    JournalKind kind = JournalKind::kOpenNetwork;
    std::vector<RunInput> inputs;

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

struct RunDigest {
    std::uint64_t tick = 0;
    std::uint64_t digest = 0;

    friend bool operator==(const RunDigest&, const RunDigest&) = default;
};

struct RunFile {
    std::uint32_t seed = 0;
    std::vector<RunInput> inputs;  // what the scenario was built from
    std::vector<JournalEntry> journal;
    std::uint64_t tickCount = 0;
    std::vector<RunDigest> digests;  // ascending; every kDigestInterval ticks and one at tickCount

    friend bool operator==(const RunFile&, const RunFile&) = default;
};

inline constexpr std::uint32_t kRunFileVersion = 1;
inline constexpr std::uint64_t kDigestInterval = 1000;
// Limits the reader holds every length to, far above anything a real run holds.
inline constexpr std::size_t kMaxRunFileBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxRunInputBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxRunInputName = 4096;
// A file list holds at most one file of each of the three kinds, and a journal entry exactly the files its
// action read.
inline constexpr std::size_t kMaxRunFilesPerList = 3;
// A journal entry is something a person did in the window; a million of them is more than a lifetime of
// reloads. Together with the list limit this bounds what a read run takes beside the copies of the carried
// files (which are slices of the file, so never more than its size): about 200 bytes an entry.
inline constexpr std::size_t kMaxJournalEntries = 1000000;

// Asked now and then while a large run file is read; true stops the reading (a signal came), which then
// fails with kRunFileReadStopped.
using RunFileStop = std::function<bool()>;
inline constexpr const char* kRunFileReadStopped = "reading stopped";

// What the parts of a run take in its file, counted without writing it: the frame every file has (signature,
// version, the five sections' tags, lengths and checksums, the header, the three counts), one carried file
// (its role, name and contents), one journal entry (its tick, kind, file count and files) and one digest.
inline constexpr std::uint64_t kRunFileFrameBytes = 96;
inline constexpr std::uint64_t kRunFileDigestBytes = 16;
std::uint64_t RunFileBytesOf(const RunInput& input);
std::uint64_t RunFileBytesOf(const JournalEntry& entry);
// The size of WriteRunFile(run).
std::uint64_t RunFileSize(const RunFile& run);

// Why ReadRunFile would refuse `run` once written, or empty when it would take it: the file larger than
// kMaxRunFileBytes, a carried file larger than kMaxRunInputBytes, a name longer than kMaxRunInputName, more
// than kMaxJournalEntries entries. Sizes only: whether the entries carry the right files is not asked.
std::string RunFileLimitProblem(const RunFile& run);

// The bytes of a run file. A run the reader would refuse for its size (RunFileLimitProblem) is written
// anyway; SaveRunFile is what refuses it.
std::string WriteRunFile(const RunFile& run);
// Writes the file; false with `error` saying why. A run that the reader would refuse for its size is not
// written at all (a file that saves but can never be read back is a run lost), and what was at `path` stays.
bool SaveRunFile(const std::string& path, const RunFile& run, std::string& error);

// Reads run-file bytes into `run`. False with `error` naming what is wrong and at which byte: a foreign
// file, a newer format, a truncated or damaged one (naming the section that is cut or damaged), one that
// asks for more than the limits above. Never reads past `bytes`, never believes a length or a count the
// bytes or the limits cannot hold, and refuses before it allocates for them.
bool ReadRunFile(std::string_view bytes, RunFile& run, std::string& error, const RunFileStop& stop = {});
// Reads the file at `path`; the error starts with the file's name. Anything but a regular file (a FIFO, a
// device, a folder) is refused without waiting on it, and a file that holds more than kMaxRunFileBytes is
// refused however large it says it is.
bool LoadRunFile(const std::string& path, RunFile& run, std::string& error, const RunFileStop& stop = {});

// Whether a digest belongs at `tick` of a run that is to run `tickCount` ticks.
inline bool IsDigestTick(std::uint64_t tick, std::uint64_t tickCount) {
    return tick == tickCount || (tick != 0 && tick % kDigestInterval == 0);
}

// The first input of `role`, or null.
const RunInput* FindRunInput(const std::vector<RunInput>& inputs, RunInputRole role);
