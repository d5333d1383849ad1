#include "app/run/run_files.h"
#include "app/document/error_stream.h"

#include <iostream>

#include "app/document/recording_export.h"
#include "app/document/run_recorder.h"
#include "app/run/standard_input.h"
#include "app/run/stop_signals.h"
#include "app/shell/trellwick_app.h"

bool LoadReplay(const CommandLineOptions& options, RunFile& run, std::string& error) {
    if (options.replayFile.empty()) {
        return true;
    }
    const auto stop = [] { return CStopSignals::Received() != 0; };
    if (options.replayFile == "-") {
        // Held to the same limit as a run file on disk, read in steps.
        std::string bytes;
        if (!ReadStandardInput(kMaxRunFileBytes, bytes, error, stop)) {
            return false;
        }
        if (ReadRunFile(bytes, run, error, stop)) {
            return true;
        }
        if (error != kRunFileReadStopped) {
            error = "the run file on the standard input: " + error;
            return false;
        }
    } else if (LoadRunFile(options.replayFile, run, error, stop)) {
        // A run file of hundreds of megabytes takes a while to read and check; a signal stops it.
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
    } else if (path == "-") {
        if (WriteStandardOutput(WriteRunFile(recorder->MakeRunFile()), error)) {
            return true;
        }
        error = "cannot write the run file to the standard output: " + error;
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
