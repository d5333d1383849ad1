// Stepping speed of a state machine made only of built-in elements: what every squad entity pays per tick.

#include "fsm/state_machine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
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
