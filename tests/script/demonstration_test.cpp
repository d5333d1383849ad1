#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/script_engine.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/script/squad_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using script_test::SquadScenario;

// The entity must already have a machine, since the pointer is dereferenced unchecked; a machine
// without a current state gives an empty name.
std::string CurrentStateName(const cSquadEntity& entity) {
    const auto& state = entity.GetStateMachine()->GetCurrentState();
    return state ? state->GetName() : "";
}

TEST(DemonstrationFiles, LoadWithTheirStatesInOrder) {
    for (const auto& [file, names] : std::map<std::string, std::vector<std::string>>{
             {"SquadLeader.stm", {"WaitForSquad", "Rest", "SendSquad"}},
             {"SquadMember.stm", {"Waiting", "Walking", "Arrived"}}}) {
        std::ifstream in(std::string(TRELLWICK_DATA_DIR) + "/" + file);
        // No entity is needed here because the machine is only loaded, never started or updated.
        cSquadStateMachine machine(nullptr);
        ASSERT_TRUE(machine.Load(in)) << file;
        std::vector<std::string> loaded;
        for (const auto& state : machine.GetStates()) {
            loaded.push_back(state->GetName());
        }
        // Vector equality checks the order and the number of states as well as their names.
        EXPECT_EQ(loaded, names) << file;
    }
}

// The example of the scripting guide: Idle counts ticks, moves to Alert after the eleventh, shows light
// red there for a second, and starts over.
TEST(DemonstrationFiles, ScriptingGuideExampleRunsAsDescribed) {
    cWorld world;
    cSquadMemberEntity member(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    cSquadStateMachine machine(&member);
    std::ifstream in(std::string(TRELLWICK_TEST_DATA_DIR) + "/script/alert.stm");
    ASSERT_TRUE(machine.Load(in));
    machine.Start();
    member.SetStateMachine(&machine);
    std::vector<int> alertAt;
    for (int tick = 1; tick <= 100; ++tick) {
        // Sampling on both sides of the update records only the entry into Alert, not the ticks
        // spent there. Ticks count from 1, so an entry of 11 means the eleventh update made the
        // move.
        const bool wasAlert = CurrentStateName(member) == "Alert";
        machine.Update();
        if (!wasAlert && CurrentStateName(member) == "Alert") {
            alertAt.push_back(tick);
        }
    }
    // The last entry is at tick 95 and Alert lasts 31 ticks, so the loop ends at 100 with the
    // member still in Alert and its colour still set.
    EXPECT_EQ(member.m_colour, MakeColour(255, 150, 150));
    // Every 42 ticks: 11 in Idle, counting from 0 again each time, and 31 in Alert (31 x 0.033 >= 1).
    EXPECT_EQ(alertAt, (std::vector<int>{11, 53, 95}));
}

// A script failing in some entity's machine leaves the whole world update, and the document reads the
// error's text afterwards.
TEST(DemonstrationFiles, ScriptErrorLeavesTheWorldUpdateWithItsText) {
    const std::string code =
        "\nclass Stumble:\n"
        "    def __init__(self, state):\n"
        "        self.state = state\n"
        "    def execute(self):\n"
        "        self.state.value += 1\n"
        "        if self.state.value == 3:\n"
        "            self.state.entity().no_such_operation()\n";
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    auto* member = new cSquadMemberEntity(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    group->AddEntity(member);
    cSquadStateMachine machine(member);
    // The size covers the code's leading newline, so the code must follow the number directly; a
    // space between them would shift the counted text by one character.
    std::istringstream in("<states> Go </states> <state> Go 0 <iterate_action> Python Stumble " +
                          std::to_string(code.size()) + code + " </state>");
    ASSERT_TRUE(machine.Load(in));
    machine.Start();
    member->SetStateMachine(&machine);
    // These two updates bring value to 1 and 2 and must not raise, so they stay outside the try
    // block; the third reaches 3 and fails.
    world.Update(0.033f);
    world.Update(0.033f);
    // A placeholder that differs from an empty text, so an update that throws nothing can be told
    // from an error without a traceback.
    std::string text = "<no error>";
    try {
        world.Update(0.033f);
    } catch (const error_already_set&) {
        text = GetScriptEngine().GetErrorText();
    }
    EXPECT_EQ(text, "\nStumble: line 8 (execute)");
    // The local machine is destroyed before the world, so it is detached first and the member
    // keeps no pointer to it.
    member->SetStateMachine(nullptr);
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
            // Counts entries into SendSquad rather than ticks in it; the state read before the
            // loop keeps an initial SendSquad from counting as a journey.
            if (now != leaderState && now == "SendSquad") {
                ++journeys;
            }
            leaderState = now;
            // Only the first member is sampled, once per tick, so the counts over its states add
            // up to 10000.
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
    // The error text is read after the release, so an error left pending by the release would show
    // up too.
    scenario.Release();
    EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
}

}  // namespace
