#include <QApplication>
#include <QTimer>
#include <ctime>
#include <iostream>
#include <tuple>

#include "app/document/file_safety.h"
#include "app/document/error_stream.h"
#include "app/run/batch.h"
#include "app/run/check.h"
#include "app/run/command_line.h"
#include "app/run/command_line_files.h"
#include "app/run/headless.h"
#include "app/run/headless_replay.h"
#include "app/run/run_files.h"
#include "app/run/standard_input.h"
#include "app/run/stop_signals.h"
#include "app/run/window_outputs.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/timeline/run_window.h"
#include "app/views/messages_pane.h"
#include "script/debug_adapter.h"
#include "script/script_watchdog.h"

int main(int argc, char** argv) {
    ClaimStandardStreams();
    // The command line is settled before the window system starts: --help needs no display, and a headless
    // run must choose the offscreen platform first.
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.outcome != CommandLine::Outcome::kRun) {
        if (commandLine.outcome == CommandLine::Outcome::kExit) {
            std::cout << commandLine.text;
        } else {
            WriteErrorMessage(commandLine.text);
        }
        return commandLine.exitStatus;
    }
    CommandLineOptions options = commandLine.options;
    if (options.check) {
        // No window system and no scenario: only the files.
        return RunCheck(options.checkFiles, options.fixLengths, std::cout, std::cerr);
    }
    // Finished runs are read, nothing runs.
    if (options.batch == CommandLineOptions::Batch::kMerge) {
        return RunBatchCommand(options);
    }
    if (options.scriptTimeout) {
        SetScriptTimeLimit(*options.scriptTimeout);
    }
    if (const std::string problem = CheckFiles(options); !problem.empty()) {
        ErrorMessage() << "trellwick: " << problem << '\n';
        return kExitUsage;
    }
    // From here on Ctrl+C and termination requests end the run with its outputs whole (a second one at once),
    // also while a script loops or the start-up loads. Made before the interpreter starts, which then leaves
    // SIGINT to us.
    CStopSignals stopSignals;
    // A batch starts its runs as processes of their own; this one starts neither Qt nor the interpreter.
    if (options.batch != CommandLineOptions::Batch::kNone) {
        return RunBatchCommand(options);
    }
    // From here on every file is named by its absolute path, and no other run writes the same outputs.
    ResolvePaths(options);
    COutputLocks outputLocks;
    for (const auto& [role, path] : OutputsOfRun(options)) {
        if (std::string error;
            !path.empty() && !outputLocks.Lock(role, path, path == options.traceFile, error)) {
            ErrorMessage() << "trellwick: " << error << '\n';
            return kExitUsage;
        }
    }
    if (const std::string message = MissingDisplayMessage(options); !message.empty()) {
        ErrorMessage() << message;
        return kExitUsage;
    }
    if (options.saveRunFile == "-") {
        ReserveStandardOutput();
    }
    // An input given as "-" is read now, whole, and kept in a file of its own for the run (a run file read
    // from there is read by LoadReplay).
    CStandardInputFile standardInput;
    const char* fromStandardInput = nullptr;
    for (const auto& [what, path, name] :
         {std::tuple{"network", &options.networkFile, "standard-input.wpn"},
          {"leader's state machine", &options.leaderFile, "standard-input.stm"},
          {"members' state machine", &options.memberFile, "standard-input.stm"}}) {
        if (*path != "-") {
            continue;
        }
        if (std::string error; !standardInput.Take(name, error, [] { return CStopSignals::Received() != 0; })) {
            ErrorMessage() << "trellwick: " << error << '\n';
            return CStopSignals::Received() != 0 ? 128 + CStopSignals::Received() : kExitUsage;
        }
        *path = standardInput.Path();
        fromStandardInput = what;
    }
    RunFile replay;
    if (std::string error; !LoadReplay(options, replay, error)) {
        ErrorMessage() << "trellwick: " << error << '\n';
        return CStopSignals::Received() != 0 ? 128 + CStopSignals::Received() : kExitUsage;
    }
    if (!options.replayFile.empty()) {
        options.seed = replay.seed;
    } else if (!options.seed) {
        // Chosen here rather than at start-up, so that the interpreter's hash seed follows it too and a run
        // saved without --seed replays in another process as it went in this one.
        options.seed = static_cast<std::uint32_t>(std::time(nullptr));
    }
    PrepareEnvironment(options);

    // A headless run gives Qt none of the window system's options: they would be read for a window that
    // never opens, and a -platform that needs a display would end the program.
    ErrorMessage() << IgnoredWindowOptionsMessage(options);
    int qtArgc = options.headless ? 1 : argc;
    QApplication qtApp(qtArgc, argv);
    if (options.headless) {
        return options.replayFile.empty() ? RunHeadless(options) : RunReplayHeadless(options, replay);
    }
    CTrellwickApp::Options appOptions;
    appOptions.seed = options.seed;
    appOptions.scenario = ScenarioOfRun(options);
    appOptions.scriptTimeLimitFromSettings = !options.scriptTimeout;
    CTrellwickApp app(appOptions);
    // A signal during the start-up (a script interrupted while its file loads) ends the program with its
    // number.
    const auto failed = [] { return CStopSignals::Received() != 0 ? 128 + CStopSignals::Received() : 1; };
    if (!SeedScripts(options)) {
        return app.ExitInstance(failed());
    }
    if (!app.InitInstance()) {
        return app.ExitInstance(failed());
    }
    // The window watches its machine files for changes; text that came through a pipe has none to watch.
    if (fromStandardInput != nullptr && options.networkFile != standardInput.Path()) {
        ErrorMessage() << "trellwick: the " << fromStandardInput
                       << " came from the standard input: there is no file to watch for changes, and Reload "
                          "State Machines reads the same text again\n";
    }
    // Opened by its bytes, which a QString would not keep when they are not valid UTF-8.
    if (!options.networkFile.empty()) {
        app.OpenDocumentFile(options.networkFile);
    }
    // The replay first: the snapshot and the trace of the window's outputs begin where it ends.
    if (!options.replayFile.empty() && app.GetRunWindow() != nullptr) {
        std::string error;
        if (!app.GetRunWindow()->ReplayRun(replay, error)) {
            ErrorMessage() << "trellwick: " << error << '\n';
        }
    }
    // The window does not wait for an editor: it attaches to the running program.
    QTimer adapterService;
    if (options.debugAdapter) {
        std::string where;
        if (const int status = StartDebugAdapterOfRun(*options.debugAdapter, false, &where); status != kExitOk) {
            return app.ExitInstance(status);
        }
        if (CMessagesPane* pane = app.GetMessagesPane()) {
            pane->Append("debug adapter listening on " + where +
                         ": an editor debugs the scripts; the window's script debugger is off meanwhile");
        }
        // Between ticks, and while the run is paused, no script runs to let debugpy's threads answer the
        // editor; this does.
        QObject::connect(&adapterService, &QTimer::timeout, [] { ServeDebugAdapter(true); });
        adapterService.start(50);
    }
    CWindowOutputs outputs(app, options);  // written to from Qt's event filter, so not const
    // Ctrl+C in the terminal, or a termination request, closes the window as File / Exit does, so the outputs
    // are completed; the status still says which signal ended the program.
    stopSignals.NotifyInEventLoop([&app] {
        if (CMainFrame* frame = app.GetMainFrame()) {
            frame->close();
        }
        QApplication::quit();
    });
    int exitCode = QApplication::exec();
    stopSignals.NotifyInEventLoop(nullptr);
    adapterService.stop();
    StopDebugAdapter();
    if (const int signal = CStopSignals::Received(); signal != 0) {
        exitCode = 128 + signal;
    }
    if (!options.saveRunFile.empty()) {
        SaveRunOfApp(app, options.saveRunFile);
    }
    if (!options.exportFile.empty()) {
        ExportRunOfApp(app, options.exportFile);
    }
    return app.ExitInstance(exitCode);
}
