#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/debug_adapter.h"

// What the user asked for on the command line: `trellwick [options] [SCENARIO_FOLDER | FILE.wpn]`.
struct CommandLineOptions {
    std::string networkFile;            // opened after start-up, as File / Open does; empty: none
    std::string scenarioFolder;         // the scenario is built from this folder's files; empty: the demo
    std::string leaderFile;             // --leader: the leader's machine instead of the scenario's
    std::string memberFile;             // --member: the members' machine instead of the scenario's
    std::optional<std::uint32_t> seed;  // empty: seed from the clock
    bool headless = false;
    std::uint64_t ticks = 1000;  // headless runs only
    std::string snapshotFile;    // empty: no snapshot
    std::string traceFile;       // empty: no trace
    std::string saveRunFile;     // empty: the run is not written
    std::string replayFile;      // empty: a fresh run; otherwise the run file to play again
    std::string exportFile;      // --export: the recorded run as an SQLite database; empty: none
    bool platformGiven = false;  // Qt's -platform option was given
    // Qt's own options as given (-style Fusion, -reverse): name without dashes and value, empty for a flag.
    std::vector<std::pair<std::string, std::string>> qtOptions;
    bool check = false;          // --check: read the files below and report, run nothing
    bool fixLengths = false;     // --check --fix-lengths: rewrite wrong byte counts first
    std::vector<std::string> checkFiles;
    std::optional<double> scriptTimeout;  // seconds a script call may run; 0 turns the limit off
    std::optional<cDebugAdapterAddress> debugAdapter;  // --debug-adapter: where editors attach; empty: none

    // Many seeded headless runs, one process each (app/run/batch.h): --batch runs them and writes the
    // summary, --batch-plan prints each run's command line, --batch-run is one of those lines, --batch-merge
    // writes the summary of finished runs.
    enum class Batch { kNone, kRun, kPlan, kOne, kMerge };
    Batch batch = Batch::kNone;
    std::vector<std::uint32_t> batchSeeds;     // in the order given, none twice
    std::string batchFolder;                   // --out; for --batch-merge empty: the first of batchMergeFolders
    unsigned batchJobs = 0;                    // --jobs; 0: one run per core
    std::optional<double> batchTimeout;        // --batch-timeout; 0: none; empty: DefaultBatchTimeout(ticks)
    std::vector<std::string> batchMergeFolders;
};

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;        // bad option, missing input, unwritable output
inline constexpr int kExitScriptError = 3;  // a script failed during a headless tick
inline constexpr int kExitLoadError = 4;    // a state-machine file failed to load in a headless run
inline constexpr int kExitDiverged = 5;     // a replayed run went otherwise than the recorded one
inline constexpr int kExitRunsFailed = 1;   // --batch, --batch-run: at least one run failed (the summary says how)

struct CommandLine {
    enum class Outcome {
        kRun,   // start the program with `options`
        kExit,  // print `text` to the standard output and end with `exitStatus` (--help, --version)
        kError  // print `text` to the standard error stream and end with `exitStatus`
    };
    Outcome outcome = Outcome::kRun;
    CommandLineOptions options;
    std::string text;
    int exitStatus = kExitOk;
};

// The picture format a snapshot's file name asks for by its extension (any case): .png, .jpg or .jpeg, .svg,
// .pdf. kUnknown for anything else, which the command line refuses.
enum class SnapshotFormat { kUnknown, kPng, kJpeg, kSvg, kPdf };
SnapshotFormat SnapshotFormatOf(const std::string& path);

// Parses the arguments (argv[0] first) without needing an application object, so --help, --version and
// mistakes are answered before any window system is touched. Qt's own options (-style, -platform, ...) are
// accepted and left for QApplication. Never exits the process.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Checks what can be checked before start-up: the network file (the one named, or the demonstration's that
// the data-file lookup finds) is a file that can be read, so are the files Qt's own options name in a
// window run (-stylesheet, -qwindowicon), the trace and snapshot files can be created. Empty when all is well, otherwise the message to print (exit status kExitUsage).
std::string CheckFiles(const CommandLineOptions& options);

// A headless run has no window system, so Qt's own options are left out of it (a -platform that needs a
// display would end the program, a -stylesheet would be read for nothing): one line per option saying it
// is ignored, empty when there is none. -platform offscreen, which is what the run uses, passes silently.
std::string IgnoredWindowOptionsMessage(const CommandLineOptions& options);

// Sets what must be fixed before the interpreter and the window system start: the offscreen platform for
// headless runs (with its warnings about screen-only features silenced), and, with a seed, the interpreter's
// string hash seed, so that two runs with the same seed behave alike.
void PrepareEnvironment(const CommandLineOptions& options);

// A window needs a display; without one, the message that says so and points to --headless. Empty when a
// display (or an explicitly chosen platform) is there.
std::string MissingDisplayMessage(const CommandLineOptions& options);
