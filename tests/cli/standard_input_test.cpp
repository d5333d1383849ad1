// "-" for the standard streams where the program reads a file (the network, --leader, --member, --replay) and
// writes the run file (--save-run).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

// The program started by the shell, with `redirections` ("< SquadLeader.stm") after its arguments; its private
// folders go to tmp/ of the test's folder, so a test can see them come and go.
class StandardInputTest : public RunTest {
protected:
    Outcome Shell(const std::vector<std::string>& arguments, const std::string& redirections,
                  const std::function<bool()>& done = nullptr, int stopSignal = SIGTERM) const {
        std::string command = "mkdir -p tmp && TMPDIR=\"$PWD/tmp\" exec \"$0\"";
        for (const std::string& argument : arguments) {
            command += " '" + argument + "'";
        }
        command += " " + redirections;
        return RunProgram("/bin/sh", {"-c", command, kProgram.string()}, m_folder, std::chrono::seconds(120), done,
                          stopSignal);
    }
    std::vector<std::string> PrivateFolders() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_folder / "tmp", error)) {
            // Qt keeps a runtime folder of its own there too.
            if (const std::string name = entry.path().filename().string(); name.rfind("trellwick-", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
};

// Every input read from the standard input makes the run it makes from the file, and a run file written to
// the standard output carries the input's bytes and replays from the standard input to the same trace.
TEST_F(StandardInputTest, InputsFromTheStandardInputRunAsFromTheirFiles) {
    UseExampleScenario();
    const std::vector<std::string> run = {"--headless", "--ticks", "120", "--seed", "3"};
    std::vector<std::string> fromFiles = run;
    fromFiles.insert(fromFiles.end(), {"--trace", "files.csv", "demo.wpn"});
    ASSERT_EQ(Trellwick(fromFiles).status, 0);
    const std::string expected = ReadFile(m_folder / "files.csv");
    ASSERT_GT(Lines(expected).size(), 400u);

    struct Case {
        std::vector<std::string> arguments;
        const char* input;
    };
    const Case cases[] = {
        {{"-"}, "demo.wpn"},
        {{"--leader", "-", "demo.wpn"}, "SquadLeader.stm"},
        {{"--member", "-", "demo.wpn"}, "SquadMember.stm"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input);
        std::vector<std::string> arguments = run;
        arguments.insert(arguments.end(), {"--trace", "piped.csv", "--save-run", "-"});
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const Outcome piped = Shell(arguments, std::string("< ") + test.input);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(ReadFile(m_folder / "piped.csv"), expected);
        // The run file went to the standard output, and holds what came through the pipe.
        EXPECT_NE(piped.out.find(ReadFile(m_folder / test.input)), std::string::npos);
        WriteFile(m_folder / "piped.trun", piped.out);
        const Outcome replay = Shell({"--headless", "--replay", "-", "--trace", "replayed.csv"}, "< piped.trun");
        ASSERT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(ReadFile(m_folder / "replayed.csv"), expected);
        EXPECT_TRUE(PrivateFolders().empty());
    }
}

// What a script prints while the run file waits for the end of the run goes to the error stream, not into it.
TEST_F(StandardInputTest, WhatScriptsPrintStaysOutOfARunFileOnTheStandardOutput) {
    UseExampleScenario();
    const std::string code =
        "class Talk:\n    def __init__(self, state):\n        pass\n\n    def execute(self):\n"
        "        print('hello from a script')\n";
    WriteFile(m_folder / "talk.stm", "<states>\nA\n</states>\n<state>\nA 0\n<iterate_action>\nPython Talk " +
                                         std::to_string(code.size()) + "\n" + code + "</state>\n");
    const Outcome outcome = Shell({"--headless", "--ticks", "5", "--leader", "-", "--save-run", "-"}, "< talk.stm");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("hello from a script\nhello from a script\n"), std::string::npos) << outcome.err;
    // The run file whole: it reads and replays (a printed line inside it would fail its reader).
    WriteFile(m_folder / "talk.trun", outcome.out);
    const Outcome replay = Trellwick({"--headless", "--replay", "talk.trun"});
    EXPECT_EQ(replay.status, 0) << replay.err;
}

// What cannot be read from the standard input is refused with the reason and exit status 2.
TEST_F(StandardInputTest, WhatTheStandardInputCannotGiveIsRefused) {
    UseExampleScenario();
    struct Case {
        std::vector<std::string> arguments;
        std::string redirections;
        const char* message;
    };
    const Case cases[] = {
        {{"--ticks", "3", "--leader", "-", "--member", "-"}, "< SquadLeader.stm",
         "--leader and --member both ask for it"},
        {{"--ticks", "3", "--leader", "-", "-"}, "< demo.wpn", "the network file and --leader both ask for it"},
        {{"--ticks", "3", "--trace", "-", "--save-run", "-"}, "", "cannot both go to the standard output"},
        {{"--ticks", "3", "--leader", "-"}, "<&-", "the program was started with it closed"},
        {{"--ticks", "3", "--member", "-"}, "< /dev/zero", "the standard input holds more than 67108864 bytes"},
        {{"--replay", "-"}, "< SquadLeader.stm", "the run file on the standard input: "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        std::vector<std::string> arguments = {"--headless"};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const Outcome outcome = Shell(arguments, test.redirections);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
        EXPECT_TRUE(PrivateFolders().empty());
    }
    EXPECT_FALSE(fs::exists(m_folder / "-"));
}

// A program waiting for its input on a pipe that stays open stops at a signal, with nothing left behind.
TEST_F(StandardInputTest, ASignalStopsTheWaitForTheStandardInput) {
    UseExampleScenario();
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {"pipe"}, m_folder).status, 0);
    // The program holds the pipe's writing end itself (3<>), so no end of input ever comes.
    const Outcome outcome =
        Shell({"--headless", "--leader", "-"}, "3<>pipe < pipe", [&] { return !PrivateFolders().empty(); }, SIGINT);
    EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
    EXPECT_NE(outcome.err.find("stopped while reading the standard input"), std::string::npos) << outcome.err;
    EXPECT_TRUE(PrivateFolders().empty());
}

// The window watches its machine files for changes; one that came through the standard input has no file, and
// the window says so once.
TEST_F(StandardInputTest, TheWindowSaysOnceThatAPipedMachineIsNotWatched) {
    UseExampleScenario();
    const Outcome outcome = Shell({"--seed", "2", "--leader", "-"}, "< SquadLeader.stm",
                                  [&] { return ReadFile(m_folder / ".stderr").find("no file to watch") != std::string::npos; });
    EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
    const std::string line =
        "trellwick: the leader's state machine came from the standard input: there is no file to watch for changes";
    const std::size_t first = outcome.err.find(line);
    ASSERT_NE(first, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(line, first + 1), std::string::npos) << outcome.err;
}

}  // namespace
