// What a script costs the tick: the bare call into a Python method (the floor), the proxies on top of it,
// and one tick of a large squad running the demonstration's member machine.
#include "fsm/state.h"
#include "script/script_call.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "tests/script/squad_scenario.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char* kIdle =
    "class IdleAction:\n"
    "    def __init__(self, state):\n"
    "        pass\n"
    "    def execute(self):\n"
    "        pass\n"
    "class IdleTransition:\n"
    "    def __init__(self, source, target):\n"
    "        pass\n"
    "    def should_transition(self):\n"
    "        return False\n";

// (a) The floor: the call path every proxy takes, on a method that does nothing.
void BM_CallScriptMethod(benchmark::State& run) {
    GetScriptEngine().RunScript("IdleAction", kIdle);
    auto state = std::make_shared<cState>(0.0f, "S");
    cPythonScriptedAction action(state, "IdleAction", "");
    PyObject* self = action.GetInstance().ptr();
    const auto session = cPythonScriptEngine::GetLiveSession();
    for (auto _ : run) {
        benchmark::DoNotOptimize(CallScriptMethod(self, "execute", session));
    }
}
BENCHMARK(BM_CallScriptMethod);

// (b) The proxies as the state machine calls them, through their virtual operations.
void BM_ProxyExecute(benchmark::State& run) {
    GetScriptEngine().RunScript("IdleAction", kIdle);
    auto state = std::make_shared<cState>(0.0f, "S");
    std::unique_ptr<cAction> action = std::make_unique<cPythonScriptedAction>(state, "IdleAction", "");
    for (auto _ : run) {
        action->Execute();
    }
}
BENCHMARK(BM_ProxyExecute);

void BM_ProxyShouldTransition(benchmark::State& run) {
    GetScriptEngine().RunScript("IdleAction", kIdle);
    auto state = std::make_shared<cState>(0.0f, "S");
    std::unique_ptr<cTransition> transition =
        std::make_unique<cPythonScriptedTransition>(state, state, "IdleTransition", "");
    for (auto _ : run) {
        benchmark::DoNotOptimize(transition->ShouldTransition());
    }
}
BENCHMARK(BM_ProxyShouldTransition);

// (c) One world tick of a leader and 1,000 members on demo.wpn, every one running the demonstration's
// machine; the squad first walks for a while so that the members are spread along their routes.
void BM_SquadTick(benchmark::State& run) {
    script_test::SquadScenario scenario;
    if (!scenario.Build(TRELLWICK_DATA_DIR, static_cast<int>(run.range(0)), 20261222)) {
        run.SkipWithError("the demonstration files did not load");
        return;
    }
    for (int tick = 0; tick < 300; ++tick) {
        scenario.Tick();
    }
    for (auto _ : run) {
        scenario.Tick();
    }
    run.counters["members"] = static_cast<double>(run.range(0));
}
BENCHMARK(BM_SquadTick)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    GetScriptEngine().Initialize();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GetScriptEngine().Shutdown();
    return 0;
}
