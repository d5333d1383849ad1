#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "app/document/trace_writer.h"
#include "app/run/command_line.h"

class CTrellwickApp;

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
    // The trace's metadata beside it, with the run's files as the recorder has them now.
    void WriteMetadata();

    CTrellwickApp& m_app;
    CTraceWriter m_trace;
    std::string m_tracePath;
    std::uint64_t m_ticksRun = 0;
};

// Writes the main window, all three panes, as it looks now. False (with `error`) when the file cannot be
// written.
bool WriteSnapshot(CTrellwickApp& app, const std::string& path, std::string& error);

// Shows the seed of the run in the status bar.
void ShowSeed(CTrellwickApp& app);
