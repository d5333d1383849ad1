#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/script_engine.h"
#include "tests/script/squad_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using script_test::SquadScenario;

std::string CurrentStateName(const cSquadEntity& entity) {
    const auto& state = entity.GetStateMachine()->GetCurrentState();
    return state ? state->GetName() : "";
}

TEST(DemonstrationFiles, LoadWithTheirStatesInOrder) {
    for (const auto& [file, names] : std::map<std::string, std::vector<std::string>>{
             {"SquadLeader.stm", {"WaitForSquad", "Rest", "SendSquad"}},
             {"SquadMember.stm", {"Waiting", "Walking", "Arrived"}}}) {
        std::ifstream in(std::string(TRELLWICK_DATA_DIR) + "/" + file);
        cSquadStateMachine machine(nullptr);
        ASSERT_TRUE(machine.Load(in)) << file;
        std::vector<std::string> loaded;
        for (const auto& state : machine.GetStates()) {
            loaded.push_back(state->GetName());
        }
        EXPECT_EQ(loaded, names) << file;
    }
}

// Over 10,000 ticks of the demonstration on demo.wpn, the leader keeps sending the squad on; members
// walk, arrive and wait, and no script fails.
TEST(DemonstrationFiles, SquadRunsTenThousandTicksAndIsSentOnAgainAndAgain) {
    SquadScenario scenario;
    ASSERT_TRUE(scenario.Build(TRELLWICK_DATA_DIR, 3, 20261222));
    int journeys = 0;
    std::map<std::string, int> memberStates;
    std::string leaderState = CurrentStateName(*scenario.leader);
    try {
        for (int tick = 0; tick < 10000; ++tick) {
            scenario.Tick();
            const std::string now = CurrentStateName(*scenario.leader);
            if (now != leaderState && now == "SendSquad") {
                ++journeys;
            }
            leaderState = now;
            ++memberStates[CurrentStateName(*scenario.members[0])];
        }
    } catch (const error_already_set&) {
        FAIL() << "script error:" << GetScriptEngine().GetErrorText();
    }
    EXPECT_GE(journeys, 10);
    std::cout << "journeys " << journeys << " walking " << memberStates["Walking"] << " arrived "
              << memberStates["Arrived"] << " waiting " << memberStates["Waiting"] << "\n";
    EXPECT_GT(memberStates["Walking"], 0);
    EXPECT_GT(memberStates["Arrived"], 0);
    EXPECT_GT(memberStates["Waiting"], 0);
    scenario.Release();
    EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
}

}  // namespace
