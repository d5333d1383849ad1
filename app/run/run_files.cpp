#include "app/run/run_files.h"
#include "app/document/error_stream.h"

#include <iostream>

#include "app/document/recording_export.h"
#include "app/document/run_recorder.h"
#include "app/run/stop_signals.h"
#include "app/shell/trellwick_app.h"

bool LoadReplay(const CommandLineOptions& options, RunFile& run, std::string& error) {
    if (options.replayFile.empty()) {
        return true;
    }
    // A run file of hundreds of megabytes takes a while to read and check; a signal stops it.
    if (LoadRunFile(options.replayFile, run, error, [] { return CStopSignals::Received() != 0; })) {
        return true;
    }
    if (error == kRunFileReadStopped) {
        error = "stopped while reading the run file '" + options.replayFile + "'";
    }
    return false;
}

bool SaveRunOfApp(CTrellwickApp& app, const std::string& path) {
    CRunRecorder* recorder = app.GetRunRecorder();
    std::string error;
    if (recorder == nullptr) {
        error = "no run to write";
    } else if (SaveRunFile(path, recorder->MakeRunFile(), error)) {
        return true;
    }
    ErrorMessage() << "trellwick: " << error << '\n';
    return false;
}

bool ExportRunOfApp(CTrellwickApp& app, const std::string& path) {
    const CRunRecorder* recorder = app.GetRunRecorder();
    std::string error;
    if (recorder == nullptr) {
        error = "cannot write the export '" + path + "': no run to write";
    } else if (ExportRunRecording(*recorder, path, error)) {
        return true;
    }
    ErrorMessage() << "trellwick: " << error << '\n';
    return false;
}
