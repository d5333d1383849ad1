// Batches of seeded runs on the built program: --batch, its plan through GNU parallel, the merge, and runs
// that crash, hang or are stopped.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every row of every table of a database, a table's rows sorted, so two databases made in another order
// compare equal when they hold the same rows.
std::map<std::string, std::vector<std::string>> Rows(const fs::path& path) {
    std::map<std::string, std::vector<std::string>> tables;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        ADD_FAILURE() << "cannot open " << path;
        return tables;
    }
    std::vector<std::string> names;
    const auto collect = [](void* out, int count, char** values, char**) {
        std::string row;
        for (int i = 0; i < count; ++i) {
            row += std::string(i > 0 ? "|" : "") + (values[i] != nullptr ? values[i] : "NULL");
        }
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
    };
    sqlite3_exec(database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", collect,
                 &names, nullptr);
    for (const std::string& name : names) {
        std::vector<std::string>& rows = tables[name];
        sqlite3_exec(database, ("SELECT * FROM \"" + name + "\"").c_str(), collect, &rows, nullptr);
        std::sort(rows.begin(), rows.end());
    }
    sqlite3_close(database);
    return tables;
}

// The example scenario's member machine with `code` run first in its test of having arrived, on every call.
// `code` sees the run's seed as `seed`.
void PutIntoTheMembersTest(const fs::path& file, const std::string& code) {
    std::string inserted = "        seed = int(__import__('os').environ['PYTHONHASHSEED'])\n";
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);) {
        inserted += "        " + line + "\n";
    }
    std::string text = ReadFile(file);
    const std::string header = "Python Arrived AtGoal ";
    const std::size_t number = text.find(header) + header.size();
    const std::size_t end = text.find('\n', number);
    text.replace(number, end - number,
                 std::to_string(std::stoul(text.substr(number, end - number)) + inserted.size()));
    const std::string anchor = "    def should_transition(self):\n";
    const std::size_t at = text.find(anchor, end);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + anchor.size(), inserted);
    WriteFile(file, text);
}

// A crash's default with no core file left behind, for the length of a test.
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

// The summary's rows but for the header.
std::vector<std::vector<std::string>> SummaryRows(const fs::path& batch) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = Lines(ReadFile(batch / "summary.csv"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        rows.push_back(Fields(lines[i]));
    }
    return rows;
}

class BatchTest : public RunTest {};

// --batch, its plan run by GNU parallel and merged, two batches merged from their folders and two batches
// into one folder: four ways to the same runs, one summary, byte for byte.
TEST_F(BatchTest, TheBatchItsPlanThroughGnuParallelAndMergedFoldersGiveOneSummary) {
    const Outcome parallel = RunProgram("/bin/sh", {"-c", "command -v parallel"}, m_folder);
    if (parallel.status != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (tools/setup.sh installs it)";
    }
    UseExampleScenario();
    const std::vector<std::string> common = {"--ticks", "60"};
    const auto batch = [&](const std::string& seeds, const std::string& out) {
        std::vector<std::string> arguments = {"--batch", seeds, "--out", out, "--jobs", "2"};
        arguments.insert(arguments.end(), common.begin(), common.end());
        return Trellwick(arguments);
    };

    const Outcome all = batch("1-4", "all");
    ASSERT_EQ(all.status, 0) << all.err;
    // One whole line per finished run, then the summary's.
    const std::vector<std::string> progress = Lines(all.err);
    ASSERT_EQ(progress.size(), 5u) << all.err;
    std::set<std::string> finished;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string line = progress[i];
        const std::string end = " ok (" + std::to_string(i + 1) + " of 4)";
        ASSERT_GT(line.size(), end.size()) << line;
        EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
        EXPECT_EQ(line.substr(0, 15), "trellwick: run ") << line;
        finished.insert(line.substr(15, line.size() - 15 - end.size()));
    }
    EXPECT_EQ(finished, (std::set<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(progress[4],
              "trellwick: summary of 4 runs (4 ok, 0 failed) in all/summary.csv, summary-states.csv "
              "and summary.sqlite");
    const std::vector<std::vector<std::string>> rows = SummaryRows(m_folder / "all");
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(rows[i][1], "ok");
        EXPECT_EQ(rows[i][3], "60");
        EXPECT_EQ(rows[i][10].size(), 16u) << "a 64-bit digest in hexadecimal";
    }
    for (const char* file : {"trace.csv", "trace.csv-metadata.json", "run.sqlite", "run.trun", "log.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(m_folder / "all" / "run-3" / file)) << file;
    }
    EXPECT_EQ(ReadFile(m_folder / "all" / "run-3" / "status.txt"), "ok\n");
    // A run of the batch is the headless run of its seed.
    const Outcome alone = Trellwick({"--headless", "--seed", "3", "--ticks", "60", "--trace", "alone.csv"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(ReadFile(m_folder / "all" / "run-3" / "trace.csv"), ReadFile(m_folder / "alone.csv"));

    std::vector<std::string> planArguments = {"--batch-plan", "1-4", "--out", "planned"};
    planArguments.insert(planArguments.end(), common.begin(), common.end());
    const Outcome plan = Trellwick(planArguments);
    ASSERT_EQ(plan.status, 0) << plan.err;
    const std::vector<std::string> lines = Lines(plan.out);
    ASSERT_EQ(lines.size(), 4u) << plan.out;
    EXPECT_EQ(lines[0], kProgram.string() + " --batch-run 1 --ticks 60 --out planned --batch-timeout 60.6");
    EXPECT_FALSE(fs::exists(m_folder / "planned")) << "printing the plan runs nothing";
    WriteFile(m_folder / "plan.txt", plan.out);
    const Outcome ran = RunProgram("/bin/sh", {"-c", "parallel --will-cite -j 4 < plan.txt"}, m_folder);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const Outcome merged = Trellwick({"--batch-merge", "planned"});
    ASSERT_EQ(merged.status, 0) << merged.err;

    ASSERT_EQ(batch("1,2", "first").status, 0);
    ASSERT_EQ(batch("3,4", "second").status, 0);
    const Outcome two = Trellwick({"--batch-merge", "first", "second", "--out", "both"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_FALSE(fs::exists(m_folder / "first" / "run-3"));

    ASSERT_EQ(batch("1,2", "grown").status, 0);
    const Outcome grown = batch("3,4", "grown");
    ASSERT_EQ(grown.status, 0) << grown.err;
    EXPECT_TRUE(Contains(grown.err, "summary of 4 runs (4 ok, 0 failed)")) << grown.err;

    const auto summary = [&](const char* folder) { return ReadFile(m_folder / folder / "summary.csv"); };
    const auto states = [&](const char* folder) {
        return ReadFile(m_folder / folder / "summary-states.csv");
    };
    const auto database = Rows(m_folder / "all" / "summary.sqlite");
    EXPECT_EQ(database.at("runs").size(), 4u);
    EXPECT_EQ(database.at("positions").size(), 4u * 60u * 4u);
    for (const char* folder : {"planned", "both", "grown"}) {
        EXPECT_EQ(summary(folder), summary("all")) << folder;
        EXPECT_EQ(states(folder), states("all")) << folder;
        EXPECT_EQ(Rows(m_folder / folder / "summary.sqlite"), database) << folder;
    }
}

// A run whose script crashes the process and one whose script never returns end only themselves: the
// others go through, the summary says why each failed, and the batch's status says a run failed.
TEST_F(BatchTest, ACrashAndAHangCostOnlyTheirRuns) {
    const NoCoreFiles noCoreFiles;
    UseExampleScenario();
    fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "Faulty.stm");
    PutIntoTheMembersTest(m_folder / "Faulty.stm",
                          "if seed == 2:\n"
                          "    __import__('ctypes').string_at(0)\n"
                          "while seed == 3:\n"
                          "    pass\n");
    const Outcome outcome = Trellwick({"--batch", "1-4", "--ticks", "30", "--out", "runs", "--member",
                                       "Faulty.stm", "--script-timeout", "0", "--batch-timeout", "20"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const std::vector<std::vector<std::string>> rows = SummaryRows(m_folder / "runs");
    ASSERT_EQ(rows.size(), 4u) << ReadFile(m_folder / "runs" / "summary.csv");
    EXPECT_EQ(rows[0][1], "ok");
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes the fault over from the program's handler and ends it with a status of its own.
    const std::string crash = "exit status 1";
#else
    const std::string crash = "killed by signal 11 (SIGSEGV)";
#endif
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][2], crash);
    EXPECT_EQ(rows[2][1], "failed");
    EXPECT_EQ(rows[2][2], "time limit: still running after 20 s");
    EXPECT_EQ(rows[3][1], "ok");
    EXPECT_EQ(rows[3][3], "30");
    EXPECT_TRUE(
        Contains(outcome.err, "trellwick: run 2 failed: " + crash + "; its messages: runs/run-2/log.txt"))
        << outcome.err;
    EXPECT_TRUE(Contains(ReadFile(m_folder / "runs" / "run-2" / "log.txt"), "SIGSEGV"));
    EXPECT_TRUE(Contains(outcome.err, "summary of 4 runs (2 ok, 2 failed)")) << outcome.err;
}

struct StopCase {
    const char* name;
    int signal;
};

void PrintTo(const StopCase& row, std::ostream* out) {
    *out << row.name;
}

class BatchStopTest : public RunTest, public testing::WithParamInterface<StopCase> {};

// Ctrl+C or a termination request while runs go on: those runs are stopped and say so in their folders, no
// run starts after it, the summary holds the runs that ended, and the status is the signal's.
TEST_P(BatchStopTest, StopsTheRunsAndSumsUpTheFinishedOnes) {
    const StopCase& row = GetParam();
    UseExampleScenario();
    fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "Stuck.stm");
    PutIntoTheMembersTest(m_folder / "Stuck.stm", "while seed >= 3:\n    pass\n");
    const fs::path runs = m_folder / "runs";
    const Outcome outcome = RunProgram(
        kProgram,
        {"--batch", "1-6", "--jobs", "2", "--ticks", "20", "--out", "runs", "--member", "Stuck.stm",
         "--script-timeout", "0", "--batch-timeout", "0"},
        m_folder, std::chrono::seconds(120),
        [&] {
            return fs::exists(runs / "run-1" / "status.txt") && fs::exists(runs / "run-2" / "status.txt") &&
                   fs::exists(runs / "run-3" / "log.txt") && fs::exists(runs / "run-4" / "log.txt");
        },
        row.signal);
    EXPECT_EQ(outcome.status, 128 + row.signal) << outcome.err;
    const std::vector<std::vector<std::string>> rows = SummaryRows(runs);
    ASSERT_EQ(rows.size(), 2u) << ReadFile(runs / "summary.csv");
    EXPECT_EQ(rows[0][0] + rows[0][1] + rows[1][0] + rows[1][1], "1ok2ok");
    const std::string signal =
        "signal " + std::to_string(row.signal) + " (SIG" + sigabbrev_np(row.signal) + ")";
    for (const char* stopped : {"run-3", "run-4"}) {
        EXPECT_EQ(ReadFile(runs / stopped / "status.txt"),
                  "stopped: the batch was stopped by " + signal + "\n");
    }
    EXPECT_FALSE(fs::exists(runs / "run-5"));
    EXPECT_TRUE(
        Contains(outcome.err, "trellwick: the batch was stopped by " + signal + "; 2 runs were not started"))
        << outcome.err;
    EXPECT_TRUE(
        Contains(outcome.err, "the run of seed 3 was stopped before it ended; the summary leaves it out"));
    // Each message a line of its own, written whole.
    for (const std::string& line : Lines(outcome.err)) {
        EXPECT_EQ(line.rfind("trellwick: ", 0), 0u) << outcome.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchStopTest,
                         testing::Values(StopCase{"CtrlC", SIGINT}, StopCase{"Terminate", SIGTERM}),
                         [](const testing::TestParamInfo<StopCase>& param) {
                             return std::string(param.param.name);
                         });

// The pids of the processes whose command line holds `part`.
std::vector<pid_t> ProcessesWith(const std::string& part) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string line = ReadFile(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (Contains(line, part)) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// A second signal ends the batch at once, and its runs with it, even runs that would not stop when asked.
TEST_F(BatchTest, ASecondSignalEndsTheBatchAndItsRunsAtOnce) {
    UseExampleScenario();
    fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "Deaf.stm");
    // The run ignores termination requests (behind the program's back, through the C library) and loops.
    PutIntoTheMembersTest(m_folder / "Deaf.stm",
                          "ctypes = __import__('ctypes')\n"
                          "ctypes.CDLL(None).signal(15, ctypes.c_void_p(1))\n"
                          "open('deaf-%d' % seed, 'w').close()\n"
                          "while True:\n"
                          "    pass\n");
    const fs::path runs = m_folder / "runs";
    const Outcome outcome = RunProgram(
        kProgram,
        {"--batch", "1,2", "--ticks", "20", "--out", runs.string(), "--member", "Deaf.stm",
         "--script-timeout", "0", "--batch-timeout", "0"},
        m_folder, std::chrono::seconds(120),
        [&, sent = 0]() mutable {
            if (!fs::exists(m_folder / "deaf-1") || !fs::exists(m_folder / "deaf-2")) {
                return false;
            }
            // The second once the batch has taken the first: two sent together may arrive as one.
            return sent++ == 0 || Contains(ReadFile(m_folder / ".stderr"), "SIGTERM: stopping");
        },
        SIGTERM, 2);
    EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "trellwick: stopped at once by a second SIGTERM")) << outcome.err;
    // Killed, not left to loop: gone as soon as whoever reaps them has.
    std::vector<pid_t> left = ProcessesWith(runs.string());
    for (int look = 0; look < 2000 && !left.empty(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = ProcessesWith(runs.string());
    }
    EXPECT_EQ(left, std::vector<pid_t>{});
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
}

// What cannot make a batch is refused before any run starts, with the reason, and nothing of the user's is
// touched.
TEST_F(BatchTest, SeedListsAndFoldersThatCannotBeUsedAreRefusedBeforeAnyRun) {
    UseExampleScenario();
    fs::create_directories(m_folder / "mine");
    WriteFile(m_folder / "mine" / "notes.txt", "mine\n");
    WriteFile(m_folder / "a-file", "mine\n");
    fs::create_directories(m_folder / "half" / "run-1");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--batch", "1-x", "--out", "runs"},
         "trellwick: --batch: the seed list '1-x' has '1-x', which is neither"},
        {{"--batch", "0-4294967295", "--out", "runs"}, "asks for more than 100000 runs"},
        {{"--batch", "", "--out", "runs"}, "trellwick: --batch: the seed list is empty"},
        {{"--batch", "2,1-3", "--out", "runs"}, "gives the seed 2 twice"},
        {{"--batch", "1", "--out", "mine"}, "the folder 'mine' holds 'notes.txt', which no batch wrote"},
        {{"--batch", "1", "--out", "a-file"}, "the batch folder 'a-file' is not a folder"},
        {{"--batch", "1", "--out", "/sys/trellwick-batch"},
         "cannot make the batch folder '/sys/trellwick-batch': "},
        {{"--batch-merge", "nowhere"}, "trellwick: cannot merge 'nowhere': no such file"},
        {{"--batch-merge", "half"}, "the run folder 'half/run-1' has no status.txt"},
        {{"--batch-merge", "half", "--out", "mine"}, "the folder 'mine' holds 'notes.txt'"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Trellwick(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_TRUE(Contains(outcome.err, c.message)) << outcome.err;
        EXPECT_FALSE(fs::exists(m_folder / "runs")) << c.message;
    }
    EXPECT_EQ(ReadFile(m_folder / "mine" / "notes.txt"), "mine\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "mine"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(m_folder / "half" / "summary.csv"));
}

}  // namespace
