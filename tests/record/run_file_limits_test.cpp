// A run file is written only when the reader will take it back: a run past the reader's limits is refused
// by SaveRunFile with the reason, and a run at them saves and reads back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "record/run_file.h"

namespace {

RunFile BaseRun() {
    RunFile run;
    run.seed = 7;
    run.inputs = {{RunInputRole::kNetwork, "demo.wpn", "<waypointnetwork>\n</waypointnetwork>\n"},
                  {RunInputRole::kLeaderMachine, "SquadLeader.stm", "<states>\nA\n</states>\n"},
                  {RunInputRole::kMemberMachine, "SquadMember.stm", "<states>\nB\n</states>\n"}};
    run.tickCount = 10;
    run.digests = {{10, 99}};
    return run;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RunFileLimits, TheSizeCountedIsTheSizeWritten) {
    RunFile none;
    RunFile many = BaseRun();
    many.tickCount = 5500;
    many.digests.clear();
    for (std::uint64_t tick = 1000; tick <= 5000; tick += 1000) {
        many.digests.push_back({tick, tick});
    }
    many.digests.push_back({5500, 1});
    many.journal = {{3, JournalKind::kOpenNetwork, {{RunInputRole::kNetwork, "other.wpn", "zz"}}},
                    {4,
                     JournalKind::kReloadMachines,
                     {{RunInputRole::kLeaderMachine, "L.stm", ""}, {RunInputRole::kMemberMachine, "", "m"}}},
                    {5, JournalKind::kOpenNetwork, {}}};
    for (const RunFile& run : {none, BaseRun(), many}) {
        EXPECT_EQ(RunFileSize(run), WriteRunFile(run).size());
        EXPECT_EQ(RunFileLimitProblem(run), "");
    }
}

// Each limit at its edge saves and reads back; one past it is refused, and the file that was at the path
// stays as it was, with nothing left beside it.
TEST(RunFileLimits, SaveRunFileRefusesWhatTheReaderWouldRefuse) {
    const std::string folder = ::testing::TempDir() + "/run_file_limits_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/run.trun";
    const struct {
        const char* name;
        std::function<void(RunFile&)> make;
        const char* refusal;  // null: saved and read back
    } cases[] = {
        {"the largest carried file", [](RunFile& run) { run.inputs[0].bytes.assign(kMaxRunInputBytes, 'w'); },
         nullptr},
        {"a carried file one byte larger",
         [](RunFile& run) {
             run.journal = {{1, JournalKind::kOpenNetwork, {{RunInputRole::kNetwork, "big.wpn", {}}}}};
             run.journal[0].inputs[0].bytes.assign(kMaxRunInputBytes + 1, 'w');
         },
         "the file 'big.wpn' it carries holds 65 MiB, more than the 64 MiB a run file may carry of one file"},
        {"the longest name", [](RunFile& run) { run.inputs[1].name.assign(kMaxRunInputName, 'n'); }, nullptr},
        {"a name one byte longer", [](RunFile& run) { run.inputs[1].name.assign(kMaxRunInputName + 1, 'n'); },
         "a name of 4097 bytes, more than the 4096"},
        {"one journal entry too many",
         [](RunFile& run) { run.journal.resize(kMaxJournalEntries + 1, JournalEntry{}); },
         "its journal holds 1000001 entries, more than the 1000000 a run file may hold"},
    };
    for (const auto& c : cases) {
        RunFile run = BaseRun();
        c.make(run);
        {
            std::ofstream old(path, std::ios::binary | std::ios::trunc);
            old << "the run saved before";
        }
        std::string error;
        const bool saved = SaveRunFile(path, run, error);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(saved) << c.name << ": " << error;
            RunFile read;
            ASSERT_TRUE(LoadRunFile(path, read, error)) << c.name << ": " << error;
            EXPECT_TRUE(read == run) << c.name;
            continue;
        }
        EXPECT_FALSE(saved) << c.name;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
        EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
        EXPECT_EQ(Contents(path), "the run saved before") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << c.name;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
