// The recorded run in the window of a headless demonstration (offscreen platform, 1280 x 900): a scrub to a
// random tick of a 10^5-tick recording with every pane painted again, and Continue From Here at tick 10^4.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QWidget>
#include <memory>
#include <random>

#include "app/document/run_rebuild.h"
#include "app/document/run_recorder.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/timeline/run_window.h"
#include "app/timeline/timeline_widget.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/squad_view.h"
#include "app/views/waypoint_network_view.h"

namespace {

std::unique_ptr<CHeadlessRun> StartDemo() {
    CommandLineOptions options;
    options.headless = true;
    options.seed = 1;
    auto run = std::make_unique<CHeadlessRun>(options, /*manageScriptEngine=*/false);
    if (run->Start() != kExitOk) {
        return nullptr;
    }
    // A headless run records no ticks; the window does.
    run->GetApp().GetRunRecorder()->SetRecording(true);
    return run;
}

// Every pane as the window shows it now, painted at once rather than when the event loop comes round.
void PaintEverything(CTrellwickApp& app) {
    CMainFrame& frame = *app.GetMainFrame();
    frame.GetNetworkView()->viewport()->repaint();
    frame.GetSquadView()->viewport()->repaint();
    frame.GetDiagramView()->viewport()->repaint();
    app.GetRunWindow()->GetTimeline()->repaint();
}

void BM_ScrubAndRepaint(benchmark::State& state) {
    // Kept to the end of the process (never destroyed: the interpreter has stopped by then).
    static CHeadlessRun* run = [] {
        std::unique_ptr<CHeadlessRun> started = StartDemo();
        for (int tick = 0; started && tick < 100000; ++tick) {
            started->Step(false);
        }
        return started.release();
    }();
    if (!run) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    CTrellwickApp& app = run->GetApp();
    CRunWindow& window = *app.GetRunWindow();
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::uint64_t> ticks(0, 99999);
    for (auto _ : state) {
        window.ShowTick(ticks(random));
        PaintEverything(app);
    }
    state.counters["recorded_ticks"] =
        static_cast<double>(app.GetRunRecorder()->GetRecording().GetTickCount());
    window.ShowLive();
}
BENCHMARK(BM_ScrubAndRepaint)->Unit(benchmark::kMillisecond);

// The same panes painted at the live tick, without a scrub: what a scrub costs above a plain repaint.
void BM_RepaintLive(benchmark::State& state) {
    std::unique_ptr<CHeadlessRun> run = StartDemo();
    if (!run) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    for (int tick = 0; tick < 1000; ++tick) {
        run->Step(false);
    }
    for (auto _ : state) {
        PaintEverything(run->GetApp());
    }
}
BENCHMARK(BM_RepaintLive)->Unit(benchmark::kMillisecond);

// Continue From Here at tick K of a run that went on to K + 2000: the rebuild from the run's inputs (fresh
// scenario, __main__ emptied and seeded, K ticks with the journal and every digest checked, the recording
// made again), against the baseline of running the same K ticks in a fresh headless run.
void BM_ContinueFromTick(benchmark::State& state) {
    const auto k = static_cast<std::uint64_t>(state.range(0));
    const bool rebuild = state.range(1) != 0;
    std::unique_ptr<CHeadlessRun> run = StartDemo();
    if (!run) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    for (std::uint64_t tick = 0; tick < k + 2000; ++tick) {
        run->Step(false);
    }
    const RunFile file = run->GetApp().GetRunRecorder()->MakeRunFile();
    for (auto _ : state) {
        if (rebuild) {
            const RunRebuildResult result = RebuildRun(*run->GetApp().GetDocument(), file, k, true);
            if (result.outcome != RunRebuildResult::Outcome::kDone || result.tick != k) {
                state.SkipWithError("the rebuilt run went otherwise");
                break;
            }
        } else {
            state.PauseTiming();
            std::unique_ptr<CHeadlessRun> fresh = StartDemo();
            state.ResumeTiming();
            for (std::uint64_t tick = 0; tick < k; ++tick) {
                fresh->Step(false);
            }
            benchmark::DoNotOptimize(fresh->GetTicksRun());
            state.PauseTiming();
            fresh.reset();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ContinueFromTick)
    ->ArgNames({"tick", "rebuild"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
