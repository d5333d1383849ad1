// The program given careless or hostile files and signals: outputs that are inputs, inputs that are not
// files, names that are not UTF-8, a second run writing the same output, Ctrl+C and termination mid-run.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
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

TEST_F(RunTest, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
    UseExampleScenario();
    fs::create_directories(m_folder / "sub");
    fs::create_symlink("demo.wpn", m_folder / "link.wpn");
    fs::create_hard_link(m_folder / "demo.wpn", m_folder / "hard.wpn");
    const std::string network = ReadFile(m_folder / "demo.wpn");
    const std::string member = ReadFile(m_folder / "SquadMember.stm");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> named;  // both files appear in the message
    };
    const Case cases[] = {
        {{"--trace", "demo.wpn", "demo.wpn"}, {"'demo.wpn'", "network file"}},
        {{"--snapshot", "sub/../shot.png", "demo.wpn"}, {"'sub/../shot.png'", "'demo.wpn'"}},
        {{"--trace", "link.wpn", "demo.wpn"}, {"'link.wpn'", "'demo.wpn'"}},
        {{"--trace", "hard.wpn", "demo.wpn"}, {"'hard.wpn'", "'demo.wpn'"}},
        {{"--trace", "hard.wpn"}, {"'hard.wpn'", "network file"}},  // the demonstration's own network
        {{"--trace", "SquadMember.stm"}, {"'SquadMember.stm'", "state-machine file"}},
        {{"--trace", "x.png", "--snapshot", "./x.png"}, {"'x.png'", "'./x.png'"}},
        {{"--trace", "new.csv", "--save-run", "sub/../new.csv"}, {"'new.csv'", "'sub/../new.csv'"}},
        {{"--snapshot", "p.png", "--save-run", "link2.run"}, {"'p.png'", "'link2.run'"}},
    };
    fs::create_symlink("p.png", m_folder / "link2.run");  // a link to an output that does not exist yet
    fs::create_symlink("demo.wpn", m_folder / "shot.png");
    for (const Case& test : cases) {
        std::vector<std::string> arguments{"--headless", "--ticks", "5"};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const Outcome outcome = Trellwick(arguments);
        EXPECT_EQ(outcome.status, 2) << test.arguments[1] << ": " << outcome.err;
        for (const std::string& name : test.named) {
            EXPECT_TRUE(Contains(outcome.err, name)) << name << " in: " << outcome.err;
        }
        EXPECT_EQ(ReadFile(m_folder / "demo.wpn"), network);
        EXPECT_EQ(ReadFile(m_folder / "SquadMember.stm"), member);
        for (const char* output : {"x.png", "new.csv", "p.png"}) {
            EXPECT_FALSE(fs::exists(m_folder / output)) << output << " after " << test.arguments[1];
        }
    }
}

TEST_F(RunTest, InputsThatAreNotFilesAreRefusedAtOnceNamingThePath) {
    UseExampleScenario();
    ASSERT_EQ(::mkfifo((m_folder / "fifo.wpn").c_str(), 0644), 0);
    fs::create_directories(m_folder / "folder.wpn");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (m_folder / "socket.wpn").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"fifo.wpn", "a FIFO"},
        {"/dev/zero", "a device"},
        {"folder.wpn", "a folder"},
        {socketPath, "a socket"},
    };
    for (const auto& [path, kind] : cases) {
        const Outcome outcome =
            RunProgram(kProgram, {"--headless", "--ticks", "5", path}, m_folder, std::chrono::seconds(30));
        EXPECT_EQ(outcome.status, 2) << path << ": " << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, "'" + path + "'")) << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, kind) || Contains(outcome.err, "folder")) << outcome.err;
    }
    ::close(listener);

    // A state-machine file that is a FIFO or a device fails to load as an unreadable one does, at once.
    for (const char* kind : {"fifo", "device"}) {
        fs::remove(m_folder / "SquadMember.stm");
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo((m_folder / "SquadMember.stm").c_str(), 0644), 0);
        } else {
            fs::create_symlink("/dev/zero", m_folder / "SquadMember.stm");
        }
        const Outcome outcome =
            RunProgram(kProgram, {"--headless", "--ticks", "5"}, m_folder, std::chrono::seconds(30));
        EXPECT_EQ(outcome.status, 4) << kind << ": " << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, "Unable to Load SquadMember state machine.")) << outcome.err;
    }
}

TEST_F(RunTest, OutputsThatAreDevicesOrLockedByAnotherRunAreRefused) {
    UseExampleScenario();
    // A trace may go to a stream; a snapshot, renamed into place when done, may not replace a device.
    const Outcome toNull = Trellwick({"--headless", "--ticks", "5", "--trace", "/dev/null"});
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    const Outcome device = Trellwick({"--headless", "--ticks", "5", "--snapshot", "/dev/null"});
    EXPECT_EQ(device.status, 2) << device.err;
    EXPECT_TRUE(Contains(device.err, "'/dev/null'")) << device.err;

    // A long run writes all three outputs; a second run naming any of them, by its name or by a link, is
    // refused while the first goes on, and the first finishes undisturbed.
    WriteFile(m_folder / "busy.csv", "kept until the first run is done");
    fs::create_symlink("busy.png", m_folder / "alias.png");
    std::atomic<bool> secondDone{false};
    Outcome first;
    std::thread firstRun([&] {
        first = RunProgram(kProgram,
                           {"--headless", "--ticks", "10000000", "--trace", "busy.csv", "--snapshot",
                            "busy.png", "--save-run", "busy.trun"},
                           m_folder, std::chrono::seconds(120), [&] { return secondDone.load(); });
    });
    // Under way once its trace has rows: they go to a new file beside busy.csv, which is replaced only when
    // the trace is whole.
    const auto traceRows = [this] {
        std::size_t rows = 0;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".busy.csv.", 0) == 0 && name != ".busy.csv.lock") {
                rows = std::max(rows, Lines(ReadFile(entry.path())).size());
            }
        }
        return rows;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (traceRows() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ReadFile(m_folder / "busy.csv"), "kept until the first run is done");
    const std::pair<const char*, const char*> seconds[] = {{"--trace", "busy.csv"},
                                                           {"--snapshot", "busy.png"},
                                                           {"--snapshot", "alias.png"},
                                                           {"--save-run", "busy.trun"}};
    for (const auto& [option, file] : seconds) {
        const fs::path scratch = m_folder / "second";
        fs::create_directories(scratch);
        const Outcome second =
            RunProgram(kProgram, {"--headless", "--ticks", "5", option, (m_folder / file).string()}, scratch);
        EXPECT_EQ(second.status, 2) << option << ": " << second.err;
        EXPECT_TRUE(Contains(second.err, std::string(file) + "' is being written by another run"))
            << second.err;
    }
    secondDone = true;
    firstRun.join();
    EXPECT_EQ(first.status, 128 + SIGTERM) << first.err;
    ExpectWholeTrace(ReadFile(m_folder / "busy.csv"));
    EXPECT_GT(fs::file_size(m_folder / "busy.png"), 0u);
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

TEST_F(RunTest, FileNamesThatAreNotUtf8KeepTheirBytes) {
    UseExampleScenario();
    const std::string network = "net\xff\xfe.wpn";
    const std::string trace = "trace\xff.csv";
    const std::string snapshot = "shot\xc3(.png";
    fs::copy_file(m_folder / "demo.wpn", m_folder / network);
    const Outcome outcome = Trellwick(
        {"--headless", "--ticks", "40", "--seed", "3", "--trace", trace, "--snapshot", snapshot, network});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(m_folder / trace).rfind("tick,time,", 0), 0u);
    EXPECT_GT(fs::file_size(m_folder / snapshot), 0u);
    // The same run on the same network under a plain name: the odd name was opened, not the demonstration.
    const Outcome plain =
        Trellwick({"--headless", "--ticks", "40", "--seed", "3", "--trace", "plain.csv", "demo.wpn"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ReadFile(m_folder / trace), ReadFile(m_folder / "plain.csv"));
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

TEST_F(RunTest, InterruptOrTerminationMidRunEndsAtATickWithTheOutputsComplete) {
    UseExampleScenario();
    for (const int signal : {SIGINT, SIGTERM}) {
        const fs::path trace = m_folder / "stopped.csv";
        const fs::path snapshot = m_folder / "stopped.png";
        fs::remove(trace);
        fs::remove(snapshot);
        // Stopped once the trace shows the run under way; ten million ticks would take far longer.
        const Outcome outcome = RunProgram(
            kProgram,
            {"--headless", "--ticks", "10000000", "--trace", "stopped.csv", "--snapshot", "stopped.png",
             "--save-run", "stopped.run"},
            m_folder, std::chrono::seconds(120),
            [&] {
                std::error_code error;
                return fs::file_size(trace, error) > 200000 && !error;
            },
            signal);
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, "stopped after")) << outcome.err;
        ExpectWholeTrace(ReadFile(trace));
        EXPECT_GT(fs::file_size(snapshot), 0u);
        // The signal cut no tick short: the saved run replays to the same trace.
        const Outcome replay =
            Trellwick({"--headless", "--replay", "stopped.run", "--trace", "replayed.csv"});
        EXPECT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(ReadFile(m_folder / "replayed.csv"), ReadFile(trace));
    }
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

// The member machine of the example scenario with `code` put into the script block that starts with
// `header` ("Python Arrived AtGoal"), after its line `anchor`; the block's byte count grows with it.
void InsertIntoMemberScript(const fs::path& folder, const std::string& header, const std::string& anchor,
                            const std::string& code) {
    std::string text = ReadFile(folder / "SquadMember.stm");
    const std::size_t line = text.find(header + ' ');
    ASSERT_NE(line, std::string::npos) << header;
    const std::size_t number = line + header.size() + 1;
    const std::size_t end = text.find('\n', number);
    const std::size_t count = std::stoul(text.substr(number, end - number));
    text.replace(number, end - number, std::to_string(count + code.size()));
    const std::size_t at = text.find(anchor + '\n', end);
    ASSERT_NE(at, std::string::npos) << anchor;
    text.insert(at + anchor.size() + 1, code);
    WriteFile(folder / "SquadMember.stm", text);
}

const std::string kAtGoal = "Python Arrived AtGoal";
const std::string kShouldTransition = "    def should_transition(self):";

// Code for the members' test of having arrived: on its twelfth call, a few ticks into the run, it makes the
// file `ready`, then does `then`.
std::string OnTheTwelfthTest(const std::string& then) {
    return "        global calls\n"
           "        calls = globals().get('calls', 0) + 1\n"
           "        if calls == 12:\n"
           "            open('ready', 'w').close()\n"
           "            " +
           then + "\n";
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

struct StuckScript {
    const char* where;
    std::string header;  // the script block
    std::string anchor;  // the line the code goes after
    std::string code;
    int signal;
    bool ticked;  // whether the run had begun its ticks
};

void PrintTo(const StuckScript& row, std::ostream* out) {
    *out << row.where;
}

class StuckScriptTest : public RunTest, public testing::WithParamInterface<StuckScript> {};

// Without a time limit only the signal ends the script: it is interrupted inside the interpreter, also
// asleep in a system call, reported as the script's error, and the run ends with every output whole.
TEST_P(StuckScriptTest, TheFirstSignalInterruptsItAndTheRunEndsWithTheOutputsComplete) {
    const StuckScript& row = GetParam();
    UseExampleScenario();
    InsertIntoMemberScript(m_folder, row.header, row.anchor, row.code);
    const Outcome outcome = RunProgram(
        kProgram,
        {"--headless", "--ticks", "100000", "--script-timeout", "0", "--trace", "t.csv", "--snapshot",
         "s.png", "--save-run", "r.run"},
        m_folder, std::chrono::seconds(180), [this] { return Exists(m_folder / "ready"); }, row.signal);
    EXPECT_EQ(outcome.status, 128 + row.signal) << outcome.err;
    EXPECT_TRUE(
        Contains(outcome.err, std::string("interrupted by ") + (row.signal == SIGINT ? "SIGINT" : "SIGTERM")))
        << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "stopped after")) << outcome.err;
    ExpectWholeTrace(ReadFile(m_folder / "t.csv"));
    if (row.ticked) {
        EXPECT_GE(Lines(ReadFile(m_folder / "t.csv")).size(), 1u + 3u * 4u);
        EXPECT_GT(fs::file_size(m_folder / "s.png"), 0u);
        EXPECT_GT(fs::file_size(m_folder / "r.run"), 0u);
    }
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StuckScriptTest,
    testing::Values(StuckScript{"LoopingTransition", kAtGoal, kShouldTransition,
                                OnTheTwelfthTest("while True: pass"), SIGINT, true},
                    StuckScript{"TransitionAsleep", kAtGoal, kShouldTransition,
                                OnTheTwelfthTest("__import__('time').sleep(600)"), SIGTERM, true},
                    StuckScript{"ModuleCodeLoopingAsItsFileLoads", "Python ShowWaiting", "import Vantrel",
                                "open('ready', 'w').close()\nwhile True: pass\n", SIGINT, false}),
    [](const testing::TestParamInfo<StuckScript>& row) { return std::string(row.param.where); });

// A script inside one long native call (here a sum the interpreter computes in C) does not return to the
// interpreter, so the first signal cannot end it (nor can it when the script catches the interruption and
// starts over): the second ends the program at once. The ticks traced
// before it reach the file whole, and the run's lock files go.
TEST_F(RunTest, ASecondSignalEndsTheProgramAtOnceWithTheTraceSoFar) {
    for (const int signal : {SIGINT, SIGTERM}) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        UseExampleScenario();
        // Even an interruption that comes before the sum has begun only starts it over.
        InsertIntoMemberScript(m_folder, kAtGoal, kShouldTransition,
                               "        global calls\n"
                               "        calls = globals().get('calls', 0) + 1\n"
                               "        while calls == 12:\n"
                               "            try:\n"
                               "                open('ready', 'w').close()\n"
                               "                sum(range(10 ** 15))\n"
                               "            except KeyboardInterrupt:\n"
                               "                pass\n");
        // The second signal once the program has said it heard the first.
        int sent = 0;
        const Outcome outcome = RunProgram(
            kProgram,
            {"--headless", "--ticks", "100000", "--script-timeout", "0", "--trace", "t.csv", "--snapshot",
             "s.png"},
            m_folder, std::chrono::seconds(180),
            [&] {
                const bool ready = sent == 0 ? Exists(m_folder / "ready")
                                             : Contains(ReadFile(m_folder / ".stderr"), "another one ends");
                sent += ready;
                return ready;
            },
            signal, 2);
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, "stopped at once by a second")) << outcome.err;
        const std::string trace = ReadFile(m_folder / "t.csv");
        ExpectWholeTrace(trace);
        EXPECT_GE(Lines(trace).size(), 1u + 3u * 4u);
        EXPECT_FALSE(Exists(m_folder / "s.png"));
        EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
    }
}

// A signal while the run waits for a diagram's layout: the run ends once the layout has given up (its time
// limit), with the outputs complete, or at once on a second signal. The layout program here takes the request
// and never answers.
// A tick waiting for a layout that never comes: the signal ends the wait at once (the program does not sit
// out the layout's time limit), and the run ends at that tick with its outputs complete. (A second signal
// ends any run at once: ASecondSignalEndsTheProgramAtOnceWithTheTraceSoFar.)
TEST_F(RunTest, ASignalDuringALayoutEndsItsWaitAndTheRun) {
    UseExampleScenario();
    WriteFile(m_folder / "stall.sh", "#!/bin/sh\nhead -c 1 > /dev/null\ntouch ready\nexec sleep 600\n");
    fs::permissions(m_folder / "stall.sh", fs::perms::owner_all);
    ::setenv("TRELLWICK_LAYOUT_HELPER", (m_folder / "stall.sh").c_str(), 1);
    const fs::path trace = m_folder / "t.csv";
    const Outcome outcome = RunProgram(
        kProgram, {"--headless", "--ticks", "100000", "--trace", "t.csv", "--snapshot", "s.png"}, m_folder,
        std::chrono::seconds(180),
        // Once the layout program has the request and the start-up is over (the trace has its header): the
        // ticks wait for that layout.
        [&] { return Exists(m_folder / "ready") && Lines(ReadFile(trace)).size() >= 1; }, SIGTERM, 1);
    ::unsetenv("TRELLWICK_LAYOUT_HELPER");
    EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
    // The signal may come just before the first tick begins to wait for the layout, or during the wait; a
    // wait there was ends at once, interrupted, never at the layout's time limit (the helper would stall for
    // ten minutes).
    EXPECT_FALSE(Contains(outcome.err, "took longer")) << outcome.err;
    if (Contains(outcome.err, "The diagram could not be laid out")) {
        EXPECT_TRUE(Contains(outcome.err, "The diagram could not be laid out: the layout was interrupted"))
            << outcome.err;
    }
    EXPECT_TRUE(Contains(outcome.err, "stopped after")) << outcome.err;
    ExpectWholeTrace(ReadFile(trace));
    EXPECT_TRUE(Exists(m_folder / "s.png"));
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

// Ctrl+C in the terminal or a termination request closes the window as File / Exit does: the trace is whole
// and the saved run replays to the same trace, also when the signal comes while a script loops.
TEST_F(RunTest, ASignalClosesTheWindowWithTheOutputsComplete) {
    const struct {
        const char* then;  // what the members' test of having arrived does on its twelfth call; null: nothing
        int signal;
    } cases[] = {{nullptr, SIGINT}, {"while True: pass", SIGTERM}};
    for (const auto& c : cases) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        UseExampleScenario();
        const bool looping = c.then != nullptr;
        if (looping) {
            InsertIntoMemberScript(m_folder, kAtGoal, kShouldTransition, OnTheTwelfthTest(c.then));
        }
        const fs::path trace = m_folder / "w.csv";
        const Outcome outcome = RunProgram(
            kProgram, {"--seed", "5", "--script-timeout", "0", "--trace", "w.csv", "--save-run", "w.run"},
            m_folder, std::chrono::seconds(180),
            [&] {
                return looping ? Exists(m_folder / "ready") : Lines(ReadFile(trace)).size() >= 1 + 30 * 4;
            },
            c.signal);
        EXPECT_EQ(outcome.status, 128 + c.signal) << outcome.err;
        ExpectWholeTrace(ReadFile(trace));
        if (looping) {
            // The window shows the script's error itself; the run ended at the tick of the loop.
            EXPECT_GE(Lines(ReadFile(trace)).size(), 1u + 3u * 4u);
            EXPECT_GT(fs::file_size(m_folder / "w.run"), 0u);
        } else {
            const Outcome replay = Trellwick({"--headless", "--replay", "w.run", "--trace", "replayed.csv"});
            EXPECT_EQ(replay.status, 0) << replay.err;
            EXPECT_EQ(ReadFile(m_folder / "replayed.csv"), ReadFile(trace));
        }
        EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
    }
}

}  // namespace
