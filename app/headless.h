#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/document.h"
#include "app/trace_writer.h"

class CTrellwickApp;

// Warnings of a run without a window: each goes to the standard error stream with its caption, and is counted
// so the run can end with the right exit status.
class CStreamReporter : public CUserReporter {
public:
    void ReportWarning(const std::string& text, const std::string& caption) override;
    int GetCount() const { return m_count; }

private:
    int m_count = 0;
};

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

    // Start-up as in the window, then the network file of the command line. kExitOk when ticks may follow;
    // otherwise the exit status (the messages have been written).
    int Start();
    // One tick; with `paint`, the window is painted as the timer would have it. False once a script error has
    // stopped the simulation.
    bool Step(bool paint);
    // What is left after the ticks: the snapshot, the end of the trace. Returns `status`, or kExitUsage when
    // an output could not be written.
    int Finish(int status);

    CTrellwickApp& GetApp() const { return *m_app; }
    std::uint64_t GetTicksRun() const { return m_ticksRun; }
    std::uint32_t GetSeed() const { return m_seed; }

private:
    CommandLineOptions m_options;
    bool m_manageScriptEngine = true;
    QTemporaryDir m_settingsFolder;
    CStreamReporter m_reporter;
    std::unique_ptr<CTrellwickApp> m_app;
    CTraceWriter m_trace;
    std::uint32_t m_seed = 0;
    std::uint64_t m_ticksRun = 0;
    bool m_started = false;
};

// What the command line adds to a run in the window: the seed in the status bar, the snapshot once the first
// frame is painted, and the trace of every tick the network view's timer runs.
class CWindowOutputs : public QObject {
public:
    CWindowOutputs(CTrellwickApp& app, const CommandLineOptions& options);
    ~CWindowOutputs() override;

private:
    // One row per tick that ran, whether the timer ran it (one or several per message, by the speed) or
    // the user stepped it.
    void OnTicked();

    CTrellwickApp& m_app;
    CTraceWriter m_trace;
    std::uint64_t m_ticksRun = 0;
};

// With a seed, starts the script interpreter (if it does not run yet) and seeds Python's random generator
// with it, before any state-machine file is read. Without a seed it does nothing. False when the interpreter
// failed.
bool SeedScripts(const CommandLineOptions& options);

// The whole headless run of the command line: start-up, the ticks, snapshot and trace. Returns the exit
// status. Ctrl+C or a termination request ends the loop early; what was done so far is still written.
int RunHeadless(const CommandLineOptions& options);

// Writes the main window, all three panes, as it looks now. False (with `error`) when the file cannot be
// written.
bool WriteSnapshot(CTrellwickApp& app, const std::string& path, std::string& error);
