#include "app/run/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

CommandLine Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "trellwick");
    return ParseCommandLine(arguments);
}

TEST(CommandLineTest, DefaultsWithoutArguments) {
    const CommandLine result = Parse({});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::kRun);
    EXPECT_TRUE(result.options.networkFile.empty());
    EXPECT_FALSE(result.options.seed.has_value());
    EXPECT_FALSE(result.options.headless);
    EXPECT_EQ(result.options.ticks, 1000u);
    EXPECT_TRUE(result.options.snapshotFile.empty());
    EXPECT_TRUE(result.options.traceFile.empty());
}

TEST(CommandLineTest, EveryOptionTogether) {
    const CommandLine result = Parse({"--headless", "--seed", "4294967295", "--ticks=25", "--snapshot",
                                      "out.png", "--trace", "run.csv", "maze.wpn"});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::kRun) << result.text;
    EXPECT_TRUE(result.options.headless);
    EXPECT_EQ(result.options.seed, 4294967295u);
    EXPECT_EQ(result.options.ticks, 25u);
    EXPECT_EQ(result.options.snapshotFile, "out.png");
    EXPECT_EQ(result.options.traceFile, "run.csv");
    EXPECT_EQ(result.options.networkFile, "maze.wpn");
}

TEST(CommandLineTest, AFolderIsAScenarioAndTheMachinesCanBeNamed) {
    const std::string folder = fs::temp_directory_path().string();
    const CommandLine result = Parse({"--leader", "boss.stm", "--member=walker.stm", folder});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::kRun) << result.text;
    EXPECT_EQ(result.options.scenarioFolder, folder);
    EXPECT_TRUE(result.options.networkFile.empty());
    EXPECT_EQ(result.options.leaderFile, "boss.stm");
    EXPECT_EQ(result.options.memberFile, "walker.stm");
}

TEST(CommandLineTest, ZeroTicksAndSeedZeroAreValid) {
    const CommandLine result = Parse({"--headless", "--ticks", "0", "--seed", "0"});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::kRun) << result.text;
    EXPECT_EQ(result.options.ticks, 0u);
    EXPECT_EQ(result.options.seed, 0u);
}

TEST(CommandLineTest, QtOptionsAreLeftForTheToolkit) {
    const CommandLine result = Parse({"-style", "Fusion", "-platform", "offscreen", "-reverse", "demo.wpn"});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::kRun) << result.text;
    EXPECT_TRUE(result.options.platformGiven);
    EXPECT_EQ(result.options.networkFile, "demo.wpn");
}

TEST(CommandLineTest, HelpAndVersionEndWithStatusZero) {
    for (const char* option : {"--help", "-h"}) {
        const CommandLine result = Parse({option});
        EXPECT_EQ(result.outcome, CommandLine::Outcome::kExit) << option;
        EXPECT_EQ(result.exitStatus, kExitOk);
        EXPECT_EQ(result.text.rfind("Usage: trellwick [options] [SCENARIO_FOLDER | FILE.wpn]", 0), 0u) << result.text;
        for (const char* documented : {"--seed", "--headless", "--ticks", "--snapshot", "--trace", "--version",
                                       "--leader", "--member", "130 for Ctrl+C (SIGINT)",
                                       "143 for a termination request (SIGTERM)"}) {
            EXPECT_NE(result.text.find(documented), std::string::npos) << documented;
        }
        // Where to report bugs comes last, as a whole line of its own.
        const std::size_t last = result.text.rfind('\n', result.text.size() - 2);
        EXPECT_EQ(result.text.compare(last + 1, 16, "Report bugs to: "), 0) << result.text;
        EXPECT_NE(result.text.find('@', last), std::string::npos) << result.text;
    }
    for (const char* option : {"--version", "-v"}) {
        const CommandLine result = Parse({option});
        EXPECT_EQ(result.outcome, CommandLine::Outcome::kExit);
        // GNU's form: name and version, then the copyright and the licence.
        EXPECT_EQ(result.text.rfind("trellwick 1.", 0), 0u) << result.text;
        for (const char* line : {"\nCopyright (C) ", "\nLicense: MIT ", "There is NO WARRANTY"}) {
            EXPECT_NE(result.text.find(line), std::string::npos) << line;
        }
    }
}

struct BadArguments {
    std::vector<std::string> arguments;
    const char* message;  // part of the explanation
};

class CommandLineErrorTest : public testing::TestWithParam<BadArguments> {};

TEST_P(CommandLineErrorTest, IsRefusedWithStatusTwo) {
    const CommandLine result = Parse(GetParam().arguments);
    EXPECT_EQ(result.outcome, CommandLine::Outcome::kError);
    EXPECT_EQ(result.exitStatus, kExitUsage);
    EXPECT_EQ(result.text.rfind("trellwick: ", 0), 0u) << result.text;
    EXPECT_NE(result.text.find(GetParam().message), std::string::npos) << result.text;
    EXPECT_NE(result.text.find("--help"), std::string::npos) << result.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrorTest,
    testing::Values(BadArguments{{"--frobnicate"}, "Unknown option 'frobnicate'"},
                    BadArguments{{"--seed"}, "Missing value after '--seed'"},
                    BadArguments{{"--seed", "abc"}, "--seed needs a whole number"},
                    BadArguments{{"--seed", "-1"}, "--seed needs a whole number"},
                    BadArguments{{"--seed", "4294967296"}, "--seed needs a whole number"},
                    BadArguments{{"--seed", "12x"}, "'12x'"},
                    BadArguments{{"--seed", ""}, "--seed needs a whole number"},
                    BadArguments{{"--headless", "--ticks", "-5"}, "--ticks needs a whole number"},
                    BadArguments{{"--headless", "--ticks", "1e3"}, "--ticks needs a whole number"},
                    BadArguments{{"--ticks", "10"}, "only applies to --headless"},
                    BadArguments{{"--snapshot", ""}, "--snapshot needs a file name"},
                    BadArguments{{"--trace="}, "--trace needs a file name"},
                    BadArguments{{"--trace", "x.png", "--snapshot", "x.png"}, "same file"},
                    BadArguments{{"a.wpn", "b.wpn"}, "only one scenario folder or network file"},
                    BadArguments{{"--leader", ""}, "--leader needs a file name"},
                    BadArguments{{"--replay", "r.trun", "--member", "m.stm"}, "leave out --leader and --member"}));

class CheckFilesTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("trellwick_cli_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "net.wpn") << "<waypointnetwork>\n";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Path(const char* name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

TEST_F(CheckFilesTest, AcceptsAnExistingNetworkAndNewOutputs) {
    CommandLineOptions options;
    options.networkFile = Path("net.wpn");
    options.traceFile = Path("trace.csv");
    options.snapshotFile = Path("shot.png");
    EXPECT_EQ(CheckFiles(options), "");
}

TEST_F(CheckFilesTest, RefusesAScenarioFolderWithoutItsMachinesAndMissingMachines) {
    CommandLineOptions options;
    options.scenarioFolder = m_folder.string();
    EXPECT_NE(CheckFiles(options).find("holds no SquadLeader.stm"), std::string::npos) << CheckFiles(options);
    std::ofstream(m_folder / "SquadLeader.stm") << "<states>\n</states>\n";
    std::ofstream(m_folder / "SquadMember.stm") << "<states>\n</states>\n";
    EXPECT_EQ(CheckFiles(options), "");
    options.memberFile = Path("gone.stm");
    EXPECT_NE(CheckFiles(options).find("gone.stm': no such file"), std::string::npos) << CheckFiles(options);
}

TEST_F(CheckFilesTest, RefusesWhatCannotBeRead) {
    CommandLineOptions missing;
    missing.networkFile = Path("nowhere.wpn");
    EXPECT_NE(CheckFiles(missing).find("no such file"), std::string::npos) << CheckFiles(missing);

    CommandLineOptions folder;
    folder.networkFile = m_folder.string();
    EXPECT_NE(CheckFiles(folder).find("is a folder"), std::string::npos) << CheckFiles(folder);
}

TEST_F(CheckFilesTest, RefusesOutputsThatCannotBeCreated) {
    CommandLineOptions trace;
    trace.traceFile = Path("no/such/folder/trace.csv");
    EXPECT_NE(CheckFiles(trace).find("cannot write the trace"), std::string::npos) << CheckFiles(trace);

    CommandLineOptions snapshot;
    snapshot.snapshotFile = m_folder.string();
    EXPECT_NE(CheckFiles(snapshot).find("is a folder"), std::string::npos) << CheckFiles(snapshot);
}

TEST(EnvironmentTest, SeedFixesTheInterpreterHashAndHeadlessPicksOffscreen) {
    ::unsetenv("PYTHONHASHSEED");
    CommandLineOptions options;
    options.seed = 77;
    options.headless = true;
    PrepareEnvironment(options);
    ASSERT_NE(std::getenv("PYTHONHASHSEED"), nullptr);
    EXPECT_STREQ(std::getenv("PYTHONHASHSEED"), "77");
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
    ::unsetenv("PYTHONHASHSEED");
}

TEST(EnvironmentTest, AWindowWithoutADisplayPointsToHeadless) {
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        ::unsetenv(variable);
    }
    CommandLineOptions window;
    EXPECT_NE(MissingDisplayMessage(window).find("--headless"), std::string::npos);

    CommandLineOptions headless;
    headless.headless = true;
    EXPECT_EQ(MissingDisplayMessage(headless), "");

    ::setenv("DISPLAY", ":0", 1);
    EXPECT_EQ(MissingDisplayMessage(window), "");
    ::unsetenv("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace
