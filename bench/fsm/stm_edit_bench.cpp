// The diagram's edits of a state-machine file on a file of 3,602 lines (53 KB): what one menu command costs
// before its change reaches the editor.

#include "fsm/stm_edit.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

constexpr int kStates = 200;

// 200 states in a ring, each with a built-in action, a Python action and two transitions (one Python): about
// ten lines a state.
std::string RingFileText() {
    std::ostringstream text;
    text << "<states>\n";
    for (int i = 0; i < kStates; ++i) {
        text << "S" << i << '\n';
    }
    text << "</states>\n";
    const std::string code = "\nclass Tick:\n    def __init__(self, state):\n        self.state = state\n";
    for (int i = 0; i < kStates; ++i) {
        const int next = (i + 1) % kStates;
        text << "<state>\nS" << i << " 0\n<iterate_action>\nAdd 1\n<enter_action>\nPython Tick "
             << code.size() << code << "<trans>\n>= S" << next << " 5\n<trans>\nPython S" << (i + 7) % kStates
             << " Tick " << code.size() << code << "</state>\n";
    }
    return text.str();
}

void BM_RenameState(benchmark::State& state) {
    const std::string text = RingFileText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(StmRenameState(text, "S100", "Renamed"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenameState);

void BM_DeleteState(benchmark::State& state) {
    const std::string text = RingFileText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(StmDeleteState(text, "S100"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeleteState);

void BM_AddPythonTransition(benchmark::State& state) {
    const std::string text = RingFileText();
    const StmNewElement transition{"Python", "", "Check", StmTransitionTemplate("Check")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(StmAddTransition(text, "S100", "S0", transition));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AddPythonTransition);

}  // namespace
