// Starts the built program as a user would and looks at what it leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

TEST_F(RunTest, HelpVersionAndBadArguments) {
    const Outcome help = Trellwick({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: trellwick", 0), 0u) << help.out;

    const Outcome version = Trellwick({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("trellwick 1.", 0), 0u) << version.out;

    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--frobnicate"}, "Unknown option"},
        {{"--headless", "--seed", "minus one"}, "--seed needs a whole number"},
        {{"--headless", "no-such-file.wpn"}, "no such file"},
        {{"--headless", "--trace", "no/such/folder/t.csv"}, "cannot write the trace"},
    };
    for (const auto& [arguments, message] : bad) {
        const Outcome outcome = Trellwick(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.front();
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(RunTest, DemonstrationRunsToTheEnd) {
    const Outcome outcome = Trellwick({"--headless", "--ticks", "200", "--seed", "5", "--trace", "t.csv"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(ReadFile(m_folder / "t.csv"));
    ASSERT_EQ(lines.size(), 1u + 200u * 4u);
    EXPECT_EQ(lines[0], "tick,time,entity,kind,x,y,z,speed,state,colour,waypoint,path_length,goal_x,goal_y");
    // The leader first, then the three members, every tick; the leader stays where it was put.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<std::string> fields = Fields(lines[1 + 199 * 4 + i]);
        ASSERT_EQ(fields.size(), 14u) << lines[1 + 199 * 4 + i];
        EXPECT_EQ(fields[0], "200");
        EXPECT_EQ(fields[1], "6.600");
        EXPECT_EQ(fields[2], std::to_string(i));
        EXPECT_EQ(fields[3], i == 0 ? "Squad Leader" : "Squad Member");
        if (i == 0) {
            EXPECT_EQ(fields[4] + " " + fields[5] + " " + fields[6], "34 10 0");
            EXPECT_EQ(fields[9], "#eb06d8");
        }
    }
}

// The rows that follow from the seed alone: the leader's (it stands still and its machine decides by Python's
// random generator and by the iteration order of a set of strings), and every entity's goal, which the
// leader's commands and the C generator pick.
std::string SeededColumns(const std::string& trace) {
    std::string kept;
    for (const std::string& line : Lines(trace)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() == 14 && fields[3] == "Squad Leader") {
            kept += line + "\n";
        } else if (fields.size() == 14) {
            kept += fields[0] + "," + fields[2] + "," + fields[12] + "," + fields[13] + "\n";
        } else {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST_F(RunTest, NetworkFileOfTheCommandLineReplacesTheDemonstration) {
    // The example network's points of interest lie at (3, 3) and (15, 13); after the file is opened the
    // leader sends the squad to one of them, as File / Open would.
    const Outcome outcome = Trellwick({"--headless", "--ticks", "1", "--seed", "2", "--trace", "t.csv",
                                       (kFixtures / "square.wpn").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(ReadFile(m_folder / "t.csv"));
    // The members head for the point the leader sent them to; the leader has no goal of its own.
    ASSERT_EQ(lines.size(), 1u + 4u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        const std::string goal = fields[12] + " " + fields[13];
        if (fields[3] == "Squad Leader") {
            EXPECT_EQ(goal, " ") << lines[i];
        } else {
            EXPECT_TRUE(goal == "3 3" || goal == "15 13") << lines[i];
        }
    }
}

TEST_F(RunTest, SameSeedRepeatsEveryDecision) {
    // Other working folders, output names of other lengths, the options in another order: none of that may
    // reach the simulation.
    const fs::path first = m_folder / "a";
    const fs::path second = m_folder / "a-much-longer-folder-name" / "below";
    for (const fs::path& folder : {first, second}) {
        fs::create_directories(folder);
        fs::copy_file(kFixtures / "square.wpn", folder / "demo.wpn");
        fs::copy_file(kFixtures / "RestlessLeader.stm", folder / "SquadLeader.stm");
        fs::copy_file(kFixtures / "SquadMember.stm", folder / "SquadMember.stm");
    }
    const Outcome one =
        RunProgram(kProgram, {"--headless", "--seed", "5", "--ticks", "1500", "--trace", "t.csv"}, first);
    const Outcome two = RunProgram(kProgram,
                                   {"--trace", (second / "a-rather-long-trace-name.csv").string(), "--seed=5",
                                    "--headless", "--ticks=1500", "--snapshot", "s.png"},
                                   second);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    const std::string a = SeededColumns(ReadFile(first / "t.csv"));
    const std::string b = SeededColumns(ReadFile(second / "a-rather-long-trace-name.csv"));
    EXPECT_EQ(Lines(a).size(), 1u + 1500u * 4u);
    EXPECT_TRUE(a == b) << "runs with the same seed decided differently";

    // And the seed matters: another one pauses the leader differently.
    const Outcome other =
        RunProgram(kProgram, {"--headless", "--seed", "6", "--ticks", "1500", "--trace", "o.csv"}, first);
    ASSERT_EQ(other.status, 0) << other.err;
    const std::string c = SeededColumns(ReadFile(first / "o.csv"));
    EXPECT_NE(c.substr(c.find('\n')), a.substr(a.find('\n')));
}

// Where the program's objects land on the heap changes with the working folder, the size of the environment
// and address-space randomisation; none of that may reach the trace.
TEST_F(RunTest, SameSeedGivesTheSameTraceByteForByte) {
    const std::vector<std::string> run = {"--headless", "--seed", "1234", "--ticks", "1500", "--trace"};
    std::vector<std::string> arguments = run;
    arguments.push_back("one.csv");
    const Outcome one = Trellwick(arguments);
    ASSERT_EQ(one.status, 0) << one.err;

    const fs::path elsewhere = m_folder / "a-much-longer-folder-name" / "below";
    fs::create_directories(elsewhere);
    arguments = run;
    arguments.push_back((m_folder / "two.csv").string());
    ::setenv("TRELLWICK_TEST_PADDING", std::string(5000, 'x').c_str(), 1);
    const Outcome two = RunProgram(kProgram, arguments, elsewhere);
    ::unsetenv("TRELLWICK_TEST_PADDING");
    ASSERT_EQ(two.status, 0) << two.err;

    const std::string textOne = ReadFile(m_folder / "one.csv");
    const std::string textTwo = ReadFile(m_folder / "two.csv");
    const std::vector<std::string> a = Lines(textOne), b = Lines(textTwo);
    EXPECT_EQ(a.size(), 1u + 1500u * 4u);
    const auto [inOne, inTwo] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_TRUE(textOne == textTwo) << "the traces part at line " << (inOne - a.begin() + 1) << ":\n"
                                    << (inOne != a.end() ? *inOne : "(end)") << "\n"
                                    << (inTwo != b.end() ? *inTwo : "(end)");
}

// The demonstration's seeded run is pinned: a change meant to keep behaviour as it is (a restructuring, a
// faster data structure) must leave every byte of it as it was. A change that means to alter the squad's
// behaviour updates the digest, and says why.
TEST_F(RunTest, TheSeededDemonstrationRunIsPinned) {
    const Outcome outcome =
        Trellwick({"--headless", "--seed", "42", "--ticks", "3000", "--trace", "demo.csv"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string text = ReadFile(m_folder / "demo.csv");
    EXPECT_EQ(Lines(text).size(), 1u + 3000u * 4u);
    const auto sha256 = [](const std::string& bytes) {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    };
    EXPECT_EQ(sha256(text), "7e6b2b1f725af47148b628463f59fb7a2b4c0db47ca75eee3168055a58882f4d");
    // The rows as they were before the header came first and the leader's goal columns were left empty: the
    // simulation itself is unchanged from the runs pinned before that.
    std::string rows;
    for (const std::string& line : Lines(text.substr(text.find('\n') + 1))) {
        std::vector<std::string> fields = Fields(line);
        if (fields.size() == 14 && fields[3] == "Squad Leader") {
            fields[12] = fields[13] = "0";
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            rows += (i == 0 ? "" : ",") + fields[i];
        }
        rows += '\n';
    }
    EXPECT_EQ(sha256(rows), "f3400c77fd349b4b1e75bd817050087a4b28e78a851e328516eba0fc51d5971c");
}

TEST_F(RunTest, SnapshotShowsTheSquad) {
    const Outcome outcome =
        Trellwick({"--headless", "--ticks", "60", "--seed", "9", "--snapshot", "shot.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const QImage image(QString::fromStdString((m_folder / "shot.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 1000);
    EXPECT_GE(image.height(), 700);
    // Member outlines are pure blue and the watched member is filled light grey; the picture is taken with
    // the watched member in the middle of the network pane, so the squad, walking together, is in it.
    std::map<QRgb, int> counts;
    int diagramRed = 0;  // the current state of the watched member's machine, in the pane below
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            ++counts[pixel];
            // Smoothed, the red outline and name blend into the white; mostly red counts.
            const bool red = qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) >= 128;
            diagramRed += red && x > 380 && y > 2 * image.height() / 3 ? 1 : 0;
        }
    }
    EXPECT_GT(counts[qRgb(0, 0, 255)], 100);
    EXPECT_GT(counts[qRgb(200, 200, 200)], 100);
    EXPECT_GT(diagramRed, 10);
}

TEST_F(RunTest, WindowTakesItsSnapshotAndTracesItsTicks) {
    // The window on the offscreen platform, as on a desktop: it runs until it is closed, so the test stops it
    // once the picture is there and the trace has had its first flush.
    const fs::path shot = m_folder / "window.png";
    const fs::path trace = m_folder / "window.csv";
    const Outcome outcome =
        RunProgram(kProgram, {"--seed", "11", "--snapshot", "window.png", "--trace", "window.csv"}, m_folder,
                   std::chrono::seconds(60),
                   [&] { return fs::exists(shot) && Lines(ReadFile(trace)).size() >= 1 + 30 * 4; });
    EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    const std::vector<std::string> lines = Lines(ReadFile(trace));
    ASSERT_GE(lines.size(), 1u + 30u * 4u);
    EXPECT_EQ(lines[0].rfind("tick,", 0), 0u);
    EXPECT_EQ(Fields(lines[1])[0], "1");
    EXPECT_EQ(Fields(lines[1 + 29 * 4 + 3])[0], "30");
    EXPECT_NE(ReadFile(m_folder / "window.csv-metadata.json").find("\"seed\": 11,"), std::string::npos);
}

TEST_F(RunTest, ScriptErrorDuringATickEndsWithStatusThree) {
    UseExampleScenario();
    WriteFile(m_folder / "SquadMember.stm",
              "<states>\nWalk\n</states>\n<state>\nWalk 0\n<iterate_action>\nPython Stumble 221\n"
              "class Stumble:\n"
              "    def __init__(self, state):\n"
              "        self.state = state\n"
              "\n"
              "    def execute(self):\n"
              "        self.state.value = self.state.value + 1\n"
              "        if self.state.value > 5:\n"
              "            raise RuntimeError('tripped')\n"
              "</state>\n");
    const Outcome outcome =
        Trellwick({"--headless", "--ticks", "100", "--trace", "t.csv", "--snapshot", "s.png"});
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("[Script Error!] Script Error!"), std::string::npos) << outcome.err;
    // The report names the class and line of the failing statement (line 1 is the line end after the length).
    EXPECT_NE(outcome.err.find("\nStumble: line 9 (execute)\n"), std::string::npos) << outcome.err;
    // The trace keeps the ticks up to the failing one, and the snapshot shows the moment it stopped.
    EXPECT_EQ(Lines(ReadFile(m_folder / "t.csv")).size(), 1u + 6u * 4u);
    EXPECT_TRUE(fs::exists(m_folder / "s.png"));
}

TEST_F(RunTest, FailedStateMachineLoadEndsWithStatusFour) {
    UseExampleScenario();
    WriteFile(m_folder / "SquadMember.stm",
              "<states>\nIdle\n</states>\n<state>\nIdle 0\n<bogus>\n</state>\n");
    const Outcome outcome = Trellwick({"--headless", "--ticks", "100"});
    EXPECT_EQ(outcome.status, 4) << outcome.err;
    EXPECT_NE(outcome.err.find("[Bummer.] Unable to Load SquadMember state machine."), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("[Script Error!] Script Error!"), std::string::npos) << outcome.err;
}

#ifdef TRELLWICK_LAYOUT_TEST_HELPER
// A ring of `states` states, each current for one tick.
std::string RingMachine(int states) {
    std::string text = "<states>\n";
    for (int i = 0; i < states; ++i) {
        text += "S" + std::to_string(i) + "\n";
    }
    text += "</states>\n";
    for (int i = 0; i < states; ++i) {
        text += "<state>\nS" + std::to_string(i) + " 0\n<iterate_action>\nAdd 1\n<trans>\n>= S" +
                std::to_string((i + 1) % states) + " 1\n<exit_action>\nMultiply 0\n</state>\n";
    }
    return text;
}

// A diagram that cannot be laid out, whether it is too large to try or its helper crashes over it, is said
// once on the error stream; the run itself goes on to its last tick and writes everything as usual.
TEST_F(RunTest, ADiagramThatCannotBeLaidOutIsReportedAndTheRunGoesOn) {
    const struct {
        std::string machine;
        const char* helper;  // null: the program's own
        const char* report;
    } cases[] = {{RingMachine(4001), nullptr, "The diagram could not be laid out: too large: 4001 states\n"},
                 {ReadFile(fs::path(TRELLWICK_TEST_DATA_DIR) / "app" / "crashing_layout.stm"),
                  TRELLWICK_LAYOUT_TEST_HELPER,
                  "The diagram could not be laid out: the layout program ended with signal 11\n"}};
    for (const auto& c : cases) {
        UseExampleScenario();
        WriteFile(m_folder / "SquadMember.stm", c.machine);
        if (c.helper != nullptr) {
            ::setenv("TRELLWICK_LAYOUT_HELPER", c.helper, 1);
        }
        const Outcome outcome =
            Trellwick({"--headless", "--ticks", "40", "--trace", "t.csv", "--snapshot", "s.png"});
        ::unsetenv("TRELLWICK_LAYOUT_HELPER");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, c.report);
        EXPECT_EQ(Lines(ReadFile(m_folder / "t.csv")).size(), 1u + 40u * 4u);
        EXPECT_TRUE(fs::exists(m_folder / "s.png"));
        for (const char* file : {"demo.wpn", "SquadLeader.stm", "SquadMember.stm", "t.csv", "s.png"}) {
            fs::remove(m_folder / file);
        }
    }
}

// The diagram of a headless run is seen only in its picture: a run that takes none starts no layout helper,
// and one that takes a picture still shows the diagram in it.
TEST_F(RunTest, OnlyARunThatTakesAPictureStartsTheLayoutHelper) {
    const fs::path helper = m_folder / "marking-helper";
    WriteFile(helper, "#!/bin/sh\n: > \"" + (m_folder / "started").string() + "\"\nexec '" +
                          TRELLWICK_LAYOUT_TEST_HELPER + "' \"$@\"\n");
    fs::permissions(helper, fs::perms::owner_all);
    const struct {
        std::vector<std::string> outputs;
        bool started;
    } cases[] = {{{}, false}, {{"--trace", "t.csv"}, false}, {{"--snapshot", "s.png"}, true}};
    UseExampleScenario();
    for (const auto& c : cases) {
        fs::remove(m_folder / "started");
        std::vector<std::string> arguments = {"--headless", "--ticks", "40"};
        arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
        ::setenv("TRELLWICK_LAYOUT_HELPER", helper.c_str(), 1);
        const Outcome outcome = Trellwick(arguments);
        ::unsetenv("TRELLWICK_LAYOUT_HELPER");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(fs::exists(m_folder / "started"), c.started) << c.outputs.size();
    }
}
#endif

TEST_F(RunTest, DocumentedExamplesDriveTheSquad) {
    UseExampleScenario();
    const Outcome outcome = Trellwick({"--headless", "--ticks", "3000", "--seed", "3", "--trace", "t.csv"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    std::map<std::string, std::set<std::string>> states;  // kind -> states seen
    std::set<std::string> colours;
    std::size_t commands = 0;
    std::string previousLeaderState;
    for (const std::string& line : Lines(ReadFile(m_folder / "t.csv"))) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() != 14 || fields[0] == "tick") {
            continue;
        }
        states[fields[3]].insert(fields[8]);
        if (fields[3] == "Squad Member") {
            colours.insert(fields[9]);
        } else {
            commands += fields[8] == "Command" && previousLeaderState != "Command";
            previousLeaderState = fields[8];
        }
    }
    EXPECT_EQ(states["Squad Member"], (std::set<std::string>{"Waiting", "Walking", "Arrived"}));
    EXPECT_EQ(states["Squad Leader"], (std::set<std::string>{"Command", "Watch"}));
    EXPECT_GE(commands, 2u);
    // Light green while waiting, light red at the goal, and the waypoint colours of the file on the way.
    EXPECT_TRUE(colours.count("#96ff96"));
    EXPECT_TRUE(colours.count("#ff9696"));
    EXPECT_TRUE(colours.count("#ff0000") || colours.count("#00c800") || colours.count("#ff8c00"));
}

TEST_F(RunTest, PackageInstallsIntoAnEmptyPrefixAndFindsItsData) {
    if (::access("/usr/bin/dpkg-deb", X_OK) != 0) {
        GTEST_SKIP() << "no dpkg-deb on this machine";
    }
    const Outcome outcome = RunProgram(
        "/bin/bash", {std::string(TRELLWICK_SOURCE_DIR) + "/tools/check-package.sh", TRELLWICK_BINARY_DIR},
        m_folder, std::chrono::seconds(300));
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("check-package: ok"), std::string::npos) << outcome.out;
}

}  // namespace

namespace {

// The demonstration's leader, its command made to depend on the environment: a script the run file cannot
// carry along, so a replay under another environment goes otherwise.
std::string MoodyLeader() {
    std::string text = ReadFile(kData / "SquadLeader.stm");
    const std::string header = "Python SendSquadOn ";
    const std::size_t at = text.find(header);
    const std::size_t lineEnd = text.find('\n', at);
    const std::size_t length = std::stoul(text.substr(at + header.size(), lineEnd - at - header.size()));
    const std::string code =
        "\nimport os\n"
        "class SendSquadOn:\n"
        "    def __init__(self, state):\n"
        "        self.leader = state.entity()\n"
        "    def execute(self):\n"
        "        if os.environ.get('TRELLWICK_TEST_MOOD') != 'idle':\n"
        "            self.leader.send_squad_to_random_poi()\n";
    return text.substr(0, at) + header + std::to_string(code.size()) + code + text.substr(lineEnd + length);
}

TEST_F(RunTest, ASavedRunReplaysByteForByteWhereverItIsPlayed) {
    fs::copy_file(kFixtures / "square.wpn", m_folder / "square.wpn");
    // The network of the command line is opened after start-up: the journal's first entry.
    const Outcome recorded = Trellwick({"--headless", "--seed", "77", "--ticks", "2500", "--trace", "a.csv",
                                        "--save-run", "a.trun", "square.wpn"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // Played where other scenario files lie: the run's own bytes are what count.
    const fs::path elsewhere = m_folder / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(kFixtures / "square.wpn", elsewhere / "demo.wpn");
    fs::copy_file(kFixtures / "SquadLeader.stm", elsewhere / "SquadLeader.stm");
    fs::copy_file(kFixtures / "SquadMember.stm", elsewhere / "SquadMember.stm");
    const Outcome replayed =
        RunProgram(kProgram,
                   {"--headless", "--replay", (m_folder / "a.trun").string(), "--trace",
                    (m_folder / "b.csv").string(), "--save-run", (m_folder / "b.trun").string()},
                   elsewhere);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    const std::string a = ReadFile(m_folder / "a.csv");
    EXPECT_EQ(Lines(a).size(), 1u + 2500u * 4u);
    EXPECT_TRUE(a == ReadFile(m_folder / "b.csv")) << "the replay's trace differs";
    // The replay's metadata names the recorded run's seed and files, not the folder it was replayed in.
    std::string metadata = ReadFile(m_folder / "a.csv-metadata.json");
    metadata.replace(metadata.find("\"url\": \"a.csv\""), 14, "\"url\": \"b.csv\"");
    EXPECT_EQ(ReadFile(m_folder / "b.csv-metadata.json"), metadata);
    EXPECT_TRUE(ReadFile(m_folder / "a.trun") == ReadFile(m_folder / "b.trun")) << "the replay's run differs";
}

TEST_F(RunTest, ARunThatGoesOtherwiseOrADamagedRunFileIsRefused) {
    WriteFile(m_folder / "SquadLeader.stm", MoodyLeader());
    fs::copy_file(kData / "SquadMember.stm", m_folder / "SquadMember.stm");
    fs::copy_file(kData / "demo.wpn", m_folder / "demo.wpn");
    const Outcome recorded =
        Trellwick({"--headless", "--seed", "5", "--ticks", "1500", "--save-run", "run.trun"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const Outcome same = Trellwick({"--headless", "--replay", "run.trun"});
    EXPECT_EQ(same.status, 0) << same.err;

    ::setenv("TRELLWICK_TEST_MOOD", "idle", 1);
    const Outcome otherwise = Trellwick({"--headless", "--replay", "run.trun"});
    ::unsetenv("TRELLWICK_TEST_MOOD");
    EXPECT_EQ(otherwise.status, 5) << otherwise.err;
    EXPECT_NE(otherwise.err.find("run diverges at tick "), std::string::npos) << otherwise.err;

    const std::string bytes = ReadFile(m_folder / "run.trun");
    std::string newer = bytes;
    newer[8] = 2;
    WriteFile(m_folder / "cut.trun", bytes.substr(0, bytes.size() / 2));
    WriteFile(m_folder / "newer.trun", newer);
    WriteFile(m_folder / "foreign.trun", ReadFile(kData / "demo.wpn"));
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } refusals[] = {
        {{"--headless", "--replay", "cut.trun"}, "run file 'cut.trun': truncated: "},
        {{"--headless", "--replay", "newer.trun"}, "written by a newer Trellwick"},
        {{"--headless", "--replay", "foreign.trun"}, "not a Trellwick run file"},
        {{"--headless", "--replay", "missing.trun"}, "cannot read the run file 'missing.trun'"},
        {{"--headless", "--replay", "run.trun", "--seed", "3"}, "leave out --seed and --ticks"},
        {{"--headless", "--replay", "run.trun", "demo.wpn"}, "leave out the network file"},
        {{"--headless", "--save-run", ""}, "--save-run needs a file name"},
    };
    for (const auto& refusal : refusals) {
        const Outcome outcome = Trellwick(refusal.arguments);
        EXPECT_EQ(outcome.status, 2) << refusal.says << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(refusal.says), std::string::npos) << outcome.err;
    }
}

}  // namespace

// One mistake a scenario writer makes, written into the example member machine by replacing `was` with
// `now`; the run's exit status and the lines its report must hold.
struct BrokenScenario {
    const char* name;
    std::string was;
    std::string now;
    int status;
    std::vector<std::string> lines;
    // --check without running the scenario: 1 when it finds the mistake as an error, 0 when the mistake shows
    // only in a run (or is a warning); with `checkShowsLastLine` the last of `lines` is among its lines.
    int checkStatus = 0;
    bool checkShowsLastLine = false;
};

void PrintTo(const BrokenScenario& row, std::ostream* out) {
    *out << row.name;
}

// `text` padded with spaces to the length of `like`, so a script's byte count stays right.
std::string Padded(const std::string& text, const std::string& like) {
    return text + std::string(like.size() - std::min(like.size(), text.size()), ' ');
}

const std::string kGoalReached = "return self.source.entity().goal_reached()";
const std::string kOnWaiting = "self.state.entity().on_waiting_for_command()";

class BrokenScenarioTest : public RunTest, public testing::WithParamInterface<BrokenScenario> {};

TEST_P(BrokenScenarioTest, IsReportedOnceWithFileLineAndReason) {
    const BrokenScenario& row = GetParam();
    UseExampleScenario();
    std::string text = ReadFile(m_folder / "SquadMember.stm");
    const std::size_t at = text.find(row.was);
    ASSERT_NE(at, std::string::npos) << row.was;
    text.replace(at, row.was.size(), row.now);
    WriteFile(m_folder / "SquadMember.stm", text);

    const Outcome outcome = Trellwick({"--headless", "--ticks", "200", "--seed", "3"});
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.err);
    for (const std::string& line : row.lines) {
        // Each line once: three members load the file, and the failure is still one report.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\nin\n" << outcome.err;
    }
    if (row.status != 0) {
        // The fixed texts come first, the details after them.
        const auto caption = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("[Script Error!]", 0) == 0;
        });
        const auto details = std::find(lines.begin(), lines.end(), row.lines.back());
        EXPECT_LT(caption, details) << outcome.err;
    }
}

TEST_P(BrokenScenarioTest, CheckFindsWhatALoadFinds) {
    const BrokenScenario& row = GetParam();
    UseExampleScenario();
    std::string text = ReadFile(m_folder / "SquadMember.stm");
    text.replace(text.find(row.was), row.was.size(), row.now);
    WriteFile(m_folder / "SquadMember.stm", text);

    const Outcome outcome = Trellwick({"--check", "SquadMember.stm"});
    EXPECT_EQ(outcome.status, row.checkStatus) << outcome.out << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    if (row.checkShowsLastLine) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), row.lines.back()), 1) << outcome.out;
    }
    const bool errorLines = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("SquadMember.stm:", 0) == 0 && line.find(": error: ") != std::string::npos;
    });
    EXPECT_EQ(errorLines, row.checkStatus == 1) << outcome.out;
    // The summary closes the file's lines.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), row.checkStatus == 1 ? "SquadMember.stm: machine: not loaded"
                                                 : "SquadMember.stm: machine: 3 states, 3 transitions");
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, BrokenScenarioTest,
    testing::Values(
        BrokenScenario{
            "UnknownElementKind",
            "Add 0.033",
            "Add1 0.033",
            4,
            {"[Bummer.] Unable to Load SquadMember state machine.",
             "SquadMember.stm:59: error: unknown element kind 'Add1'; expected one of Add, Subtract, "
             "InverseSubtract, Divide, InverseDivide, Multiply, Python (did you mean Add?)"},
            1,
            true},
        BrokenScenario{
            "WrongByteCount",
            "HasRoute 228",
            "HasRoute 230",
            4,
            {"[Bummer.] Unable to Load SquadMember state machine.",
             "SquadMember.stm:19: error: the byte count says 230 but the code block is 228 bytes; use "
             "228"},
            1,
            true},
        BrokenScenario{
            "NotANumber",
            "Arrived 0\n",
            "Arrived 0,5\n",
            4,
            {"[Bummer.] Unable to Load SquadMember state machine.",
             "SquadMember.stm:49: error: '0,5' is not a number: reading stops at the ','; numbers are "
             "written with a '.' as the decimal point"},
            1,
            true},
        BrokenScenario{
            "MissingClass",
            "Python Arrived AtGoal",
            "Python Arrived Ghost",
            4,
            {"SquadMember.stm:40: error: state Walking, transition 1 (Python class Ghost): class Ghost "
             "is not defined in this file; defined classes: ShowWaiting, HasRoute, ShowWaypointColour, "
             "AtGoal"},
            1,
            true},
        BrokenScenario{
            "RaisesWhileStarting",
            kOnWaiting,
            Padded("raise RuntimeError('stuck')", kOnWaiting),
            4,
            {"SquadMember.stm:17: error: state Waiting, enter action 1 (Python class ShowWaiting), "
             "execute: RuntimeError: stuck"}},
        BrokenScenario{"RaisesInATick",
                       kGoalReached,
                       Padded("return 1 / 0", kGoalReached),
                       3,
                       {"SquadMember.stm:46: error: state Walking, transition 1 (Python class AtGoal), "
                        "should_transition: ZeroDivisionError: division by zero"}},
        BrokenScenario{"TransitionReturnsNone",
                       kGoalReached,
                       Padded("return None", kGoalReached),
                       3,
                       {"SquadMember.stm:41: error: state Walking, transition 1 (Python class AtGoal), "
                        "should_transition: returned None; a transition must return True or False"}},
        BrokenScenario{
            "UnknownTarget",
            "Python Arrived AtGoal",
            "Python Arived AtGoal",
            0,
            {"SquadMember.stm:40: warning: the target 'Arived' is not a state of this machine, so the "
             "transition never fires; did you mean Arrived?"},
            0,
            true}),
    [](const testing::TestParamInfo<BrokenScenario>& param) { return std::string(param.param.name); });

TEST_F(RunTest, CheckPassesTheShippedScenarioWithoutAWord) {
    // A copy, since the run leaves its output files in the folder it runs in.
    for (const char* name : {"SquadLeader.stm", "SquadMember.stm", "demo.wpn"}) {
        fs::copy_file(kData / name, m_folder / name);
    }
    const Outcome outcome = Trellwick({"--check", "."});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out,
              "SquadLeader.stm: machine: 3 states, 3 transitions\n"
              "SquadMember.stm: machine: 3 states, 3 transitions\n"
              "demo.wpn: network: 29 waypoints, 63 edges (61 open, 2 closed, 5 one-way, 0 leading nowhere), "
              "7 points of interest, each reaches every other\n");
}

TEST_F(RunTest, CheckUsageAndNetworkMistakes) {
    UseExampleScenario();
    WriteFile(m_folder / "cut.wpn", "<waypointnetwork>\n<waypoints>\n 1,5\n");
    const std::pair<std::vector<std::string>, int> runs[] = {
        {{"--check"}, 2},
        {{"--check", "notes.txt"}, 2},
        {{"--fix-lengths", "SquadMember.stm"}, 2},
        {{"--check", "missing.stm"}, 1},
        {{"--check", "cut.wpn"}, 1},
        {{"--check", "demo.wpn", "SquadMember.stm"}, 0},
    };
    for (const auto& [arguments, status] : runs) {
        EXPECT_EQ(Trellwick(arguments).status, status) << arguments.back();
    }
    const Outcome cut = Trellwick({"--check", "cut.wpn"});
    EXPECT_EQ(Lines(cut.out).front(), "cut.wpn:3: error: expected the number of waypoints, found '1,5'")
        << cut.out;
}

TEST_F(RunTest, FixLengthsRewritesOnlyTheWrongCountsAndKeepsTheOriginal) {
    UseExampleScenario();
    const std::string right = ReadFile(m_folder / "SquadMember.stm");
    std::string wrong = right;
    wrong.replace(wrong.find("HasRoute 228"), 12, "HasRoute 230");
    wrong.replace(wrong.find("AtGoal 169"), 10, "AtGoal 16");
    WriteFile(m_folder / "SquadMember.stm", wrong);

    const Outcome outcome = Trellwick({"--check", "--fix-lengths", "SquadMember.stm"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(
        outcome.out,
        "SquadMember.stm:19: fixed: the byte count of class HasRoute in state Waiting was 230, now 228\n"
        "SquadMember.stm:40: fixed: the byte count of class AtGoal in state Walking was 16, now 169\n"
        "SquadMember.stm: 2 byte counts fixed; the original is kept as SquadMember.stm~\n"
        "SquadMember.stm: machine: 3 states, 3 transitions\n");
    EXPECT_EQ(ReadFile(m_folder / "SquadMember.stm"), right);
    EXPECT_EQ(ReadFile(m_folder / "SquadMember.stm~"), wrong);
    // Nothing else is left in the folder, and a second run has nothing to do.
    EXPECT_FALSE(fs::exists(m_folder / ".SquadMember.stm.fix-lengths"));
    EXPECT_EQ(
        Trellwick({"--check", "--fix-lengths", "SquadMember.stm"}).out,
        "SquadMember.stm: no byte count needed fixing\nSquadMember.stm: machine: 3 states, 3 transitions\n");
}

TEST_F(RunTest, ALoopingScriptIsInterruptedAndTheRunEndsAsForAScriptError) {
    UseExampleScenario();
    std::string text = ReadFile(m_folder / "SquadMember.stm");
    text.replace(text.find(kGoalReached), kGoalReached.size(), Padded("while True: pass", kGoalReached));
    WriteFile(m_folder / "SquadMember.stm", text);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = RunProgram(kProgram, {"--headless", "--ticks", "100", "--script-timeout", "0.25"},
                                       m_folder, std::chrono::seconds(60));
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_NE(
        outcome.err.find("SquadMember.stm:46: error: state Walking, transition 1 (Python class AtGoal), "
                         "should_transition: still running after 0.25 s; interrupted"),
        std::string::npos)
        << outcome.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(Trellwick({"--headless", "--script-timeout", "-1"}).status, 2);
    EXPECT_EQ(Trellwick({"--headless", "--script-timeout", "1,5"}).status, 2);
}

TEST_F(RunTest, ATraceUnderAGermanLocaleIsTheTraceUnderC) {
    // The child inherits the environment; the locale exists where tools/setup.sh ran.
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before != nullptr ? before : "";
    const auto restore = [&] {
        if (before != nullptr) {
            ::setenv("LC_ALL", saved.c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
    };
    std::string traces[2];
    const char* locales[] = {"C", "de_DE.UTF-8"};
    for (int i = 0; i < 2; ++i) {
        ::setenv("LC_ALL", locales[i], 1);
        const Outcome outcome =
            Trellwick({"--headless", "--seed", "8", "--ticks", "120", "--trace", "t.csv"});
        EXPECT_EQ(outcome.status, 0) << locales[i] << outcome.err;
        traces[i] = ReadFile(m_folder / "t.csv");
    }
    restore();
    ASSERT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // And --check's figures too.
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    const Outcome check = RunProgram(kProgram, {"--check", (kData / "demo.wpn").string()}, m_folder);
    restore();
    EXPECT_NE(check.out.find(": network: 29 waypoints, 63 edges (61 open, 2 closed, 5 one-way"),
              std::string::npos)
        << check.out;
}
