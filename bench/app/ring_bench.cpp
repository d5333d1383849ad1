// What the state changes of a large machine cost a headless run: the demonstration with every member running
// a ring of 200 or 4,000 states, its diagram laid out before the timing starts, then ticks 30 to 300 timed.
// With focus:1 the pane shows the current state's neighbourhood, laid out anew (in the helper) at each change. With changes:1
// the watched member goes on to the next state every third tick (about 90 changes, each a recolouring of the
// one layout and a repaint); with changes:0 the same machine never leaves its first state, the baseline.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"

namespace {

std::string RingMachine(int states, int ticksPerState) {
    std::ostringstream out;
    out << "<states>\n";
    for (int i = 0; i < states; ++i) {
        out << "State" << i << '\n';
    }
    out << "</states>\n";
    for (int i = 0; i < states; ++i) {
        out << "<state>\nState" << i << " 0\n<iterate_action>\nAdd 1\n<trans>\n>= State" << (i + 1) % states
            << ' ' << ticksPerState << "\n";
        if (i % 10 == 0) {
            out << "<trans>\n< State" << (i + 7) % states << " -1\n";
        }
        out << "<exit_action>\nMultiply 0\n</state>\n";
    }
    return out.str();
}

std::string CurrentState(const CTrellwickDoc& document) {
    const cSquadEntity* watched = document.GetWatchedEntity();
    if (watched == nullptr || watched->m_stateMachine == nullptr ||
        !watched->m_stateMachine->GetCurrentState()) {
        return {};
    }
    return watched->m_stateMachine->GetCurrentState()->GetName();
}

void BM_RingMachineStateChanges(benchmark::State& state) {
    const bool changes = state.range(0) != 0;
    const int states = static_cast<int>(state.range(1));
    const bool focus = state.range(2) != 0;
    QTemporaryDir folder;
    const std::filesystem::path data = TRELLWICK_DATA_DIR;
    std::filesystem::copy_file(data / "demo.wpn", folder.filePath("demo.wpn").toStdString());
    std::filesystem::copy_file(data / "SquadLeader.stm", folder.filePath("SquadLeader.stm").toStdString());
    std::ofstream(folder.filePath("SquadMember.stm").toStdString()) << RingMachine(states, changes ? 3 : 1000000);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path().toStdString());

    int stateChanges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CommandLineOptions options;
        options.headless = true;
        options.seed = 1;
        auto run = std::make_unique<CHeadlessRun>(options, /*manageScriptEngine=*/false);
        if (run->Start() != kExitOk) {
            state.SkipWithError("the scenario did not start");
            break;
        }
        CSquadMemberStateMachineView& diagram = *run->GetApp().GetMainFrame()->GetDiagramView();
        diagram.SetFocus(focus);
        for (int tick = 0; tick < 30; ++tick) {
            run->Step(false);
        }
        if (!diagram.GetLayoutError().empty()) {
            state.SkipWithError(diagram.GetLayoutError().c_str());
            break;
        }
        const CTrellwickDoc& document = *run->GetApp().GetDocument();
        std::string shown = CurrentState(document);
        stateChanges = 0;
        state.ResumeTiming();
        for (int tick = 30; tick < 300; ++tick) {
            run->Step(false);
            if (std::string now = CurrentState(document); now != shown) {
                shown = std::move(now);
                ++stateChanges;
            }
        }
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
    std::filesystem::current_path(before);
    state.counters["state_changes"] = stateChanges;
}
BENCHMARK(BM_RingMachineStateChanges)
    ->ArgNames({"changes", "states", "focus"})
    ->Args({0, 200, 0})
    ->Args({1, 200, 0})
    ->Args({1, 200, 1})
    ->Args({0, 4000, 0})
    ->Args({1, 4000, 0})
    ->Args({1, 4000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
