// Signals beyond Ctrl+C and SIGTERM, a crash inside native code a script called, a trace whose reader goes
// away, and outputs named like the files a lock would use.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// What a run may leave in its folder besides its outputs: nothing whose name starts with '.' (temporary
// files, lock files), and no core file of a signal's default.
std::vector<std::string> LeftOvers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if ((name[0] == '.' && name != ".stdout" && name != ".stderr") || name.rfind("core", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Whole rows of whole ticks, four entities each; the number of ticks.
std::size_t WholeTicks(const std::string& trace) {
    EXPECT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    const std::vector<std::string> lines = Lines(trace);
    EXPECT_GE(lines.size(), 1u);
    EXPECT_EQ((lines.size() - 1) % 4, 0u) << lines.size();
    EXPECT_EQ(Fields(lines.back()).size(), 14u) << lines.back();
    return lines.size() < 1 ? 0 : (lines.size() - 1) / 4;
}

std::size_t FileSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

// The member machine of the example scenario whose test of having arrived runs `code` on its `call`-th call.
void PutIntoTheMembersTest(const fs::path& folder, int call, const std::string& code) {
    const std::string inserted =
        "        global calls\n"
        "        calls = globals().get('calls', 0) + 1\n"
        "        if calls == " +
        std::to_string(call) + ":\n            " + code + "\n";
    std::string text = ReadFile(folder / "SquadMember.stm");
    const std::string header = "Python Arrived AtGoal ";
    const std::size_t number = text.find(header) + header.size();
    const std::size_t end = text.find('\n', number);
    text.replace(number, end - number,
                 std::to_string(std::stoul(text.substr(number, end - number)) + inserted.size()));
    const std::string anchor = "    def should_transition(self):\n";
    const std::size_t at = text.find(anchor, end);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + anchor.size(), inserted);
    WriteFile(folder / "SquadMember.stm", text);
}

const char* const kCrash = "__import__('ctypes').string_at(0)";

// A signal's default with no core file left in the test's folder, for the length of a test.
class NoCoreFiles {
public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &m_before);
        const rlimit none{0, m_before.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &m_before); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit m_before{};
};

struct StopCase {
    const char* name;
    int signal;
    bool window;
};

void PrintTo(const StopCase& row, std::ostream* out) {
    *out << row.name;
}

class StopSignalTest : public RunTest, public testing::WithParamInterface<StopCase> {};

// A closed terminal (SIGHUP) and the signals whose default would end the program without a word end the run
// as SIGTERM does: at a tick, with every output whole, and the saved run replays to the same trace.
TEST_P(StopSignalTest, EndsTheRunAtATickWithTheOutputsComplete) {
    const StopCase& row = GetParam();
    UseExampleScenario();
    std::vector<std::string> arguments = {"--seed",     "3",     "--trace",    "t.csv",
                                          "--snapshot", "s.png", "--save-run", "r.trun"};
    if (!row.window) {
        arguments.insert(arguments.end(), {"--headless", "--ticks", "10000000"});
    }
    const Outcome outcome = RunProgram(
        kProgram, arguments, m_folder, std::chrono::seconds(120),
        [&] { return FileSize(m_folder / "t.csv") > (row.window ? 4000u : 200000u); }, row.signal);
    EXPECT_EQ(outcome.status, 128 + row.signal) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, std::string("SIG") + sigabbrev_np(row.signal) + ": stopping"))
        << outcome.err;
    WholeTicks(ReadFile(m_folder / "t.csv"));
    EXPECT_GT(FileSize(m_folder / "s.png"), 0u);
    const Outcome replay = Trellwick({"--headless", "--replay", "r.trun", "--trace", "replayed.csv"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(ReadFile(m_folder / "replayed.csv"), ReadFile(m_folder / "t.csv"));
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         testing::Values(StopCase{"Hangup", SIGHUP, false}, StopCase{"User1", SIGUSR1, false},
                                         StopCase{"User2", SIGUSR2, false}, StopCase{"Alarm", SIGALRM, false},
                                         StopCase{"HangupInTheWindow", SIGHUP, true}),
                         [](const testing::TestParamInfo<StopCase>& row) {
                             return std::string(row.param.name);
                         });

// A signal ignored when the program starts (nohup's SIGHUP) stays ignored: the run goes to its last tick.
TEST_F(RunTest, ASignalIgnoredFromTheStartStaysIgnored) {
    UseExampleScenario();
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &before);
    const Outcome outcome = RunProgram(
        kProgram, {"--headless", "--ticks", "3000", "--trace", "t.csv"}, m_folder, std::chrono::seconds(120),
        [&] { return FileSize(m_folder / "t.csv") > 1000; }, SIGHUP);
    ::sigaction(SIGHUP, &before, nullptr);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(WholeTicks(ReadFile(m_folder / "t.csv")), 3000u);
}

// The program cannot go on after a fault in native code a script called, nor is it asked to after SIGQUIT:
// the trace still holds every tick the run finished, exactly as a run that did not crash wrote them, the
// signal ends the program as it would have, and no lock or temporary file is left.
TEST_F(RunTest, AFaultOrSigquitLeavesTheTraceOfEveryWholeTickAndNoLocks) {
    const NoCoreFiles noCores;
    const std::vector<std::string> outputs = {"--trace", "t.csv",      "--snapshot",
                                              "s.png",   "--save-run", "r.trun"};
    const auto with = [&outputs](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), outputs.begin(), outputs.end());
        return arguments;
    };

    // Crashing on the 600th test of a member, some hundred ticks in: before the trace's first block is full.
    UseExampleScenario();
    PutIntoTheMembersTest(m_folder, 600, kCrash);
    const Outcome crashed = Trellwick(with({"--headless", "--seed", "3", "--ticks", "100000"}));
    EXPECT_NE(crashed.status, 0);
    EXPECT_TRUE(Contains(crashed.err, "ended by SIGSEGV")) << crashed.err;
    const std::string trace = ReadFile(m_folder / "t.csv");
    const std::size_t ticks = WholeTicks(trace);
    EXPECT_FALSE(Exists(m_folder / "s.png"));
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
    // The same run without the crash reaches that call in the tick after the last one traced, and its trace
    // up to there is the crashed run's.
    fs::remove(m_folder / "SquadMember.stm");
    fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "SquadMember.stm");
    PutIntoTheMembersTest(m_folder, 600, "open('reached', 'w').close()");
    const Outcome whole =
        Trellwick(with({"--headless", "--seed", "3", "--ticks", std::to_string(ticks + 1)}));
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(Exists(m_folder / "reached"));
    const std::string full = ReadFile(m_folder / "t.csv");
    EXPECT_EQ(full.substr(0, trace.size()), trace);
    EXPECT_EQ(Lines(full).size(), Lines(trace).size() + 4);

    // The window writes its trace about once a second; a crash a few ticks in still leaves every tick.
    fs::remove(m_folder / "SquadMember.stm");
    fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "SquadMember.stm");
    PutIntoTheMembersTest(m_folder, 12, kCrash);
    const Outcome window = Trellwick(with({}));
    EXPECT_NE(window.status, 0);
    EXPECT_TRUE(Contains(window.err, "ended by SIGSEGV")) << window.err;
    EXPECT_GE(WholeTicks(ReadFile(m_folder / "t.csv")), 3u);
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});

    // SIGQUIT in the middle of the ticks, with its default (a core file where one is asked for). A new trace
    // is written in place as the run goes, which is what the wait below watches; one that replaces a file
    // would grow beside it until the end.
    fs::remove(m_folder / "SquadMember.stm");
    fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "SquadMember.stm");
    fs::remove(m_folder / "t.csv");
    const Outcome quit = RunProgram(
        kProgram, with({"--headless", "--ticks", "10000000"}), m_folder, std::chrono::seconds(120),
        [&] { return FileSize(m_folder / "t.csv") > 200000; }, SIGQUIT);
    EXPECT_EQ(quit.status, 128 + SIGQUIT) << quit.err;
    EXPECT_TRUE(Contains(quit.err, "ended by SIGQUIT")) << quit.err;
    WholeTicks(ReadFile(m_folder / "t.csv"));
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
    // Nothing of the ended runs holds the outputs any more.
    const Outcome next = Trellwick(with({"--headless", "--ticks", "5"}));
    EXPECT_EQ(next.status, 0) << next.err;
}

// `--trace /dev/stdout | head -1`: once the reader is gone the run stops, says so once, and writes its other
// outputs; the saved run replays.
TEST_F(RunTest, ATraceWhoseReaderIsGoneStopsTheRunWithTheOtherOutputsComplete) {
    UseExampleScenario();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const fs::path errFile = m_folder / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(m_folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl(kProgram.c_str(), kProgram.c_str(), "--headless", "--ticks", "10000000", "--trace",
                "/dev/stdout", "--snapshot", "s.png", "--save-run", "r.trun", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // What head -1 does: the first line, then away.
    std::string first;
    for (char c = 0; c != '\n' && ::read(pipeEnds[0], &c, 1) == 1;) {
        first += c;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string err = ReadFile(errFile);
    EXPECT_EQ(first.rfind("tick,time,", 0), 0u) << first;
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE) << err;
    EXPECT_TRUE(Contains(err, "nobody reads the trace '/dev/stdout' any more")) << err;
    EXPECT_TRUE(Contains(err, "stopped after")) << err;
    EXPECT_GT(FileSize(m_folder / "s.png"), 0u);
    const Outcome replay = Trellwick({"--headless", "--replay", "r.trun"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

// The output locks are no files: an output named as a lock file beside another output would be is the
// user's file, written and kept.
TEST_F(RunTest, AnOutputNamedLikeALockFileIsKept) {
    UseExampleScenario();
    const Outcome outcome =
        Trellwick({"--headless", "--ticks", "20", "--trace", ".s.png.lock", "--snapshot", "s.png"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(WholeTicks(ReadFile(m_folder / ".s.png.lock")), 20u);
    EXPECT_GT(FileSize(m_folder / "s.png"), 0u);
}

}  // namespace
