// Ticks of a headless run of the demonstration: the whole program as `trellwick --headless` runs it
// (document, main window and views on the offscreen platform), without painting and with the window painted
// every tick.
#include <benchmark/benchmark.h>

#include "app/document/headless.h"
#include "app/shell/command_line.h"

namespace {

void BM_HeadlessTick(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    CommandLineOptions options;
    options.headless = true;
    options.seed = 1;
    // The interpreter belongs to the benchmark program, which starts it once for every benchmark.
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    if (run.Start() != kExitOk) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    for (auto _ : state) {
        if (!run.Step(paint)) {
            state.SkipWithError("a script error stopped the demonstration");
            break;
        }
    }
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessTick)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
