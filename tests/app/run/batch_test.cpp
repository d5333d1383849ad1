#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run/batch_plan.h"
#include "app/run/batch_summary.h"
#include "app/run/command_line.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(BatchSeedsTest, RangesListsAndMixesInTheOrderGiven) {
    const struct {
        const char* text;
        std::vector<std::uint32_t> seeds;
    } cases[] = {
        {"7", {7}},
        {"1-4", {1, 2, 3, 4}},
        {"3,5,8", {3, 5, 8}},
        {"8,3", {8, 3}},
        {"1-4,9", {1, 2, 3, 4, 9}},
        {"0,4294967294-4294967295", {0, 4294967294u, 4294967295u}},
        {"5-5", {5}},
    };
    for (const auto& row : cases) {
        std::vector<std::uint32_t> seeds;
        std::string error;
        EXPECT_TRUE(ParseSeedList(row.text, seeds, error)) << row.text << ": " << error;
        EXPECT_EQ(seeds, row.seeds) << row.text;
    }
    std::vector<std::uint32_t> seeds;
    std::string error;
    ASSERT_TRUE(ParseSeedList("1-" + std::to_string(kMaxBatchSeeds), seeds, error)) << error;
    EXPECT_EQ(seeds.size(), kMaxBatchSeeds);
}

TEST(BatchSeedsTest, MalformedHugeEmptyAndRepeatedListsAreRefusedWithTheReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "is empty"},
        {"1,,2", "empty item"},
        {",1", "empty item"},
        {"1,", "empty item"},
        {"a", "'a', which is neither a seed"},
        {"-1", "'-1', which is neither"},
        {"+1", "'+1', which is neither"},
        {" 1", "' 1', which is neither"},
        {"1-", "'1-', which is neither"},
        {"1-2-3", "'1-2-3', which is neither"},
        {"1.5", "'1.5', which is neither"},
        {"4294967296", "'4294967296', which is neither"},
        {"99999999999999999999", "which is neither"},
        {"5-2", "goes down; write it as 2-5"},
        {"0-4294967295", "more than 100000 runs"},
        {"1-60000,70000-130000", "more than 100000 runs"},
        {"1,1", "gives the seed 1 twice"},
        {"1-3,2", "gives the seed 2 twice"},
    };
    for (const auto& row : cases) {
        std::vector<std::uint32_t> seeds{99};
        std::string error;
        EXPECT_FALSE(ParseSeedList(row.text, seeds, error)) << row.text;
        EXPECT_TRUE(Contains(error, row.reason)) << row.text << ": " << error;
        EXPECT_TRUE(seeds.empty()) << row.text;
    }
}

TEST(BatchSeedsTest, RunFoldersAreNamedByTheSeedAsWritten) {
    EXPECT_EQ(RunFolderName(0), "run-0");
    EXPECT_EQ(SeedOfRunFolder("run-4294967295"), 4294967295u);
    for (const char* name :
         {"run-", "run-07", "run-x", "run--1", "run-4294967296", "Run-1", "run-1 ", "trace.csv"}) {
        EXPECT_FALSE(SeedOfRunFolder(name).has_value()) << name;
    }
}

CommandLine Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "trellwick");
    return ParseCommandLine(arguments);
}

TEST(BatchCommandLineTest, TheBatchOptionsAndTheScenarioTogether) {
    const CommandLine result =
        Parse({"--batch", "1-4,9", "--ticks", "50", "--out", "runs", "--jobs", "3", "--batch-timeout", "2.5",
               "--member", "m.stm", "--script-timeout", "1"});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::kRun) << result.text;
    const CommandLineOptions& options = result.options;
    EXPECT_EQ(options.batch, CommandLineOptions::Batch::kRun);
    EXPECT_EQ(options.batchSeeds, (std::vector<std::uint32_t>{1, 2, 3, 4, 9}));
    EXPECT_EQ(options.batchFolder, "runs");
    EXPECT_EQ(options.batchJobs, 3u);
    EXPECT_EQ(BatchTimeoutOf(options), 2.5);
    EXPECT_EQ(options.ticks, 50u);

    // Each run is exactly what the plan's line for its seed runs.
    EXPECT_EQ(
        RunArguments("/bin/trellwick", options, 9, "runs/run-9"),
        (std::vector<std::string>{"/bin/trellwick", "--headless", "--seed", "9", "--ticks", "50", "--trace",
                                  "runs/run-9/trace.csv", "--export", "runs/run-9/run.sqlite", "--save-run",
                                  "runs/run-9/run.trun", "--member", "m.stm", "--script-timeout", "1"}));
    const std::vector<std::string> line = PlanArguments("/bin/trellwick", options, 9);
    EXPECT_EQ(line, (std::vector<std::string>{"/bin/trellwick", "--batch-run", "9", "--ticks", "50", "--out",
                                              "runs", "--batch-timeout", "2.5", "--member", "m.stm",
                                              "--script-timeout", "1"}));
    std::vector<std::string> again(line.begin() + 1, line.end());
    const CommandLine planned = Parse(again);
    ASSERT_EQ(planned.outcome, CommandLine::Outcome::kRun) << planned.text;
    EXPECT_EQ(RunArguments("/bin/trellwick", planned.options, 9, "runs/run-9"),
              RunArguments("/bin/trellwick", options, 9, "runs/run-9"));

    // Without --batch-timeout the limit grows with the ticks.
    const CommandLine plain = Parse({"--batch", "1", "--ticks", "6000", "--out", "runs"});
    EXPECT_EQ(BatchTimeoutOf(plain.options), 120.0);
}

TEST(BatchCommandLineTest, OptionsThatDoNotGoWithABatchAreRefused) {
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--batch", "1-3"}, "needs --out FOLDER"},
        {{"--batch", "1-3", "--out", ""}, "--out needs a folder name"},
        {{"--batch", "x", "--out", "r"}, "--batch: the seed list 'x' has 'x'"},
        {{"--batch", "1", "--batch-plan", "1", "--out", "r"}, "do not go together"},
        {{"--batch-run", "1-2", "--out", "r"}, "--batch-run runs one seed"},
        {{"--batch", "1", "--out", "r", "--seed", "4"}, "--seed does not go with a batch"},
        {{"--batch", "1", "--out", "r", "--trace", "t.csv"}, "--trace does not go with a batch"},
        {{"--batch", "1", "--out", "r", "--export", "e.sqlite"}, "--export does not go with a batch"},
        {{"--batch", "1", "--out", "r", "--replay", "r.trun"}, "--replay does not go with a batch"},
        {{"--batch", "1", "--out", "r", "--jobs", "0"},
         "--jobs needs a number of runs at once from 1 to 1024"},
        {{"--batch", "1", "--out", "r", "--jobs", "1025"}, "from 1 to 1024"},
        {{"--batch-plan", "1", "--out", "r", "--jobs", "2"}, "--jobs only applies to --batch"},
        {{"--batch", "1", "--out", "r", "--batch-timeout", "-1"},
         "--batch-timeout needs a number of seconds"},
        {{"--batch", "1", "--out", "r", "--batch-timeout", "nan"},
         "--batch-timeout needs a number of seconds"},
        {{"--jobs", "2"}, "--jobs only applies to --batch"},
        {{"--out", "r"}, "--out only applies to --batch"},
        {{"--batch", "1", "--out", "r", "--member", "-"}, "cannot share the standard input"},
        {{"--batch-plan", "1", "--out", "r", "-"}, "cannot share the standard input"},
        {{"--batch-merge"}, "needs at least one batch folder"},
        {{"--batch-merge", "a", "--ticks", "5"}, "--ticks does not go with --batch-merge"},
    };
    for (const auto& row : cases) {
        const CommandLine result = Parse(row.arguments);
        EXPECT_EQ(result.outcome, CommandLine::Outcome::kError) << row.arguments.front();
        EXPECT_EQ(result.exitStatus, kExitUsage);
        EXPECT_TRUE(Contains(result.text, row.reason)) << result.text;
    }
    const CommandLine merge = Parse({"--batch-merge", "a", "b", "--out", "c"});
    ASSERT_EQ(merge.outcome, CommandLine::Outcome::kRun) << merge.text;
    EXPECT_EQ(merge.options.batchMergeFolders, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(merge.options.batchFolder, "c");
}

TEST(BatchPlanTest, ShellQuotingGivesEveryArgumentBackToTheShell) {
    const std::vector<std::string> arguments = {"plain-word_1.0/x:y=z",
                                                "two words",
                                                "it's",
                                                "",
                                                "$HOME",
                                                "`date`",
                                                "a\"b",
                                                "*",
                                                "new\nline",
                                                "-",
                                                "ü"};
    EXPECT_EQ(ShellQuoted("plain-word_1.0/x:y=z"), "plain-word_1.0/x:y=z");
    EXPECT_EQ(ShellQuoted("it's"), "'it'\\''s'");
    // The shell prints each argument it was handed on a line of its own, terminated by a NUL.
    const std::string command = "printf '%s\\0' " + ShellLine(arguments);
    FILE* shell = ::popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string output;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
        output.append(buffer, got);
    }
    ASSERT_EQ(::pclose(shell), 0);
    std::vector<std::string> back;
    for (std::size_t start = 0, end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
        back.push_back(output.substr(start, end - start));
    }
    EXPECT_EQ(back, arguments);
}

class BatchFolderTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder =
            fs::temp_directory_path() /
            ("trellwick_batch_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A run folder as a finished run leaves it: its status and, for "ok", its files with `exportSql` run on a
    // new export.
    void MakeRun(const fs::path& batch, std::uint32_t seed, const std::string& status,
                 const std::string& exportSql = {}) const {
        const fs::path run = batch / RunFolderName(seed);
        fs::create_directories(run);
        WriteFile(run / kRunStatus, status + "\n");
        if (exportSql.empty()) {
            return;
        }
        WriteFile(run / kRunTrace, "tick\n");
        WriteFile(run / kRunFile, "TRWKRUN\n");
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open((run / kRunExport).c_str(), &database), SQLITE_OK);
        const std::string schema =
            "CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE files(role TEXT NOT NULL, path TEXT NOT NULL, sha256 TEXT NOT NULL);"
            "CREATE TABLE columns(table_name TEXT, column_name TEXT, unit TEXT, description TEXT);"
            "CREATE TABLE entities(entity INTEGER PRIMARY KEY, name TEXT NOT NULL, role TEXT NOT NULL, "
            "machine "
            "TEXT NOT NULL);"
            "CREATE TABLE ticks(tick INTEGER PRIMARY KEY, time_s REAL NOT NULL);"
            "CREATE TABLE positions(tick INTEGER, entity INTEGER, x REAL, y REAL, state TEXT, goal_x REAL, "
            "goal_y "
            "REAL, PRIMARY KEY(tick, entity));"
            "CREATE TABLE state_spans(entity INTEGER, state TEXT, first_tick INTEGER, last_tick INTEGER);"
            "CREATE TABLE state_changes(tick INTEGER, entity INTEGER, from_state TEXT, to_state TEXT);"
            "CREATE TABLE script_errors(tick INTEGER, entity INTEGER, state TEXT, element TEXT, file TEXT, "
            "line "
            "INTEGER, message TEXT);"
            "CREATE TABLE digests(tick INTEGER, kind TEXT, digest TEXT);"
            "INSERT INTO metadata VALUES ('tick_seconds', '0.5'), ('seed', '" +
            std::to_string(seed) + "');";
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(database, (schema + exportSql).c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message != nullptr ? message : "");
        sqlite3_free(message);
        sqlite3_close(database);
    }

    fs::path m_folder;
};

TEST(BatchJourneysTest, AJourneyEndsAtItsFirstTickCloserThanTheArrivalDistance) {
    const auto row = [](std::int64_t tick, double x, std::optional<double> goalX) {
        return PositionRow{tick, x, 0.0, goalX, goalX ? std::optional<double>(0.0) : std::nullopt};
    };
    const struct {
        const char* name;
        std::vector<PositionRow> rows;
        JourneyCount count;
    } cases[] = {
        {"none", {}, {0, 0, 0}},
        {"no goal, as the leader", {row(1, 0, std::nullopt), row(2, 0, std::nullopt)}, {0, 0, 0}},
        {"arrives at its third tick", {row(1, 5, 0), row(2, 3, 0), row(3, 1.4, 0), row(4, 0, 0)}, {1, 1, 3}},
        {"1.5 away is not there yet", {row(1, 1.5, 0), row(2, 1.5, 0)}, {1, 0, 0}},
        {"there at once", {row(1, 0, 0)}, {1, 1, 1}},
        {"leaving the goal is no second arrival", {row(1, 0, 0), row(2, 9, 0), row(3, 0, 0)}, {1, 1, 1}},
        {"a new goal starts a journey, counted from its first tick",
         {row(1, 0, 0), row(2, 0, 10), row(3, 5, 10), row(4, 9, 10), row(5, 9, 20)},
         {3, 2, 1 + 3}},
        {"a gap without a goal ends a journey",
         {row(1, 5, 0), row(2, 5, std::nullopt), row(3, 0, 0)},
         {2, 1, 1}},
    };
    for (const auto& c : cases) {
        const JourneyCount count = CountJourneys(c.rows);
        EXPECT_EQ(count.journeys, c.count.journeys) << c.name;
        EXPECT_EQ(count.arrivals, c.count.arrivals) << c.name;
        EXPECT_EQ(count.ticksToGoal, c.count.ticksToGoal) << c.name;
    }
}

TEST_F(BatchFolderTest, TheSummaryOfRunFoldersAsTheyWereLeft) {
    // Seed 3: two members (the leader has no goal); member 1 arrives after 2 ticks, member 2 after 1 tick and
    // then walks a second journey it does not end. Seed 12 crashed before its export, seed 5 was stopped.
    MakeRun(m_folder, 3, "ok",
            "INSERT INTO ticks VALUES (1, 0.5), (2, 1.0), (3, 1.5);"
            "INSERT INTO positions VALUES (1,0,0,0,'Wait',NULL,NULL),(2,0,0,0,'Wait',NULL,NULL),"
            "(3,0,0,0,'Rest',NULL,NULL),(1,1,9,0,'Walk',0,0),(2,1,1,0,'Stand',0,0),(3,1,1,0,'Stand',0,0),"
            "(1,2,0,0,'Stand',0,1),(2,2,0,0,'Walk',7,7),(3,2,1,1,'Walk',7,7);"
            "INSERT INTO state_spans VALUES (0,'Wait',1,2),(0,'Rest',3,3),(1,'Walk',1,1),(1,'Stand',2,3),"
            "(2,'Stand',1,1),(2,'Walk',2,3);"
            "INSERT INTO state_changes VALUES (3,0,'Wait','Rest'),(2,1,'Walk','Stand'),(2,2,'Stand','Walk');"
            "INSERT INTO script_errors VALUES (3,2,'Walk','transition 1','m.stm',4,'ValueError: \"x, y\"');"
            "INSERT INTO digests VALUES (3,'trace','aaaa'),(3,'world','00ff'),(1,'world','0001');");
    MakeRun(m_folder, 12, "failed: killed by signal 11 (SIGSEGV)");
    MakeRun(m_folder, 5, "stopped: the batch was stopped by signal 2 (SIGINT)");
    fs::create_directories(m_folder / "notes");  // not a run folder: left alone

    std::string error;
    BatchSummaryCounts counts;
    ASSERT_TRUE(WriteBatchSummary({m_folder.string()}, m_folder.string(), error, &counts)) << error;
    EXPECT_EQ(counts.ok, 1u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.stopped, std::vector<std::uint32_t>{5});
    EXPECT_EQ(
        ReadFile(m_folder / kSummaryCsv),
        "seed,status,reason,ticks,journeys,arrivals,mean_ticks_to_goal,mean_time_to_goal_s,state_changes,"
        "script_errors,digest\n"
        "3,ok,,3,3,2,1.5,0.75,3,1,00ff\n"
        "12,failed,killed by signal 11 (SIGSEGV),,,,,,,,\n");
    EXPECT_EQ(ReadFile(m_folder / kSummaryStatesCsv),
              "seed,entity,state,ticks\n3,0,Rest,1\n3,0,Wait,2\n3,1,Stand,2\n3,1,Walk,1\n3,2,Stand,1\n3,2,"
              "Walk,2\n");

    // The database holds every table of the export with the seed first, and the summary's rows.
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2((m_folder / kSummarySqlite).c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const auto query = [&](const std::string& sql) {
        std::string rows;
        sqlite3_exec(
            database, sql.c_str(),
            [](void* out, int count, char** values, char**) {
                for (int i = 0; i < count; ++i) {
                    *static_cast<std::string*>(out) +=
                        std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
                }
                *static_cast<std::string*>(out) += "\n";
                return 0;
            },
            &rows, nullptr);
        return rows;
    };
    EXPECT_EQ(
        query("SELECT seed, status, reason, arrivals, mean_ticks_to_goal, digest FROM runs ORDER BY seed"),
        "3|ok||2|1.5|00ff\n12|failed|killed by signal 11 (SIGSEGV)|NULL|NULL|NULL\n");
    EXPECT_EQ(query("SELECT seed, entity, x, goal_x FROM positions WHERE tick = 1 ORDER BY entity"),
              "3|0|0.0|NULL\n3|1|9.0|0.0\n3|2|0.0|0.0\n");
    EXPECT_EQ(query("SELECT seed, message FROM script_errors"), "3|ValueError: \"x, y\"\n");
    EXPECT_EQ(query("SELECT seed, ticks FROM state_time WHERE entity = 2 ORDER BY state"), "3|1\n3|2\n");
    EXPECT_EQ(query("SELECT name FROM pragma_table_info('metadata') ORDER BY cid"), "seed\nkey\nvalue\n");
    sqlite3_close(database);
}

TEST_F(BatchFolderTest, ARunFolderThatIsNotWholeIsNamedAndNothingIsWritten) {
    const struct {
        const char* name;
        const char* status;  // nullptr: no status file
        const char* missing;
        const char* reason;
    } cases[] = {
        {"no status", nullptr, nullptr,
         "run-2' has no status.txt (or only part of one): its run has not ended"},
        {"cut status", "ok", nullptr, "run-2' has no status.txt"},
        {"no export", "ok\n", kRunExport, "run-2' went through but its run.sqlite is missing"},
        {"no trace", "ok\n", kRunTrace, "run-2' went through but its trace.csv is missing"},
        {"no run file", "ok\n", kRunFile, "run-2' went through but its run.trun is missing"},
        {"a damaged export", "ok\n", "", "cannot read the export"},
    };
    for (const auto& row : cases) {
        const fs::path batch = m_folder / row.name;
        MakeRun(batch, 1, "ok", "INSERT INTO ticks VALUES (1, 0.5);");
        MakeRun(batch, 2, "ok", "INSERT INTO ticks VALUES (1, 0.5);");
        const fs::path run = batch / RunFolderName(2);
        if (row.status == nullptr) {
            fs::remove(run / kRunStatus);
        } else {
            WriteFile(run / kRunStatus, row.status);
        }
        if (row.missing != nullptr && *row.missing != '\0') {
            fs::remove(run / row.missing);
        } else if (row.missing != nullptr) {
            WriteFile(run / kRunExport, "SQLite format 3 but not really");
        }
        std::string error;
        EXPECT_FALSE(WriteBatchSummary({batch.string()}, batch.string(), error)) << row.name;
        EXPECT_TRUE(Contains(error, row.reason)) << row.name << ": " << error;
        EXPECT_TRUE(Contains(error, run.string())) << row.name << ": " << error;
        EXPECT_FALSE(fs::exists(batch / kSummaryCsv)) << row.name;
        EXPECT_FALSE(fs::exists(batch / kSummarySqlite)) << row.name;
        for (const auto& entry : fs::directory_iterator(batch)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << row.name << ": " << entry.path();
        }
    }
}

TEST_F(BatchFolderTest, TheSameSeedInTwoFoldersIsRefused) {
    MakeRun(m_folder / "a", 4, "failed: exit status 3 (a script error stopped it)");
    MakeRun(m_folder / "b", 4, "failed: exit status 3 (a script error stopped it)");
    std::string error;
    EXPECT_FALSE(
        WriteBatchSummary({(m_folder / "a").string(), (m_folder / "b").string()}, m_folder.string(), error));
    EXPECT_TRUE(Contains(error, "the run of seed 4 is in two folders")) << error;
}

TEST_F(BatchFolderTest, ABatchGoesIntoANewEmptyOrEarlierBatchsFolderOnly) {
    MakeRun(m_folder / "earlier", 1, "ok");
    WriteFile(m_folder / "earlier" / kSummaryCsv, "seed\n");
    fs::create_directories(m_folder / "empty");
    fs::create_directories(m_folder / "theirs");
    WriteFile(m_folder / "theirs" / "notes.txt", "mine\n");
    WriteFile(m_folder / "file", "mine\n");
    const struct {
        fs::path folder;
        std::vector<std::uint32_t> seeds;
        const char* problem;  // empty: accepted
    } cases[] = {
        {m_folder / "new", {1}, ""},
        {m_folder / "empty", {1}, ""},
        {m_folder / "earlier", {2, 3}, ""},
        {m_folder / "earlier", {3, 1}, "has a run of seed 1 already (run-1)"},
        {m_folder / "theirs", {1}, "holds 'notes.txt', which no batch wrote"},
        {m_folder / "file", {1}, "is not a folder"},
        {m_folder / "missing" / "new", {1}, "no folder"},
        {m_folder / "file" / "new", {1}, "no folder"},
    };
    for (const auto& row : cases) {
        const std::string problem = BatchFolderProblem(row.folder.string(), row.seeds);
        if (*row.problem == '\0') {
            EXPECT_EQ(problem, "") << row.folder;
        } else {
            EXPECT_TRUE(Contains(problem, row.problem)) << row.folder << ": " << problem;
        }
    }
    EXPECT_EQ(ReadFile(m_folder / "theirs" / "notes.txt"), "mine\n");
}

}  // namespace
