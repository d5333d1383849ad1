#include "app/document/run_outputs.h"

#include <iostream>

#include "app/document/headless.h"
#include "app/document/run_rebuild.h"
#include "app/document/run_recorder.h"
#include "app/document/stop_signals.h"
#include "app/document/trace_writer.h"
#include "app/shell/trellwick_app.h"

// Without a replay file `run` is left untouched and the answer is still true.
bool LoadReplay(const CommandLineOptions& options, RunFile& run, std::string& error) {
    if (options.replayFile.empty()) {
        return true;
    }
    return LoadRunFile(options.replayFile, run, error);
}

bool SaveRunOfApp(CTrellwickApp& app, const std::string& path) {
    CRunRecorder* recorder = app.GetRunRecorder();
    std::string error;
    if (recorder == nullptr) {
        error = "no run to write";
    } else if (SaveRunFile(path, recorder->MakeRunFile(), error)) {
        return true;
    }
    std::cerr << "trellwick: " << error << '\n';
    return false;
}

int RunReplayHeadless(const CommandLineOptions& options, const RunFile& run) {
    // The start-up of the run's own seed; the trace is this function's, written tick by tick as it replays.
    CommandLineOptions start = options;
    start.seed = run.seed;
    start.traceFile.clear();
    start.saveRunFile.clear();
    CHeadlessRun headless(start);
    int status = headless.Start();
    if (status != kExitOk) {
        return headless.Finish(status);
    }
    CTraceWriter trace;
    if (!options.traceFile.empty() && !trace.Open(options.traceFile, run.seed)) {
        std::cerr << "trellwick: " << trace.GetError() << '\n';
        return headless.Finish(kExitUsage);
    }
    CTrellwickDoc& document = *headless.GetApp().GetDocument();
    const RunRebuildResult result = RebuildRun(
        document, run, run.tickCount, true,
        [&trace](std::uint64_t, std::uint64_t) {
            return CStopSignals::Received() == 0 && !trace.IsReaderGone();
        },
        [&trace, &document](std::uint64_t tick) {
            if (trace.IsOpen()) {
                trace.WriteTick(document, tick);
            }
        });
    switch (result.outcome) {
        case RunRebuildResult::Outcome::kDone:
        case RunRebuildResult::Outcome::kCancelled:
            break;
        case RunRebuildResult::Outcome::kDiverged:
            std::cerr << "trellwick: " << result.message << '\n';
            status = kExitDiverged;
            break;
        case RunRebuildResult::Outcome::kFailed:
            std::cerr << "trellwick: " << result.message << '\n';
            status = kExitUsage;
            break;
    }
    if (const int signal = CStopSignals::Received(); signal != 0) {
        std::cerr << "trellwick: stopped after " << result.tick << " ticks\n";
        status = 128 + signal;
    } else if (trace.IsReaderGone()) {
        status = StopForClosedTrace(options.traceFile, result.tick);
    }
    if (!options.saveRunFile.empty() && !SaveRunOfApp(headless.GetApp(), options.saveRunFile) &&
        status == kExitOk) {
        status = kExitUsage;
    }
    const bool readerWasGone = trace.IsReaderGone();
    if (trace.IsOpen() && !trace.Close()) {
        if (!trace.IsReaderGone()) {
            std::cerr << "trellwick: " << trace.GetError() << '\n';
            status = status == kExitOk ? kExitUsage : status;
        } else if (!readerWasGone && status == kExitOk) {
            status = StopForClosedTrace(options.traceFile, result.tick);
        }
    }
    return headless.Finish(status);
}
