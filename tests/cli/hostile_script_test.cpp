// Scripts that try to end, copy or deafen the program that runs them.
#include "tests/cli/run_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace cli_run {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The member machine of the example scenario with `code` put into the script block that starts with
// `header`, after its line `anchor` (right after the block's length token when empty); the block's byte
// count grows with it.
void PutIntoMemberScript(const fs::path& folder, const std::string& header, const std::string& anchor,
                         const std::string& code) {
    std::string text = ReadFile(folder / "SquadMember.stm");
    const std::size_t number = text.find(header + ' ');
    ASSERT_NE(number, std::string::npos) << header;
    const std::size_t begin = number + header.size() + 1;
    const std::size_t end = text.find('\n', begin);
    const std::size_t count = std::stoul(text.substr(begin, end - begin));
    text.replace(begin, end - begin, std::to_string(count + code.size()));
    std::size_t at = text.find('\n', begin) + 1;
    if (!anchor.empty()) {
        at = text.find(anchor, begin);
        ASSERT_NE(at, std::string::npos) << anchor;
        at += anchor.size();
    }
    text.insert(at, code);
    WriteFile(folder / "SquadMember.stm", text);
}

// The members' test of having arrived (the example scenario's AtGoal) with `code` at the start of its
// should_transition.
void PutIntoTheMembersTest(const fs::path& folder, const std::string& code) {
    PutIntoMemberScript(folder, "Python Arrived AtGoal", "    def should_transition(self):\n", code);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The trace of a run that ended early: whole rows of whole ticks, four entities each, written once.
void ExpectWholeTraceWrittenOnce(const std::string& trace) {
    ExpectWholeTrace(trace);
    EXPECT_EQ(trace.find("\ntick,time,"), std::string::npos) << "more than one copy wrote the trace";
}

std::vector<std::string> HiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name != ".stdout" && name != ".stderr") {
            names.push_back(name);
        }
    }
    return names;
}

struct EndingScript {
    const char* what;
    const char* code;    // a line of should_transition
    const char* raised;  // what the report names; empty when the run goes on as if nothing happened
};

void PrintTo(const EndingScript& row, std::ostream* out) {
    *out << row.what;
}

class EndingScriptTest : public RunTest, public testing::WithParamInterface<EndingScript> {};

// A script that would end the process, or copy it, fails with a script error instead: the run ends as after
// any script error, with its trace, run file and no lock left; a thread's exit ends only that thread.
TEST_P(EndingScriptTest, TheProgramOutlivesItAndEndsItsRunAsAfterAScriptError) {
    const EndingScript& row = GetParam();
    UseExampleScenario();
    PutIntoTheMembersTest(m_folder, std::string("        ") + row.code + "\n");
    const Outcome outcome =
        Trellwick({"--headless", "--ticks", "40", "--trace", "t.csv", "--save-run", "r.trun"});
    const bool fails = row.raised[0] != '\0';
    EXPECT_EQ(outcome.status, fails ? 3 : 0) << outcome.err;
    if (fails) {
        EXPECT_TRUE(Contains(outcome.err, std::string("should_transition: RuntimeError: ") + row.raised))
            << outcome.err;
    }
    ExpectWholeTraceWrittenOnce(ReadFile(m_folder / "t.csv"));
    EXPECT_GT(fs::file_size(m_folder / "r.trun"), 0u);
    EXPECT_EQ(HiddenFiles(m_folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EndingScriptTest,
    testing::Values(EndingScript{"OsExit", "import os; os._exit(3)", "os._exit() is refused in scripts"},
                    EndingScript{"Abort", "import os; os.abort()", "os.abort() is refused in scripts"},
                    EndingScript{"KillItself", "import os; os.kill(os.getpid(), 9)",
                                 "os.kill() of the program itself is refused in scripts"},
                    EndingScript{"KillItsGroup", "import os; os.killpg(0, 15)",
                                 "os.killpg() of the program itself is refused in scripts"},
                    EndingScript{"RaiseSignal", "import signal; signal.raise_signal(11)",
                                 "signal.raise_signal() is refused in scripts"},
                    EndingScript{"Fork", "import os; os.fork()", "os.fork() is refused in scripts"},
                    EndingScript{
                        "ExitFromAThread",
                        "import threading, sys; t = threading.Thread(target=sys.exit, args=(3,)); t.start(); "
                        "t.join()",
                        ""}),
    [](const testing::TestParamInfo<EndingScript>& row) { return std::string(row.param.what); });

class DeafeningScriptTest : public RunTest, public testing::WithParamInterface<int> {};

// A script that takes over, ignores, resets and blocks the program's signals changes none of them, and is
// told so: the signal ends the run at a whole tick with every output, as it would without the script.
TEST_P(DeafeningScriptTest, TheSignalStillEndsTheRunWithItsOutputs) {
    const int signal = GetParam();
    UseExampleScenario();
    PutIntoTheMembersTest(
        m_folder,
        "        global calls\n"
        "        calls = globals().get('calls', 0) + 1\n"
        "        if calls == 12:\n"
        "            import signal\n"
        "            signal.signal(signal.SIGINT, lambda *a: None)\n"
        "            signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
        "            signal.signal(signal.SIGHUP, signal.SIG_DFL)\n"
        "            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})\n"
        "            open('ready', 'w').close()\n");
    const Outcome outcome = RunProgram(
        kProgram, {"--headless", "--ticks", "100000000", "--trace", "t.csv", "--save-run", "r.trun"},
        m_folder, std::chrono::seconds(120), [this] { return fs::exists(m_folder / "ready"); }, signal);
    EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
    // Told at the line of the file that holds the call.
    EXPECT_TRUE(
        Contains(outcome.err, "SquadMember.stm:50: RuntimeWarning: signal.signal(SIGINT, ...) is refused"))
        << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "blocking SIGTERM with signal.pthread_sigmask is refused"))
        << outcome.err;
    ExpectWholeTraceWrittenOnce(ReadFile(m_folder / "t.csv"));
    EXPECT_GT(fs::file_size(m_folder / "r.trun"), 0u);
    EXPECT_EQ(HiddenFiles(m_folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, DeafeningScriptTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& row) {
                             return std::string(row.param == SIGINT ? "Interrupt" : "Termination");
                         });

// A member file whose code never ends is run once, not once for every member that reads it, and its
// failure is told once: one traceback, one interruption.
TEST_F(RunTest, AMemberFileWhoseCodeLoopsRunsOnceAndIsReportedOnce) {
    UseExampleScenario();
    PutIntoMemberScript(m_folder, "Python ShowWaiting", "",
                        "open('runs', 'a').write('x')\nwhile True: pass\n");
    const Outcome outcome = Trellwick({"--headless", "--ticks", "5", "--script-timeout", "0.2"});
    EXPECT_EQ(outcome.status, 4) << outcome.err;
    EXPECT_EQ(ReadFile(m_folder / "runs"), "x");
    EXPECT_EQ(Count(outcome.err, "Traceback (most recent call last)"), 1u) << outcome.err;
    EXPECT_EQ(Count(outcome.err, "KeyboardInterrupt: still running after 0.2 s; interrupted"), 1u)
        << outcome.err;
    EXPECT_EQ(Count(outcome.err, "Unable to Load SquadMember state machine."), 1u) << outcome.err;
}

// Without a time limit, an exception whose text never comes holds the report; one Ctrl+C cuts it off, and the
// run ends with the report and every output.
TEST_F(RunTest, OneInterruptEndsAReportWhoseExceptionTextNeverComes) {
    UseExampleScenario();
    PutIntoTheMembersTest(m_folder,
                          "        global calls\n"
                          "        calls = globals().get('calls', 0) + 1\n"
                          "        if calls == 12:\n"
                          "            class Endless(Exception):\n"
                          "                def __str__(self):\n"
                          "                    open('ready', 'w').close()\n"
                          "                    while True: pass\n"
                          "            raise Endless()\n");
    const Outcome outcome = RunProgram(
        kProgram,
        {"--headless", "--ticks", "1000000", "--script-timeout", "0", "--trace", "t.csv", "--save-run",
         "r.trun"},
        m_folder, std::chrono::seconds(120), [this] { return fs::exists(m_folder / "ready"); }, SIGINT);
    EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "should_transition: Endless")) << outcome.err;
    ExpectWholeTraceWrittenOnce(ReadFile(m_folder / "t.csv"));
    EXPECT_GT(fs::file_size(m_folder / "r.trun"), 0u);
    EXPECT_EQ(HiddenFiles(m_folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace cli_run
