#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/document/private_folder.h"
#include "app/document/recording_export.h"
#include "app/document/trace_writer.h"
#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"
#include "app/run/stream_reporter.h"

class CTrellwickApp;

// A run on the offscreen platform: the same application, document, main window and views as on the desktop,
// with ticks of 0.033 s in a loop instead of the network view's timer. Needs a QApplication.
class CHeadlessRun {
public:
    // Without `manageScriptEngine` the interpreter must already run and is left running (benchmarks and tests
    // share one interpreter).
    explicit CHeadlessRun(CommandLineOptions options, bool manageScriptEngine = true);
    ~CHeadlessRun();
    CHeadlessRun(const CHeadlessRun&) = delete;
    CHeadlessRun& operator=(const CHeadlessRun&) = delete;

    // The files the scenario is built from instead of the data files (a replay's, from its run file). Before
    // Start.
    void SetScenarioFiles(const CTrellwickDoc::ScenarioFiles& files) { m_scenario = files; }
    // Start-up as in the window, then the network file of the command line. kExitOk when ticks may follow;
    // otherwise the exit status (the messages have been written).
    int Start();
    // One tick; with `paint`, the window is painted as the timer would have it. Without, the inspector's rows
    // are held until a painted tick or Finish. False once a script error has stopped the simulation.
    bool Step(bool paint);
    // What is left after the ticks: the snapshot, the end of the trace. Returns `status`, or kExitUsage when
    // an output could not be written.
    int Finish(int status);
    // Writes the trace's rows gathered so far to its file. Only with CStopSignals::HoldOutputs held, or on
    // the run's own thread.
    void FlushTrace();

    // Writes the ticks of --export that are final (every one recorded but the last); Step does so itself.
    // For a replay, whose ticks are run by the rebuild.
    void FeedExport();
    // Publishes --export with every tick run, or says why it cannot on the standard error stream (false).
    // With CStopSignals::HoldOutputs held.
    bool FinishExport();
    // Leaves --export unpublished (the file that was there as it was), its temporary file gone: what the end
    // at once does, with CStopSignals::HoldOutputs held.
    void AbandonExport();
    const CRecordingExportStream* GetExport() const { return m_export.get(); }

    // Whether the trace went to a pipe that nobody reads any more; the run then stops (StopForClosedTrace).
    bool IsTraceReaderGone() const { return m_trace.IsReaderGone(); }

    CTrellwickApp& GetApp() const { return *m_app; }
    std::uint64_t GetTicksRun() const { return m_ticksRun; }
    std::uint32_t GetSeed() const { return m_seed; }

private:
    // Holds the inspector's rows (CWatchedEntityView::HoldRows) or lets them show.
    void HoldInspector(bool hold);

    CommandLineOptions m_options;
    bool m_manageScriptEngine = true;
    std::optional<CTrellwickDoc::ScenarioFiles> m_scenario;
    // Gone also when a second signal ends the program at once (RemovePrivateFolders).
    CPrivateFolder m_settingsFolder;
    CStreamReporter m_reporter;
    std::unique_ptr<CTrellwickApp> m_app;
    CTraceWriter m_trace;
    // --export, written as the run goes so that a run of any length keeps the memory of a few ticks.
    std::unique_ptr<CRecordingExportStream> m_export;
    std::uint32_t m_seed = 0;
    std::uint64_t m_ticksRun = 0;
    bool m_started = false;
};

// The status and message of a run whose trace lost its reader (`--trace /dev/stdout | head -1`) after
// `ticks` ticks: it stops there, with its other outputs, as a shell's pipeline expects of it (128 + SIGPIPE).
int StopForClosedTrace(const std::string& tracePath, std::uint64_t ticks);

// What the end at once (a second stop signal) writes of a run in progress, for as long as the run lasts:
// `flushTrace` (called with CStopSignals::HoldOutputs held), then the private folders removed.
class CLastWriteScope {
public:
    explicit CLastWriteScope(std::function<void()> flushTrace);
    ~CLastWriteScope();
    CLastWriteScope(const CLastWriteScope&) = delete;
    CLastWriteScope& operator=(const CLastWriteScope&) = delete;
};

// With a seed, starts the script interpreter (if it does not run yet) and seeds Python's random generator
// with it, before any state-machine file is read. Without a seed it does nothing. False when the interpreter
// failed.
bool SeedScripts(const CommandLineOptions& options);

// Starts the debug adapter of --debug-adapter once the machines are loaded, says on the standard error
// stream where it listens, and with `wait` waits for an editor to attach (or a stop signal). kExitOk, or
// kExitUsage with the reason said when it cannot listen (a port in use, no debugpy). `where` gets the
// address it listens on ("127.0.0.1:5678").
int StartDebugAdapterOfRun(const cDebugAdapterAddress& address, bool wait, std::string* where = nullptr);

// The whole headless run of the command line: start-up, the ticks, snapshot and trace. Returns the exit
// status. Ctrl+C or a termination request (CStopSignals) ends the run at the next tick, or once the start-up
// is over, with 128 + the signal's number; what was done so far is still written.
int RunHeadless(const CommandLineOptions& options);
