#include "app/run/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <unistd.h>
#include <QtGlobal>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/document/file_safety.h"
#include "app/document/data_files.h"
#include "app/document/scenario_folder.h"
#include "app/document/trellwick_doc.h"
#include "app/run/batch_plan.h"
#include "app/run/command_line_files.h"

namespace {

constexpr const char* kProgram = "trellwick";
// The version is the build's project version, the one the package carries.
constexpr const char* kVersionText =
    "trellwick " TRELLWICK_VERSION "\n"
    "Copyright (C) 2026-2027 the Trellwick developers.\n"
    "License: MIT for Trellwick's own code <https://spdx.org/licenses/MIT.html>. This program links Qt\n"
    "(LGPL-3), pybind11 (BSD-3-Clause), CPython (PSF-2.0), QScintilla (GPL-3) and SQLite (public\n"
    "domain), so as a whole it is distributed under the GNU GPL version 3\n"
    "<https://www.gnu.org/licenses/gpl-3.0.html>; its layout helper, a separate program, links\n"
    "Graphviz (EPL-1.0). See /usr/share/doc/trellwick/copyright.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr const char* kUsageText =
    "Usage: trellwick [options] [SCENARIO_FOLDER | FILE.wpn]\n"
    "Shows a squad of game AI walking a waypoint network, driven by scripted state machines.\n"
    "\n"
    "Arguments:\n"
    "  SCENARIO_FOLDER       build the scenario from this folder: its .wpn network, SquadLeader.stm\n"
    "                        and SquadMember.stm (without one: the demonstration's files)\n"
    "  FILE.wpn              open this waypoint network after start-up, as File / Open does\n"
    "\n"
    "A file to read given as '-' is read from the standard input (the network, --leader, --member,\n"
    "--replay; one of them at most); --trace - and --save-run - write to the standard output.\n"
    "\n"
    "Options:\n"
    "  --leader FILE.stm     the squad leader's state machine, instead of the scenario's\n"
    "  --member FILE.stm     the squad members' state machine, instead of the scenario's\n"
    "  --seed N              seed the random generator with N (0 to 4294967295) instead of the clock,\n"
    "                        so that a run can be repeated exactly\n"
    "  --headless            run without a window system: the same scenario and views, ticks of 0.033 s\n"
    "                        in a loop; messages go to the standard error stream\n"
    "  --ticks N             number of ticks of a headless run (default 1000)\n"
    "  --snapshot FILE       write the main window to FILE after a headless run, or once the first\n"
    "                        frame is painted in the window: PNG, JPEG, SVG or PDF, as FILE's\n"
    "                        extension (.png, .jpg, .jpeg, .svg, .pdf) says\n"
    "  --trace FILE.csv      write one row per tick and entity to FILE.csv ('-': the standard output)\n"
    "  --save-run FILE.trun  write the run (seed, files, what the user did, digests) to FILE.trun at the\n"
    "                        end of a headless run or when the window closes ('-': the standard output)\n"
    "  --export FILE.sqlite  write the recorded run (positions, states, state spans and changes, script\n"
    "                        errors, digests, metadata) to the SQLite database FILE.sqlite at the end of\n"
    "                        a headless run or replay, or when the window closes\n"
    "  --replay FILE.trun    play a saved run again and check it goes the same way: headless with\n"
    "                        --headless, otherwise in the window, ending paused at its last tick\n"
    "  --script-timeout S    interrupt a script call still running after S seconds (default 2; 0: never)\n"
    "  --debug-adapter [HOST:]PORT\n"
    "                        let an editor debug the scripts over the Debug Adapter Protocol (debugpy),\n"
    "                        listening on 127.0.0.1 (HOST: 127.0.0.1 or localhost only) at PORT\n"
    "                        (0: a free one, named on the standard error stream); a headless run waits\n"
    "                        for the editor to attach before its first tick\n"
    "  --check FILE...       read .stm and .wpn files (or the ones in a folder) as the program would,\n"
    "                        compile the scripts without running them, print every error and warning\n"
    "                        as FILE:LINE: error|warning: message and a summary of each file\n"
    "  --fix-lengths         with --check: rewrite wrong byte counts of .stm files (original kept as\n"
    "                        FILE.stm~)\n"
    "  --batch SEEDS         one headless run per seed (1-64, 3,5,8 or 1-4,9), each in a process of its\n"
    "                        own, several at once, into --out FOLDER/run-SEED/, then the summary\n"
    "                        FOLDER/summary.csv, summary-states.csv and summary.sqlite\n"
    "  --out FOLDER          the batch's folder: new, empty or an earlier batch's (only its summary\n"
    "                        is replaced)\n"
    "  --jobs N              runs at once in --batch (default: one per core)\n"
    "  --batch-timeout S     stop a run still going after S seconds, counted failed (default\n"
    "                        60 + 0.01 s per tick; 0: never)\n"
    "  --batch-plan SEEDS    print the command line of each run of --batch instead, one per line, for\n"
    "                        GNU parallel or a cluster's job array\n"
    "  --batch-run SEED      one line of the plan: the run of SEED into FOLDER/run-SEED/\n"
    "  --batch-merge FOLDER...\n"
    "                        write the summary of the finished runs in the FOLDERs into the first\n"
    "                        FOLDER, or into --out FOLDER\n"
    "  -h, --help            show this help and exit\n"
    "  -v, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 success; 2 bad option, missing or unreadable file, unwritable output;\n"
    "3 a script error stopped a headless run; 4 a state-machine file failed to load in a headless run;\n"
    "5 a replayed run diverged from the recorded one; 128 + N stopped by signal N with its outputs whole,\n"
    "such as 130 for Ctrl+C (SIGINT) and 143 for a termination request (SIGTERM).\n"
    "--check: 0 no errors, 1 errors, 2 bad usage. --batch, --batch-run: 0 every run went through,\n"
    "1 a run failed (the summary says why), 2 bad usage or folder, 130/143 stopped by a signal.\n"
    "\n"
    "Full documentation: man trellwick, and /usr/share/doc/trellwick/.\n"
    "Report bugs to: " TRELLWICK_BUG_ADDRESS "\n";

// Qt's own options, which QApplication takes out of the argument list later. They are accepted here so that
// `trellwick -style Fusion` is not refused; the list is Qt's documented one.
constexpr const char* kQtValueOptions[] = {
    "platform",   "platformpluginpath", "platformtheme", "plugin",
    "style",      "stylesheet",         "session",       "display",
    "geometry",   "qwindowgeometry",    "qwindowicon",   "qwindowtitle",
    "fontengine", "qmljsdebugger",      "name",          "title",
    "visual"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                          "dograb",  "sync",        "testability"};

CommandLine Failure(const std::string& message) {
    CommandLine result;
    result.outcome = CommandLine::Outcome::kError;
    result.exitStatus = kExitUsage;
    result.text = std::string(kProgram) + ": " + message + "\nTry 'trellwick --help' for more information.\n";
    return result;
}

template <class Number>
bool ParseNumber(const std::string& text, Number& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return !text.empty() && error == std::errc() && end == last;
}

// The bytes of an argument as it was given (see ParseCommandLine).
std::string Bytes(const QString& argument) {
    return argument.toLatin1().toStdString();
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The folder a new file would be created in must exist and be writable.
std::string CheckOutputFile(const std::string& path, const char* what) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return std::string(what) + " " + Quoted(path) + " is a folder";
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (!fs::is_directory(folder, error)) {
        const std::string problem = PathProblem(folder.string());
        return std::string("cannot write the ") + what + " " + Quoted(path) + ": " +
               (problem.empty() || problem == "no such file" ? "no folder " + Quoted(folder.string())
                                                              : "the folder " + Quoted(folder.string()) + ": " +
                                                                    problem);
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return std::string("cannot write the ") + what + " " + Quoted(path) + ": " + std::strerror(errno);
    }
    return {};
}

// The offscreen platform warns about things that only matter to a real screen; in a headless run those lines
// would bury the messages that do matter. Everything else goes through as before.
QtMessageHandler g_previousHandler = nullptr;

void FilterOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        (message.startsWith(QLatin1String("This plugin does not support")) ||
         message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))) {
        return;
    }
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

// --batch, --batch-plan, --batch-run and --batch-merge with their own options. A CommandLine of kRun when
// they are right (or none is given), the failure otherwise.
CommandLine ParseBatchOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
    using Batch = CommandLineOptions::Batch;
    const std::pair<const char*, Batch> modes[] = {{"batch", Batch::kRun},
                                                   {"batch-plan", Batch::kPlan},
                                                   {"batch-run", Batch::kOne},
                                                   {"batch-merge", Batch::kMerge}};
    for (const auto& [name, mode] : modes) {
        if (parser.isSet(name)) {
            if (options.batch != Batch::kNone) {
                return Failure("--batch, --batch-plan, --batch-run and --batch-merge do not go together");
            }
            options.batch = mode;
        }
    }
    if (options.batch == Batch::kNone) {
        for (const char* name : {"out", "jobs", "batch-timeout"}) {
            if (parser.isSet(name)) {
                return Failure(std::string("--") + name +
                               " only applies to --batch and the options beside it");
            }
        }
        return {};
    }
    // Each run of a batch writes its own trace, export and run file, with its own seed.
    for (const char* name : {"seed", "trace", "snapshot", "save-run", "replay", "export"}) {
        if (parser.isSet(name)) {
            return Failure(
                std::string("--") + name +
                " does not go with a batch: each run gets its seed and writes its trace, export and run "
                "file into its folder");
        }
    }
    if (parser.isSet("out")) {
        options.batchFolder = Bytes(parser.value("out"));
        if (options.batchFolder.empty()) {
            return Failure("--out needs a folder name");
        }
    }
    if (options.batch == Batch::kMerge) {
        for (const char* name : {"ticks", "leader", "member", "script-timeout", "jobs", "batch-timeout"}) {
            if (parser.isSet(name)) {
                return Failure(std::string("--") + name +
                               " does not go with --batch-merge, which reads finished runs; give the folders "
                               "and, if the summary goes elsewhere than the first, --out");
            }
        }
        for (const QString& folder : parser.positionalArguments()) {
            options.batchMergeFolders.push_back(Bytes(folder));
            if (options.batchMergeFolders.back().empty()) {
                return Failure("--batch-merge: a folder name is empty");
            }
        }
        if (options.batchMergeFolders.empty()) {
            return Failure("--batch-merge needs at least one batch folder");
        }
        return {};
    }
    // Every run reads its files itself, and the standard input only one of them could have.
    const QStringList positional = parser.positionalArguments();
    if (parser.value("leader") == "-" || parser.value("member") == "-" || positional.contains("-")) {
        return Failure("the runs of a batch cannot share the standard input; give the files by their names");
    }
    const char* modeName = options.batch == Batch::kRun    ? "batch"
                           : options.batch == Batch::kPlan ? "batch-plan"
                                                           : "batch-run";
    std::string error;
    if (!ParseSeedList(Bytes(parser.value(modeName)), options.batchSeeds, error)) {
        return Failure(std::string("--") + modeName + ": " + error);
    }
    if (options.batch == Batch::kOne && options.batchSeeds.size() != 1) {
        return Failure("--batch-run runs one seed; --batch runs many");
    }
    if (options.batchFolder.empty()) {
        return Failure(std::string("--") + modeName +
                       " needs --out FOLDER for the runs' folders and the summary");
    }
    if (parser.isSet("jobs")) {
        const std::string text = Bytes(parser.value("jobs"));
        if (options.batch != Batch::kRun) {
            return Failure(
                "--jobs only applies to --batch; with --batch-plan the tool that runs the lines decides");
        }
        if (!ParseNumber(text, options.batchJobs) || options.batchJobs < 1 ||
            options.batchJobs > kMaxBatchJobs) {
            return Failure("--jobs needs a number of runs at once from 1 to " +
                           std::to_string(kMaxBatchJobs) + ", not " + Quoted(text));
        }
    }
    if (parser.isSet("batch-timeout")) {
        double value = 0.0;
        const std::string text = Bytes(parser.value("batch-timeout"));
        // A week is far beyond any run a person waits for.
        if (!ParseNumber(text, value) || !(value >= 0.0) || value > 604800.0) {
            return Failure("--batch-timeout needs a number of seconds from 0 to 604800 (0: no limit), not " +
                           Quoted(text));
        }
        options.batchTimeout = value;
    }
    // Every run is headless; so is the program that watches them.
    options.headless = true;
    return {};
}

}  // namespace

SnapshotFormat SnapshotFormatOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (extension == ".png") {
        return SnapshotFormat::kPng;
    }
    if (extension == ".jpg" || extension == ".jpeg") {
        return SnapshotFormat::kJpeg;
    }
    if (extension == ".svg") {
        return SnapshotFormat::kSvg;
    }
    if (extension == ".pdf") {
        return SnapshotFormat::kPdf;
    }
    return SnapshotFormat::kUnknown;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    QCommandLineParser parser;
    // Single-dash words are Qt's style (-platform offscreen); our own short options -h and -v still work.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    const QCommandLineOption seed("seed", "", "N");
    const QCommandLineOption headless("headless");
    const QCommandLineOption ticks("ticks", "", "N");
    const QCommandLineOption snapshot("snapshot", "", "FILE");
    const QCommandLineOption trace("trace", "", "FILE.csv");
    const QCommandLineOption saveRun("save-run", "", "FILE.trun");
    const QCommandLineOption replay("replay", "", "FILE.trun");
    const QCommandLineOption exportRun("export", "", "FILE.sqlite");
    const QCommandLineOption scriptTimeout("script-timeout", "", "SECONDS");
    const QCommandLineOption check("check");
    const QCommandLineOption fixLengths("fix-lengths");
    const QCommandLineOption leader("leader", "", "FILE.stm");
    const QCommandLineOption member("member", "", "FILE.stm");
    const QCommandLineOption debugAdapter("debug-adapter", "", "PORT");
    const QCommandLineOption batch("batch", "", "SEEDS");
    const QCommandLineOption batchPlan("batch-plan", "", "SEEDS");
    const QCommandLineOption batchRun("batch-run", "", "SEED");
    const QCommandLineOption batchMerge("batch-merge");
    const QCommandLineOption out("out", "", "FOLDER");
    const QCommandLineOption jobs("jobs", "", "N");
    const QCommandLineOption batchTimeout("batch-timeout", "", "SECONDS");
    for (const QCommandLineOption& option :
         {help,      version,   seed,          headless, ticks,      snapshot,    trace,  saveRun,
          replay,    exportRun, scriptTimeout, check,    fixLengths, leader,      member, batch,
          batchPlan, batchRun,  batchMerge,    out,      jobs,       batchTimeout, debugAdapter}) {
        parser.addOption(option);
    }
    for (const char* name : kQtValueOptions) {
        parser.addOption(QCommandLineOption(name, "", "value"));
    }
    for (const char* name : kQtFlagOptions) {
        parser.addOption(QCommandLineOption(name));
    }

    // Each byte becomes one character and back, so a file name that is not valid UTF-8 keeps its bytes (a
    // conversion through the locale would replace them); the options themselves are ASCII either way.
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromLatin1(argument.data(), static_cast<qsizetype>(argument.size()));
    }
    if (list.isEmpty()) {
        list << kProgram;
    }
    if (!parser.parse(list)) {
        return Failure(Bytes(parser.errorText()));
    }

    CommandLine result;
    if (parser.isSet(help)) {
        result.outcome = CommandLine::Outcome::kExit;
        result.text = kUsageText;
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CommandLine::Outcome::kExit;
        result.text = kVersionText;
        return result;
    }

    CommandLineOptions& options = result.options;
    if (parser.isSet(scriptTimeout)) {
        double value = 0.0;
        const std::string text = parser.value(scriptTimeout).toStdString();
        // Read as C reads it under every locale; a day is far beyond any wait a person means.
        if (!ParseNumber(text, value) || !(value >= 0.0) || value > 86400.0) {
            return Failure("--script-timeout needs a number of seconds from 0 to 86400 (0: no limit), not " +
                           Quoted(text));
        }
        options.scriptTimeout = value;
    }
    if (parser.isSet(debugAdapter)) {
        cDebugAdapterAddress address;
        if (std::string error; !ParseDebugAdapterAddress(Bytes(parser.value(debugAdapter)), address, error)) {
            return Failure("--debug-adapter: " + error);
        }
        options.debugAdapter = address;
    }
    options.fixLengths = parser.isSet(fixLengths);
    if (parser.isSet(check)) {
        options.check = true;
        for (const QString& file : parser.positionalArguments()) {
            options.checkFiles.push_back(file.toStdString());
        }
        if (options.checkFiles.empty()) {
            return Failure("--check needs at least one .stm or .wpn file, or a folder that holds them");
        }
        return result;
    }
    if (options.fixLengths) {
        return Failure("--fix-lengths only applies to --check");
    }
    if (CommandLine failure = ParseBatchOptions(parser, options); failure.outcome != CommandLine::Outcome::kRun) {
        return failure;
    }
    if (options.batch == CommandLineOptions::Batch::kMerge) {
        return result;
    }
    // Options given twice keep the last value, as most programs do; QCommandLineParser::value gives the last.
    if (parser.isSet(seed)) {
        std::uint32_t value = 0;
        const std::string text = Bytes(parser.value(seed));
        if (!ParseNumber(text, value)) {
            return Failure("--seed needs a whole number from 0 to 4294967295, not " + Quoted(text));
        }
        options.seed = value;
    }
    options.headless = options.headless || parser.isSet(headless);
    if (parser.isSet(ticks)) {
        const std::string text = Bytes(parser.value(ticks));
        if (!ParseNumber(text, options.ticks)) {
            return Failure("--ticks needs a whole number of 0 or more, not " + Quoted(text));
        }
        if (!options.headless) {
            return Failure("--ticks only applies to --headless runs; the window ticks until it is closed");
        }
    }
    if (parser.isSet(snapshot)) {
        options.snapshotFile = Bytes(parser.value(snapshot));
        if (options.snapshotFile.empty()) {
            return Failure("--snapshot needs a file name");
        }
        // Refused before the run rather than written as another format than its name says.
        if (SnapshotFormatOf(options.snapshotFile) == SnapshotFormat::kUnknown) {
            return Failure("--snapshot writes .png, .jpg, .jpeg, .svg or .pdf files; " +
                           Quoted(options.snapshotFile) + " names none of them");
        }
    }
    if (parser.isSet(trace)) {
        options.traceFile = Bytes(parser.value(trace));
        if (options.traceFile.empty()) {
            return Failure("--trace needs a file name");
        }
    }
    if (!options.snapshotFile.empty() && options.snapshotFile == options.traceFile) {
        return Failure("the snapshot and the trace cannot go to the same file");
    }
    if (parser.isSet(saveRun)) {
        options.saveRunFile = Bytes(parser.value(saveRun));
        if (options.saveRunFile.empty()) {
            return Failure("--save-run needs a file name");
        }
        if (options.saveRunFile == "-" && options.traceFile == "-") {
            return Failure("the trace and the run file cannot both go to the standard output ('-')");
        }
        if (options.saveRunFile == options.traceFile || options.saveRunFile == options.snapshotFile) {
            return Failure("the run file cannot go to the same file as the trace or the snapshot");
        }
    }
    if (parser.isSet(exportRun)) {
        options.exportFile = Bytes(parser.value(exportRun));
        if (options.exportFile.empty()) {
            return Failure("--export needs a file name");
        }
        // SQLite writes its file in pages, going back to earlier ones: a pipe cannot take that.
        if (options.exportFile == "-") {
            return Failure("--export writes an SQLite database, which needs a file it can go back in; it "
                           "cannot go to the standard output ('-')");
        }
        if (options.exportFile == options.traceFile || options.exportFile == options.snapshotFile ||
            options.exportFile == options.saveRunFile) {
            return Failure("the export cannot go to the same file as the trace, the snapshot or the run file");
        }
    }
    if (parser.isSet(replay)) {
        options.replayFile = Bytes(parser.value(replay));
        if (options.replayFile.empty()) {
            return Failure("--replay needs a file name");
        }
        // The run file says all of these; another value would make a different run.
        if (parser.isSet(seed) || parser.isSet(ticks)) {
            return Failure(
                "--replay takes its seed and its ticks from the run file; leave out --seed and --ticks");
        }
        if (!parser.positionalArguments().isEmpty()) {
            return Failure("--replay takes its network from the run file; leave out the network file");
        }
        if (parser.isSet(leader) || parser.isSet(member)) {
            return Failure("--replay takes its state machines from the run file; leave out --leader and --member");
        }
        // "-" reads the standard input and writes the standard output: two streams, not one file.
        if ((options.replayFile == options.saveRunFile && options.replayFile != "-") ||
            options.replayFile == options.exportFile) {
            return Failure("the replayed run file cannot be written over while it is read");
        }
        if (options.debugAdapter && options.headless) {
            return Failure("--debug-adapter does not apply to a headless --replay; replay in the window, or "
                           "debug the run itself");
        }
    }

    for (const auto& [option, file] : {std::pair{&leader, &options.leaderFile}, {&member, &options.memberFile}}) {
        if (parser.isSet(*option)) {
            *file = Bytes(parser.value(*option));
            if (file->empty()) {
                return Failure("--" + Bytes(option->names().front()) + " needs a file name");
            }
        }
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return Failure("only one scenario folder or network file can be opened, got " +
                       std::to_string(files.size()));
    }
    if (files.size() == 1) {
        const std::string file = Bytes(files.front());
        if (file.empty()) {
            return Failure("the network file name is empty");
        }
        std::error_code error;
        // A folder named like a network is refused as a network that is no file, not taken for a scenario.
        const bool folder = std::filesystem::is_directory(file, error) &&
                            std::filesystem::path(file).extension() != ".wpn";
        (folder ? options.scenarioFolder : options.networkFile) = file;
    }
    // The standard input holds one file.
    std::vector<std::string> fromInput;
    for (const auto& [name, file] : {std::pair{"the network file", &options.networkFile},
                                     {"--leader", &options.leaderFile},
                                     {"--member", &options.memberFile},
                                     {"--replay", &options.replayFile}}) {
        if (*file == "-") {
            fromInput.emplace_back(name);
        }
    }
    if (fromInput.size() > 1) {
        return Failure("only one input can be read from the standard input ('-'), but " + fromInput[0] + " and " +
                       fromInput[1] + " both ask for it");
    }
    options.platformGiven = parser.isSet("platform");
    for (const char* name : kQtValueOptions) {
        for (const QString& value : parser.values(name)) {
            options.qtOptions.emplace_back(name, Bytes(value));
        }
    }
    for (const char* name : kQtFlagOptions) {
        if (parser.isSet(name)) {
            options.qtOptions.emplace_back(name, std::string());
        }
    }
    return result;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return ParseCommandLine(arguments);
}

std::string CheckFiles(const CommandLineOptions& options) {
    namespace fs = std::filesystem;
    // The network named on the command line, or the demonstration's as the data-file lookup finds it (a
    // replay brings its own). What is not a file the program can read is refused by the same rule either
    // way; only a demonstration network found nowhere is left to the run, as it always was.
    if (!options.scenarioFolder.empty()) {
        if (const ScenarioFolder folder = FindScenarioInFolder(options.scenarioFolder); !folder.error.empty()) {
            return "cannot open the scenario folder: " + folder.error;
        }
    }
    // An input of "-" is the standard input, read when the run starts.
    for (const std::string* machine : {&options.leaderFile, &options.memberFile}) {
        if (const std::string problem =
                machine->empty() || *machine == "-" ? std::string() : InputFileProblem(*machine);
            !problem.empty()) {
            return "cannot open " + Quoted(*machine) + ": " + problem;
        }
    }
    const std::string network = !options.networkFile.empty() || !options.replayFile.empty()
                                    ? options.networkFile
                                    : FindDataFile(ScenarioOfRun(options).network);
    if (!network.empty() && network != "-") {
        const std::string problem = InputFileProblem(network);
        const bool foundNowhere = options.networkFile.empty() && problem == "no such file";
        if (!problem.empty() && !foundNowhere) {
            return "cannot open " + Quoted(network) + ": " + problem;
        }
        // A FIFO or a device was refused above, before anything opened it: opening would wait or read
        // without end.
        if (problem.empty()) {
            std::ifstream probe(network, std::ios::binary);
            if (!probe) {
                return "cannot open " + Quoted(network) + ": " + std::strerror(errno);
            }
        }
    }
    // Qt reads these files itself, whole and without a look first: a FIFO would wait for good, /dev/zero
    // would fill the memory. A headless run leaves Qt's options out altogether.
    if (!options.headless) {
        for (const auto& [name, value] : options.qtOptions) {
            const char* what = name == "stylesheet" ? "the style sheet" : name == "qwindowicon" ? "the icon" : nullptr;
            if (what == nullptr) {
                continue;
            }
            if (const std::string problem = InputFileProblem(value); !problem.empty()) {
                return std::string("cannot open ") + what + " " + Quoted(value) + " (-" + name + "): " + problem;
            }
        }
    }
    if (std::error_code error; !options.replayFile.empty() && fs::exists(options.replayFile, error)) {
        if (const std::string problem = InputFileProblem(options.replayFile); !problem.empty()) {
            return "cannot read the run file " + Quoted(options.replayFile) + ": " + problem;
        }
    }
    if (!options.traceFile.empty() && options.traceFile != "-") {
        if (std::string message = CheckOutputFile(options.traceFile, "trace"); !message.empty()) {
            return message;
        }
    }
    if (!options.snapshotFile.empty()) {
        if (std::string message = CheckOutputFile(options.snapshotFile, "snapshot"); !message.empty()) {
            return message;
        }
    }
    if (!options.saveRunFile.empty() && options.saveRunFile != "-") {
        if (std::string message = CheckOutputFile(options.saveRunFile, "run file"); !message.empty()) {
            return message;
        }
    }
    if (!options.exportFile.empty()) {
        if (std::string message = CheckOutputFile(options.exportFile, "export"); !message.empty()) {
            return message;
        }
    }
    // The same file through another spelling, a link or a hard link: writing it would destroy what is read or
    // what another output wrote.
    return FindOutputClash(InputsOfRun(options), OutputsOfRun(options));
}

std::string IgnoredWindowOptionsMessage(const CommandLineOptions& options) {
    std::string message;
    if (!options.headless) {
        return message;
    }
    for (const auto& [name, value] : options.qtOptions) {
        if (name == "platform" && value == "offscreen") {
            continue;
        }
        message += std::string(kProgram) + ": a headless run has no window system; -" + name +
                   (value.empty() ? "" : " " + value) + " is ignored\n";
    }
    return message;
}

void PrepareEnvironment(const CommandLineOptions& options) {
    if (options.headless) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static const bool filtering = [] {
            g_previousHandler = qInstallMessageHandler(FilterOffscreenNoise);
            return true;
        }();
        (void)filtering;
    }
    if (options.seed) {
        // Python picks a random hash seed at start-up unless told otherwise, and set and dict iteration order
        // of strings follows it; a script that iterates a set would then behave differently on every run.
        ::setenv("PYTHONHASHSEED", std::to_string(*options.seed).c_str(), 1);
    }
}

std::string MissingDisplayMessage(const CommandLineOptions& options) {
    if (options.headless || options.platformGiven) {
        return {};
    }
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return {};
        }
    }
    return std::string(kProgram) +
           ": no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open.\n"
           "Run it on a desktop, or without a window: trellwick --headless [--ticks N] [--snapshot FILE.png] "
           "[--trace FILE.csv]\n";
}
