// Replays of run files that a careless or hostile user hands the program: what the replay builds its world
// from, where it unpacks the run's files, and what a signal or a kill in the middle of it leaves behind.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "record/run_file.h"
#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

// Every run gets a temporary folder of its own ($TMPDIR), so what a run leaves there is seen and no other
// test's runs are.
class HostileRunFileTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        m_temporary = m_folder / "tmp";
        fs::create_directories(m_temporary);
        ::setenv("TMPDIR", m_temporary.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        RunTest::TearDown();
    }

    // The folders of the program's own it left in its temporary folder (Qt keeps a runtime folder there).
    std::vector<std::string> LeftBehind() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_temporary)) {
            if (const std::string name = entry.path().filename().string(); name.rfind("trellwick", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Whether a run's private folder holds at least `versions` versions of files.
    bool HoldsVersions(std::size_t versions) const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_temporary, error)) {
            if (fs::exists(entry.path() / std::to_string(versions - 1), error)) {
                return true;
            }
        }
        return false;
    }

    // The example scenario run for `ticks` ticks, its trace in a.csv and its run in run.trun.
    RunFile Record(int ticks) const {
        UseExampleScenario();
        const Outcome recorded = Trellwick({"--headless", "--seed", "7", "--ticks", std::to_string(ticks),
                                            "--trace", "a.csv", "--save-run", "run.trun"});
        EXPECT_EQ(recorded.status, 0) << recorded.err;
        RunFile run;
        std::string error;
        EXPECT_TRUE(LoadRunFile((m_folder / "run.trun").string(), run, error)) << error;
        return run;
    }

    fs::path m_temporary;
};

TEST_F(HostileRunFileTest, AReplayBuildsOnlyTheRunsWorldWhateverTheWorkingFolderHolds) {
    Record(40);
    WriteFile(m_folder / "SquadMember.stm", "<states>\nbroken beyond repair\n");
    WriteFile(m_folder / "demo.wpn", "not a network");
    const Outcome replay = Trellwick({"--headless", "--replay", "run.trun", "--trace", "b.csv"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err.find("Unable to Load"), std::string::npos) << replay.err;
    EXPECT_EQ(ReadFile(m_folder / "b.csv"), ReadFile(m_folder / "a.csv"));
    EXPECT_TRUE(LeftBehind().empty());
}

// Thousands of reloads after tick 20, the first of a changed member file (a new version in the private
// folder), the rest of the same files again: a signal in the middle of them ends the replay at once with
// every tick replayed so far in the trace, the output locks and the private folder gone; so do two signals
// 5 ms apart, which end the program from the stop thread.
TEST_F(HostileRunFileTest, SignalsDuringAStormOfReloadsKeepTheTicksAndLeaveNothingBehind) {
    RunFile run = Record(40);
    const std::string trace = ReadFile(m_folder / "a.csv");
    const std::vector<std::string> lines = Lines(trace);
    ASSERT_EQ(lines.size(), 1u + 40u * 4u);
    JournalEntry reload{20,
                        JournalKind::kReloadMachines,
                        {*FindRunInput(run.inputs, RunInputRole::kLeaderMachine),
                         *FindRunInput(run.inputs, RunInputRole::kMemberMachine)}};
    reload.inputs[1].bytes += "\n";
    run.journal.assign(20000, reload);
    std::string error;
    ASSERT_TRUE(SaveRunFile((m_folder / "storm.trun").string(), run, error)) << error;

    for (const int signals : {1, 2}) {
        SCOPED_TRACE(std::to_string(signals) + " signals");
        const Outcome stopped = RunProgram(
            kProgram, {"--headless", "--replay", "storm.trun", "--trace", "b.csv"}, m_folder,
            std::chrono::seconds(120), [this] { return HoldsVersions(4); }, SIGINT, signals);
        EXPECT_EQ(stopped.status, 130) << stopped.err;
        if (signals == 1) {
            EXPECT_NE(stopped.err.find("stopped after 20 ticks"), std::string::npos) << stopped.err;
        }
        // The ticks before the reloads are the recorded ones, whole.
        const std::string replayed = ReadFile(m_folder / "b.csv");
        EXPECT_EQ(Lines(replayed).size(), 1u + 20u * 4u) << stopped.err;
        EXPECT_EQ(trace.compare(0, replayed.size(), replayed), 0);
        EXPECT_TRUE(LeftBehind().empty());
        EXPECT_FALSE(fs::exists(m_folder / ".b.csv.lock"));
    }
}

TEST_F(HostileRunFileTest, AFolderLeftByAKilledReplayIsClearedByTheNextRun) {
    Record(40);
    const Outcome killed = RunProgram(
        kProgram, {"--headless", "--replay", "run.trun"}, m_folder, std::chrono::seconds(120),
        [this] { return HoldsVersions(3); }, SIGKILL);
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    ASSERT_FALSE(LeftBehind().empty());
    // A folder of a process that still runs (this test) is not touched.
    const std::string live = "trellwick-" + std::to_string(::getpid()) + "-abcdef";
    fs::create_directories(m_temporary / live);
    const Outcome next = Trellwick({"--headless", "--ticks", "1"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{live});
}

TEST_F(HostileRunFileTest, WhatIsNoRunFileIsCalledWhatItIs) {
    UseExampleScenario();
    const Outcome status = Trellwick({"--headless", "--replay", "/proc/self/status"});
    EXPECT_EQ(status.status, 2);
    EXPECT_NE(status.err.find("run file '/proc/self/status': not a Trellwick run file"), std::string::npos)
        << status.err;
    EXPECT_EQ(status.err.find("larger than"), std::string::npos) << status.err;
}

}  // namespace
