// Stepping speed of a state machine made only of built-in elements: what every squad entity pays per tick.

#include "fsm/state.h"
#include "fsm/state_machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr int kStates = 8;
constexpr int kStepsPerState = 5;  // the ">=" transition fires on every fifth step

// Eight states in a ring. Each has four iterate actions (net +1 per step), three transitions of which only
// the last ever passes, an enter action that resets the value and an exit action, so every step makes 4 + 3
// element calls and every fifth one 2 more.
std::string RingMachineText() {
    std::ostringstream text;
    text << "<states>\n";
    for (int i = 0; i < kStates; ++i) {
        text << "S" << i << '\n';
    }
    text << "</states>\n";
    for (int i = 0; i < kStates; ++i) {
        const int next = (i + 1) % kStates;
        text << "<state>\nS" << i << " 0\n"
             << "<enter_action> Multiply 0\n<exit_action> Add 0\n"
             << "<iterate_action> Add 1\n<iterate_action> Multiply 1\n"
             << "<iterate_action> Subtract 0.5\n<iterate_action> Add 0.5\n"
             << "<trans> < S" << next << " -1\n<trans> == S" << next << " -5\n"
             << "<trans> >= S" << next << ' ' << kStepsPerState << "\n</state>\n";
    }
    return text.str();
}

void BM_UpdateBuiltInMachine(benchmark::State& state) {
    cStateMachine machine;
    std::istringstream in(RingMachineText());
    if (!machine.Load(in)) {
        state.SkipWithError("machine did not load");
        return;
    }
    machine.Start();
    std::int64_t steps = 0;
    for (auto _ : state) {
        machine.Update();
        ++steps;
    }
    benchmark::DoNotOptimize(machine.GetCurrentState().get());
    const std::int64_t calls = 7 * steps + 2 * (steps / kStepsPerState);
    state.counters["element_calls"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateBuiltInMachine);

// The step above beside the same machine stepped through its elements' own virtual calls, in lockstep in
// batches: the two are checked to stay bit for bit the same, and the ratio of their times is the counter.
void BM_UpdateBuiltInMachineOverThroughElements(benchmark::State& state) {
    cStateMachine flat, plain;
    std::istringstream flatText(RingMachineText()), plainText(RingMachineText());
    if (!flat.Load(flatText) || !plain.Load(plainText)) {
        state.SkipWithError("machine did not load");
        return;
    }
    flat.Start();
    plain.Start();
    constexpr int kBatch = 256;
    double flatSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            flat.Update();
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            plain.UpdateThroughElements();
        }
        const auto t2 = std::chrono::steady_clock::now();
        flatSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const float a = flat.GetCurrentState()->GetValue(), b = plain.GetCurrentState()->GetValue();
    if (flat.GetTransitionCount() != plain.GetTransitionCount() ||
        flat.GetCurrentState()->GetName() != plain.GetCurrentState()->GetName() ||
        std::memcmp(&a, &b, sizeof a) != 0) {
        state.SkipWithError("the two machines went apart");
        return;
    }
    state.counters["ratio"] = flatSeconds / plainSeconds;
}
BENCHMARK(BM_UpdateBuiltInMachineOverThroughElements);

void BM_LoadBuiltInMachine(benchmark::State& state) {
    const std::string text = RingMachineText();
    for (auto _ : state) {
        cStateMachine machine;
        std::istringstream in(text);
        benchmark::DoNotOptimize(machine.Load(in));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadBuiltInMachine);

void BM_WriteDot(benchmark::State& state) {
    cStateMachine machine;
    std::istringstream in(RingMachineText());
    machine.Load(in);
    machine.Start();
    for (auto _ : state) {
        std::string dot;
        benchmark::DoNotOptimize(machine.WriteDot(dot).size());
    }
}
BENCHMARK(BM_WriteDot);

}  // namespace

BENCHMARK_MAIN();
