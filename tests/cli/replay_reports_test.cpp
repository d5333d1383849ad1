// A headless replay says what the recorded run said: a reload of its journal that fails is reported as any
// reload failure, and the replay ends as a run whose state machine failed to load.
#include <string>

#include "record/run_file.h"
#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

class ReplayReportsTest : public RunTest {};

TEST_F(ReplayReportsTest, AFailingReloadOfTheJournalIsSaidAndEndsWithStatusFour) {
    UseExampleScenario();
    const Outcome recorded = Trellwick({"--headless", "--seed", "7", "--ticks", "40", "--save-run", "run.trun"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    RunFile run;
    std::string error;
    ASSERT_TRUE(LoadRunFile((m_folder / "run.trun").string(), run, error)) << error;

    // Both files broken: no entity takes a new machine, so the world goes on as recorded and only the report
    // tells the reload happened.
    const std::string broken = "<states>\nIdle\n</states>\n<state>\nIdle 0\n<bogus>\n</state>\n";
    JournalEntry reload;
    reload.tick = 20;
    reload.kind = JournalKind::kReloadMachines;
    reload.inputs = {{RunInputRole::kLeaderMachine, "SquadLeader.stm", broken},
                     {RunInputRole::kMemberMachine, "SquadMember.stm", broken}};
    run.journal.push_back(reload);
    ASSERT_TRUE(SaveRunFile((m_folder / "reload.trun").string(), run, error)) << error;

    const Outcome replayed = Trellwick({"--headless", "--replay", "reload.trun", "--trace", "t.csv"});
    EXPECT_EQ(replayed.status, 4) << replayed.err;
    for (const char* said : {"[Reload State Machines] Unable to Load SquadLeader state machine.",
                             "[Reload State Machines] Unable to Load SquadMember state machine.",
                             "/SquadLeader.stm:6: error: ", "/SquadMember.stm:6: error: "}) {
        EXPECT_NE(replayed.err.find(said), std::string::npos) << said << "\n" << replayed.err;
    }
    EXPECT_EQ(replayed.err.find("diverges"), std::string::npos) << replayed.err;
    // Every tick was replayed all the same.
    EXPECT_EQ(Lines(ReadFile(m_folder / "t.csv")).size(), 1u + 40u * 4u);
}

}  // namespace
