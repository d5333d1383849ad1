// --export of a run that is stopped, or ended at once, while its database is being written as it goes; and
// the export of a replay, which is the export of the run it replays.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every row of `sql`, each value as SQLite quotes it (a REAL with every digit it needs).
std::vector<std::string> Rows(const fs::path& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += std::to_string(sqlite3_column_type(statement, i)) + ':' +
                       (text != nullptr ? reinterpret_cast<const char*>(text) : "") + '|';
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string Value(const fs::path& path, const std::string& key) {
    const std::vector<std::string> rows = Rows(path, "SELECT value FROM metadata WHERE key = '" + key + "'");
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
}

// Inserts `code` into the member's test of having arrived, run on its `call`-th call.
void PutIntoTheMembersTest(const fs::path& file, int call, const std::string& code) {
    const std::string inserted = "        global calls\n"
                                 "        calls = globals().get('calls', 0) + 1\n"
                                 "        if calls == " +
                                 std::to_string(call) + ":\n            " + code + "\n";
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

// A first Ctrl+C ends the run at a tick, and the export is published with every tick up to there, as the
// trace and the run file are. A second one ends the program at once: the export, written whole or not at
// all like the run file, is then not published, the file that was there is kept, and nothing is left behind.
TEST_F(RunTest, AStoppedRunPublishesItsExportAndAnEndAtOnceKeepsTheOldFile) {
    const struct {
        const char* name;
        int signals;
    } cases[] = {{"stopped", 1}, {"ended at once", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        UseExampleScenario();
        WriteFile(m_folder / "x.sqlite", "the file that was there");
        if (c.signals == 2) {
            // Asleep in native code with every signal blocked on its thread, where a stop request cannot reach
            // it: only the end at once ends the run.
            PutIntoTheMembersTest(m_folder / "SquadMember.stm", 40,
                                  "libc = __import__('ctypes').CDLL(None); signals = bytes(128); "
                                  "libc.sigfillset(signals); libc.pthread_sigmask(0, signals, None); "
                                  "open('asleep', 'w').close(); libc.sleep(600)");
        }
        const Outcome outcome = RunProgram(
            kProgram,
            {"--headless", "--seed", "3", "--ticks", "100000000", "--trace", "t.csv", "--export", "x.sqlite",
             "--script-timeout", "0"},
            m_folder, std::chrono::seconds(120),
            [&, sent = 0]() mutable {
                if (c.signals == 1) {
                    return fs::exists(m_folder / "t.csv") && fs::file_size(m_folder / "t.csv") > 100000;
                }
                // The second once the program has taken the first: two sent together may arrive as one.
                return fs::exists(m_folder / "asleep") &&
                       (sent++ == 0 || Contains(ReadFile(m_folder / ".stderr"), "SIGINT: stopping"));
            },
            SIGINT, c.signals);
        EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
        ExpectWholeTrace(ReadFile(m_folder / "t.csv"));
        if (c.signals == 1) {
            const std::size_t ticks = (Lines(ReadFile(m_folder / "t.csv")).size() - 1) / 4;
            EXPECT_TRUE(Contains(outcome.err, "stopped after " + std::to_string(ticks) + " ticks")) << outcome.err;
            EXPECT_EQ(Value(m_folder / "x.sqlite", "ticks"), "3:" + std::to_string(ticks) + "|");
            EXPECT_EQ(Rows(m_folder / "x.sqlite", "SELECT tick FROM ticks").size(), ticks);
        } else {
            EXPECT_TRUE(Contains(outcome.err, "stopped at once by a second SIGINT")) << outcome.err;
            EXPECT_TRUE(ReadFile(m_folder / "x.sqlite") == "the file that was there");
        }
        EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
    }
}

// A disk that fills while the run goes (a file size limit, its signal ignored as a full disk would have it)
// fails the export at one of its batches of ticks: the run goes on to its last tick and ends with the export's
// reason, once, the file that was there kept and nothing beside it.
TEST_F(RunTest, ADiskThatFillsDuringTheRunFailsTheExportAndTheRunGoesOn) {
    UseExampleScenario();
    WriteFile(m_folder / "e.sqlite", "the old export\n");
    const Outcome outcome = RunProgram(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 2048; exec \"$0\" --headless --seed 2 --ticks 12000 --export e.sqlite",
         kProgram.string()},
        m_folder);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "trellwick: cannot write the export '")) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "e.sqlite': ")) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "; the file that was there is kept as it was\n")) << outcome.err;
    EXPECT_EQ(ReadFile(m_folder / "e.sqlite"), "the old export\n");
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

// A replay's export is the export of the run it replays, up to the script error that stopped it: the replay
// writes its database as it goes too.
TEST_F(RunTest, TheExportOfAReplayIsTheExportOfTheRun) {
    UseExampleScenario();
    PutIntoTheMembersTest(m_folder / "SquadMember.stm", 60, "raise RuntimeError('tripwire')");
    const Outcome run =
        Trellwick({"--headless", "--seed", "8", "--ticks", "5000", "--export", "run.sqlite", "--save-run", "r.trun"});
    EXPECT_NE(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "tripwire")) << run.err;
    const Outcome replay = Trellwick({"--headless", "--replay", "r.trun", "--export", "replay.sqlite"});
    EXPECT_EQ(Rows(m_folder / "replay.sqlite", "SELECT * FROM script_errors").size(), 1u) << replay.err;
    // The replay reads the machine from a folder of its own, and its error report names the file there.
    const std::string errors = "SELECT tick, entity, state, element, line, message, text FROM script_errors";
    for (const std::string sql : {"SELECT * FROM metadata", "SELECT * FROM files", "SELECT * FROM columns",
                                   "SELECT * FROM entities", "SELECT * FROM ticks", "SELECT * FROM positions",
                                   "SELECT * FROM state_spans", "SELECT * FROM state_changes", errors.c_str(),
                                   "SELECT * FROM digests"}) {
        SCOPED_TRACE(sql);
        const std::vector<std::string> expected = Rows(m_folder / "run.sqlite", sql);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Rows(m_folder / "replay.sqlite", sql), expected);
    }
    EXPECT_EQ(LeftOvers(m_folder), std::vector<std::string>{});
}

}  // namespace
