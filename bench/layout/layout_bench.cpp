// Layouts through the helper process against Graphviz in this process, on the same texts: the round trip of a
// small diagram (the cost of the process boundary), the first layout of a 200-state machine, and how long the
// caller's thread is held by a request while the helper is busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "layout/graphviz_layout.h"
#include "layout/layout_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// A squad machine's diagram text: a ring of `states` states, every third with a second transition seven ahead
// (the shape of the machines the program's own benchmarks generate). `mark` makes texts that differ.
std::string Machine(int states, int mark = 0) {
    std::string dot = "digraph StateMachine { \n";
    for (int i = 0; i < states; ++i) {
        dot += "\tState" + std::to_string(i) + "[label = \"State" + std::to_string(i) +
               "\"][fontsize=8][fontname=Courier]" + (i == mark % states ? "[color=red]" : "") + ";\n";
    }
    for (int i = 0; i < states; ++i) {
        const auto edge = [&](int target, const std::string& label) {
            dot += "\tState" + std::to_string(i) + "->State" + std::to_string(target % states) +
                   "[label = \"" + label + "\"][minlen=2][fontname=Courier][fontsize=8]\n;";
        };
        edge(i + 1, ">= " + std::to_string(i % 5 + 1) + ".000");
        if (i % 3 == 0) {
            edge(i + 7, "< -1.000");
        }
    }
    return dot + "};\n";
}

const char* const kSmall =
    "digraph StateMachine { \n"
    "\tIdle[label = \"Idle\"][fontsize=8][fontname=Courier][color=red];\n"
    "\tAlert[label = \"Alert\"][fontsize=8][fontname=Courier];\n"
    "\tIdle->Alert[label = \">= 10.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
    ";};\n";

layout::LayoutServiceOptions Uncached() {
    layout::LayoutServiceOptions options;
    options.cacheEntries = 0;  // every request goes to the helper
    options.timeLimit = std::chrono::milliseconds(60000);
    return options;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Both ways in turn, on the same text, results checked equal; the counters give each one's mean and the
// ratio.
void BM_SmallLayoutRoundTrip(benchmark::State& state) {
    layout::LayoutService service(Uncached());
    const layout::LayoutOutcome reference = layout::LayOutWithGraphviz(kSmall);
    if (service.LayOutAndWait(kSmall)->text != reference.text) {
        state.SkipWithError("the helper's layout differs from the one in this process");
        return;
    }
    Clock::duration inProcess{}, helper{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(layout::LayOutWithGraphviz(kSmall));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(service.LayOutAndWait(kSmall));
        helper += Clock::now() - middle;
        inProcess += middle - start;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["in_process_us"] = Seconds(inProcess) / n * 1e6;
    state.counters["helper_us"] = Seconds(helper) / n * 1e6;
    state.counters["ratio"] = Seconds(helper) / Seconds(inProcess);
}
BENCHMARK(BM_SmallLayoutRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SmallLayoutInProcess(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(layout::LayOutWithGraphviz(kSmall));
    }
}
BENCHMARK(BM_SmallLayoutInProcess)->Unit(benchmark::kMicrosecond);

void BM_SmallLayoutThroughHelper(benchmark::State& state) {
    layout::LayoutService service(Uncached());
    service.LayOutAndWait(kSmall);  // the helper started
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.LayOutAndWait(kSmall));
    }
}
BENCHMARK(BM_SmallLayoutThroughHelper)->Unit(benchmark::kMicrosecond);

// The first layout of a 200-state machine, from a service just made (the helper starting included), against
// the same text in this process.
void BM_First200StateLayout(benchmark::State& state) {
    const bool throughHelper = state.range(0) != 0;
    const std::string text = Machine(200);
    const layout::LayoutOutcome reference = layout::LayOutWithGraphviz(text);
    for (auto _ : state) {
        if (throughHelper) {
            layout::LayoutService service(Uncached());
            const auto result = service.LayOutAndWait(text);
            if (result->text != reference.text) {
                state.SkipWithError("the helper's layout differs from the one in this process");
                return;
            }
        } else {
            benchmark::DoNotOptimize(layout::LayOutWithGraphviz(text));
        }
    }
    state.counters["bytes"] = static_cast<double>(reference.text.size());
}
BENCHMARK(BM_First200StateLayout)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// What a request costs the caller's thread, the helper busy with an earlier 200-state layout the whole time:
// a new text each time (no cache, nothing to share), given up at once so that the queue stays short.
void BM_RequestWhileTheHelperIsBusy(benchmark::State& state) {
    layout::LayoutService service(Uncached());
    service.Request(Machine(200, 1000));
    Clock::duration longest{};
    int mark = 0;
    for (auto _ : state) {
        const std::string text = Machine(200, ++mark);
        const auto start = Clock::now();
        const layout::RequestId id = service.Request(text);
        const auto took = Clock::now() - start;
        state.SetIterationTime(Seconds(took));
        longest = std::max(longest, took);
        service.Cancel(id);
    }
    state.counters["longest_us"] = Seconds(longest) * 1e6;
}
BENCHMARK(BM_RequestWhileTheHelperIsBusy)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
