// What a script costs the tick: the baseline (a Python method called from native code as plainly as the C API
// allows: a bound method looked up once and called with PyObject_CallNoArgs), the proxies as the state
// machine calls them, the call by name that every call made before methods were kept, and one tick of a large
// squad running the demonstration's member machine, with the module's per-tick methods as they are and
// through pybind11's dispatcher. The program prints the ratio of each proxy to its baseline.
#include "fsm/state.h"
#include "script/script_call.h"
#include "script/script_debugger.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "script/vantrel_module.h"
#include "tests/script/squad_scenario.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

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
    "        return False\n"
    "class EveryThird:\n"
    "    def __init__(self, source, target):\n"
    "        self.n = 0\n"
    "    def should_transition(self):\n"
    "        self.n += 1\n"
    "        return self.n % 3 == 0\n";

// The script objects of both kinds, made by the proxies, with the baselines' bound methods taken from the
// very same objects.
struct Fixture {
    std::shared_ptr<cState> state = std::make_shared<cState>(0.0f, "S");
    std::unique_ptr<cAction> action;
    std::unique_ptr<cTransition> transition;
    py::object execute;
    py::object shouldTransition;

    Fixture() {
        GetScriptEngine().RunScript("IdleAction", kIdle);
        auto* proxyAction = new cPythonScriptedAction(state, "IdleAction", "");
        auto* proxyTransition = new cPythonScriptedTransition(state, state, "IdleTransition", "");
        action.reset(proxyAction);
        transition.reset(proxyTransition);
        execute = proxyAction->GetInstance().attr("execute");
        shouldTransition = proxyTransition->GetInstance().attr("should_transition");
    }
};

// The proxy and the baseline must give the same answers, or the comparison means nothing: checked on a script
// whose answer changes from call to call (two objects, one per way of calling), and on the idle one.
bool ResultsAgree() {
    Fixture fixture;
    auto state = std::make_shared<cState>(0.0f, "S");
    cPythonScriptedTransition proxy(state, state, "EveryThird", "");
    cPythonScriptedTransition twin(state, state, "EveryThird", "");
    py::object baseline = twin.GetInstance().attr("should_transition");
    for (int call = 0; call < 12; ++call) {
        PyObject* answer = PyObject_CallNoArgs(baseline.ptr());
        const bool baselineSays = answer == Py_True;
        Py_XDECREF(answer);
        if (proxy.ShouldTransition() != baselineSays) {
            return false;
        }
    }
    PyObject* idle = PyObject_CallNoArgs(fixture.shouldTransition.ptr());
    const bool idleSays = idle == Py_True;
    Py_XDECREF(idle);
    return fixture.transition->ShouldTransition() == idleSays;
}

// (a) The baselines.
void BM_BaselineExecute(benchmark::State& run) {
    Fixture fixture;
    for (auto _ : run) {
        PyObject* result = PyObject_CallNoArgs(fixture.execute.ptr());
        benchmark::DoNotOptimize(result);
        Py_DECREF(result);
    }
}
BENCHMARK(BM_BaselineExecute);

void BM_BaselineShouldTransition(benchmark::State& run) {
    Fixture fixture;
    for (auto _ : run) {
        PyObject* result = PyObject_CallNoArgs(fixture.shouldTransition.ptr());
        benchmark::DoNotOptimize(result == Py_True);
        Py_DECREF(result);
    }
}
BENCHMARK(BM_BaselineShouldTransition);

// (b) The proxies as the state machine calls them, through their virtual operations.
void BM_ProxyExecute(benchmark::State& run) {
    Fixture fixture;
    for (auto _ : run) {
        fixture.action->Execute();
    }
}
BENCHMARK(BM_ProxyExecute);

void BM_ProxyShouldTransition(benchmark::State& run) {
    Fixture fixture;
    for (auto _ : run) {
        benchmark::DoNotOptimize(fixture.transition->ShouldTransition());
    }
}
BENCHMARK(BM_ProxyShouldTransition);

// (b') The same with the debugger in the program and used, but no breakpoint left: its tracing is gone
// again, so the calls must cost what they cost without it.
void IdleDebugger() {
    cScriptDebugger& debugger = cScriptDebugger::Get();
    debugger.Reset();
    cScriptBreakpoint breakpoint;
    breakpoint.file = "SquadMember.stm";
    breakpoint.line = 1;
    debugger.RemoveBreakpoint(debugger.AddBreakpoint(breakpoint));
    debugger.StopAtNextScriptCall();
    debugger.Reset();
}

void BM_ProxyExecuteDebuggerIdle(benchmark::State& run) {
    Fixture fixture;
    IdleDebugger();
    for (auto _ : run) {
        fixture.action->Execute();
    }
}
BENCHMARK(BM_ProxyExecuteDebuggerIdle);

void BM_ProxyShouldTransitionDebuggerIdle(benchmark::State& run) {
    Fixture fixture;
    IdleDebugger();
    for (auto _ : run) {
        benchmark::DoNotOptimize(fixture.transition->ShouldTransition());
    }
}
BENCHMARK(BM_ProxyShouldTransitionDebuggerIdle);

// (c) A call by name, as every call was made before the proxies kept their methods.
void BM_CallScriptMethod(benchmark::State& run) {
    Fixture fixture;
    PyObject* self = static_cast<cPythonScriptedAction&>(*fixture.action).GetInstance().ptr();
    const auto session = cPythonScriptEngine::GetLiveSession();
    for (auto _ : run) {
        benchmark::DoNotOptimize(CallScriptMethod(self, "execute", session));
    }
}
BENCHMARK(BM_CallScriptMethod);

// (d) One world tick of a leader and 3 (the demonstration's squad) or 1,000 members on demo.wpn, every one
// running the demonstration's machine; the squad first walks for a while so that the members are spread along
// their routes.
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
BENCHMARK(BM_SquadTick)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquadTick)->Arg(1000)->Unit(benchmark::kMillisecond);

// (e) The same tick with the module's per-tick methods (the entity's tests and events, the state's entity,
// the transition's source) bound through pybind11's dispatcher, as they were before they were plain CPython
// methods: the same scripts on the same squad.
void BM_SquadTickThroughPybind11(benchmark::State& run) {
    script_test::SquadScenario scenario;
    if (!scenario.Build(TRELLWICK_DATA_DIR, static_cast<int>(run.range(0)), 20261222)) {
        run.SkipWithError("the demonstration files did not load");
        return;
    }
    UseQuickTickMethods(false);
    for (int tick = 0; tick < 300; ++tick) {
        scenario.Tick();
    }
    for (auto _ : run) {
        scenario.Tick();
    }
    UseQuickTickMethods(true);
    run.counters["members"] = static_cast<double>(run.range(0));
}
BENCHMARK(BM_SquadTickThroughPybind11)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquadTickThroughPybind11)->Arg(1000)->Unit(benchmark::kMillisecond);

// Where every entity of a squad stands and how it looks after `ticks` ticks, with the per-tick methods quick
// or through pybind11.
std::vector<float> SquadAfter(int ticks, bool quick) {
    script_test::SquadScenario scenario;
    std::vector<float> seen;
    if (!scenario.Build(TRELLWICK_DATA_DIR, 20, 20261222)) {
        return seen;
    }
    UseQuickTickMethods(quick);
    for (int tick = 0; tick < ticks; ++tick) {
        scenario.Tick();
    }
    UseQuickTickMethods(true);
    std::vector<const cSquadEntity*> entities(scenario.members.begin(), scenario.members.end());
    entities.push_back(scenario.leader);
    for (const cSquadEntity* entity : entities) {
        seen.insert(seen.end(), {entity->m_position.x, entity->m_position.y, entity->m_goal.x,
                                 entity->m_goal.y, static_cast<float>(entity->m_colour)});
    }
    return seen;
}

// Both bindings must drive the squad the same way, tick for tick, through its arrivals and new orders.
bool BindingsAgree() {
    const std::vector<float> quick = SquadAfter(1500, true);
    return !quick.empty() && quick == SquadAfter(1500, false);
}

// Shows every run as usual and keeps each benchmark's processor time per iteration (the median when repeated;
// less disturbed by other work on a shared machine than the wall clock) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& one : runs) {
            const std::string name =
                one.run_name.function_name + (one.run_name.args.empty() ? "" : "/" + one.run_name.args);
            const bool median = one.aggregate_name == "median";
            if (one.error_occurred || (one.run_type == Run::RT_Aggregate && !median)) {
                continue;
            }
            if (median || m_times.find(name) == m_times.end()) {
                m_times[name] = one.GetAdjustedCPUTime();
            }
        }
    }

    void PrintRatio(const char* ours, const char* baseline, double target) const {
        const auto a = m_times.find(ours);
        const auto b = m_times.find(baseline);
        if (a == m_times.end() || b == m_times.end() || b->second <= 0) {
            return;
        }
        const double ratio = a->second / b->second;
        if (target > 0) {
            std::printf("%s / %s = %.2f (target <= %.2f): %s\n", ours, baseline, ratio, target,
                        ratio <= target ? "met" : "NOT MET");
        } else {
            std::printf("%s / %s = %.2f\n", ours, baseline, ratio);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    GetScriptEngine().Initialize();
    if (!ResultsAgree()) {
        std::fprintf(stderr, "the proxies and the baseline disagree; no figures\n");
        GetScriptEngine().Shutdown();
        return 1;
    }
    if (!BindingsAgree()) {
        std::fprintf(stderr, "the quick methods and pybind11's drive the squad differently; no figures\n");
        GetScriptEngine().Shutdown();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_ProxyShouldTransition", "BM_BaselineShouldTransition", 1.5);
    reporter.PrintRatio("BM_ProxyExecute", "BM_BaselineExecute", 1.5);
    reporter.PrintRatio("BM_ProxyShouldTransitionDebuggerIdle", "BM_ProxyShouldTransition", 1.05);
    reporter.PrintRatio("BM_ProxyExecuteDebuggerIdle", "BM_ProxyExecute", 1.05);
    reporter.PrintRatio("BM_CallScriptMethod", "BM_BaselineExecute", 0);
    reporter.PrintRatio("BM_SquadTickThroughPybind11/3", "BM_SquadTick/3", 0);
    reporter.PrintRatio("BM_SquadTickThroughPybind11/1000", "BM_SquadTick/1000", 0);
    benchmark::Shutdown();
    GetScriptEngine().Shutdown();
    return 0;
}
