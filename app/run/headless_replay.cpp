#include "app/run/headless_replay.h"
#include "app/document/error_stream.h"

#include <iostream>

#include "app/document/private_folder.h"
#include "app/document/run_rebuild.h"
#include "app/document/state_machine_reload.h"
#include "app/document/trace_metadata.h"
#include "app/document/trace_writer.h"
#include "app/run/headless.h"
#include "app/run/run_files.h"
#include "app/run/stop_signals.h"
#include "app/shell/trellwick_app.h"

int RunReplayHeadless(const CommandLineOptions& options, const RunFile& run) {
    // The world is built from the run's own files from the start: the working folder's scenario files play
    // no part, however they are.
    CRunInputFolder folder;
    CTrellwickDoc::ScenarioFiles scenario;
    if (!folder.IsValid() ||
        !WriteStartFiles(folder, run, scenario.network, scenario.leaderMachine, scenario.memberMachine)) {
        ErrorMessage() << "trellwick: the run's files could not be written to a temporary folder in "
                       << TemporaryFolder() << '\n';
        return kExitUsage;
    }
    // The start-up of the run's own seed; the trace is this function's, written tick by tick as it replays.
    CommandLineOptions start = options;
    start.seed = run.seed;
    start.traceFile.clear();
    start.saveRunFile.clear();
    CTraceWriter trace;
    // The run, for the end at once, from when it is made until it goes; read with the outputs held.
    CHeadlessRun* running = nullptr;
    // The end at once of a replay: the trace's rows so far reach the file, the export is left unpublished and
    // the run's files go. Set before the run is made, so that it covers the run's own start and end.
    const CLastWriteScope lastWrite([&trace, &running] {
        if (trace.IsOpen()) {
            trace.Flush();
        }
        if (running != nullptr) {
            running->AbandonExport();
        }
    });
    CHeadlessRun headless(start);
    struct Exposed {
        CHeadlessRun*& slot;
        Exposed(CHeadlessRun*& to, CHeadlessRun& run) : slot(to) {
            const auto writing = CStopSignals::HoldOutputs();
            slot = &run;
        }
        ~Exposed() {
            const auto writing = CStopSignals::HoldOutputs();
            slot = nullptr;
        }
        Exposed(const Exposed&) = delete;
        Exposed& operator=(const Exposed&) = delete;
    } const exposed(running, headless);
    headless.SetScenarioFiles(scenario);
    int status = headless.Start();
    if (status != kExitOk) {
        return headless.Finish(status);
    }
    if (!options.traceFile.empty()) {
        const auto writing = CStopSignals::HoldOutputs();
        if (!trace.Open(options.traceFile)) {
            ErrorMessage() << "trellwick: " << trace.GetError() << '\n';
            return headless.Finish(kExitUsage);
        }
        // The replayed run's own files and seed, as its run file carries them.
        std::string error;
        if (!WriteTraceMetadata(options.traceFile, TraceMetadataOfRun(run), error)) {
            ErrorMessage() << "trellwick: " << error << '\n';
            return headless.Finish(kExitUsage);
        }
    }
    CTrellwickDoc& document = *headless.GetApp().GetDocument();
    // A reload the journal carries that fails is said as the recorded run said it, and the replay ends as a
    // run whose files failed to load.
    bool reloadFailed = false;
    const auto reloaded = [&document, &reloadFailed](const StateMachineReloadReport& report) {
        if (CUserReporter* reporter = document.GetReporter()) {
            ReportStateMachineReload(report, *reporter);
        }
        reloadFailed = reloadFailed || !report.Succeeded();
    };
    const RunRebuildResult result = RebuildRun(
        document, run, run.tickCount, true, {},
        [&trace, &document, &headless](std::uint64_t tick) {
            if (trace.IsOpen()) {
                const auto writing = CStopSignals::HoldOutputs();
                trace.WriteTick(document, tick);
            }
            headless.FeedExport();
        },
        [&trace] { return CStopSignals::Received() != 0 || trace.IsReaderGone(); }, &folder, reloaded);
    switch (result.outcome) {
        case RunRebuildResult::Outcome::kDone:
        case RunRebuildResult::Outcome::kCancelled:
            status = reloadFailed ? kExitLoadError : status;
            break;
        case RunRebuildResult::Outcome::kDiverged:
            ErrorMessage() << "trellwick: " << result.message << '\n';
            status = kExitDiverged;
            break;
        case RunRebuildResult::Outcome::kFailed:
            ErrorMessage() << "trellwick: " << result.message << '\n';
            status = kExitUsage;
            break;
    }
    if (const int signal = CStopSignals::Received(); signal != 0) {
        ErrorMessage() << "trellwick: stopped after " << result.tick << " ticks\n";
        status = 128 + signal;
    } else if (trace.IsReaderGone()) {
        status = StopForClosedTrace(options.traceFile, result.tick);
    }
    auto writing = CStopSignals::HoldOutputs();
    if (!options.saveRunFile.empty() && !SaveRunOfApp(headless.GetApp(), options.saveRunFile) &&
        status == kExitOk) {
        status = kExitUsage;
    }
    if (!options.exportFile.empty() && !headless.FinishExport() && status == kExitOk) {
        status = kExitUsage;
    }
    const bool readerWasGone = trace.IsReaderGone();
    if (trace.IsOpen() && !trace.Close()) {
        if (!trace.IsReaderGone()) {
            ErrorMessage() << "trellwick: " << trace.GetError() << '\n';
            status = status == kExitOk ? kExitUsage : status;
        } else if (!readerWasGone && status == kExitOk) {
            status = StopForClosedTrace(options.traceFile, result.tick);
        }
    }
    writing.unlock();
    return headless.Finish(status);
}
