// --export: the recorded run as an SQLite database, checked against the trace the same run writes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCryptographicHash>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

struct Cell {
    bool null = true;
    std::string text;
    double number = 0.0;
};
using Rows = std::vector<std::vector<Cell>>;

// The rows of `sql` on the database at `path`, opened read-only.
Rows Query(const fs::path& path, const std::string& sql) {
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<Cell>& row = rows.emplace_back();
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                Cell cell;
                cell.null = sqlite3_column_type(statement, i) == SQLITE_NULL;
                if (!cell.null) {
                    cell.number = sqlite3_column_double(statement, i);
                    cell.text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                }
                row.push_back(cell);
            }
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string One(const fs::path& path, const std::string& sql) {
    const Rows rows = Query(path, sql);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0].text : "(" + std::to_string(rows.size()) + " rows)";
}

std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The database's row for one trace row is the trace's values: numbers as the same float, an empty field as
// NULL, texts as they are.
void ExpectSameRow(const std::vector<std::string>& trace, const std::vector<Cell>& row, const std::string& where) {
    // positions: tick, entity, x, y, state, goal_x, goal_y, z, speed, colour, waypoint, path_length
    // trace: tick,time,entity,kind,x,y,z,speed,state,colour,waypoint,path_length,goal_x,goal_y
    const int traceColumn[] = {0, 2, 4, 5, 8, 12, 13, 6, 7, 9, 10, 11};
    const bool isFloat[] = {false, false, true, true, false, true, true, true, true, false, false, false};
    ASSERT_EQ(trace.size(), 14u) << where;
    ASSERT_EQ(row.size(), 12u) << where;
    for (int i = 0; i < 12; ++i) {
        const std::string& field = trace[static_cast<std::size_t>(traceColumn[i])];
        const Cell& cell = row[static_cast<std::size_t>(i)];
        if (field.empty()) {
            EXPECT_TRUE(cell.null) << where << " column " << i << ": " << cell.text;
        } else if (isFloat[i]) {
            ASSERT_FALSE(cell.null) << where << " column " << i;
            EXPECT_EQ(static_cast<float>(cell.number), std::stof(field)) << where << " column " << i;
        } else {
            EXPECT_EQ(cell.text, field) << where << " column " << i;
        }
    }
}

// The positions are the trace's rows, one for one; the state spans tile every entity's ticks and agree with
// the positions; every state change lands in the state it names; the trace's digest is the trace's SHA-256.
// A replay of the same run exports the same database.
TEST_F(RunTest, ExportAgreesWithTheTraceOfTheSameRun) {
    UseExampleScenario();
    constexpr int kTicks = 400;
    const Outcome outcome = Trellwick({"--headless", "--ticks", std::to_string(kTicks), "--seed", "5", "--trace",
                                       "t.csv", "--export", "e.sqlite", "--save-run", "r.trun"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const fs::path db = m_folder / "e.sqlite";
    const std::string trace = ReadFile(m_folder / "t.csv");
    const std::vector<std::string> lines = Lines(trace);
    const Rows positions = Query(db,
                                 "SELECT tick, entity, x, y, state, goal_x, goal_y, z, speed, colour, waypoint, "
                                 "path_length FROM positions ORDER BY tick, entity");
    ASSERT_EQ(positions.size() + 1, lines.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        ExpectSameRow(Fields(lines[i + 1]), positions[i], "row " + std::to_string(i + 1));
    }

    EXPECT_EQ(One(db, "SELECT count(*) FROM ticks"), std::to_string(kTicks));
    EXPECT_EQ(One(db, "SELECT time_s FROM ticks WHERE tick = 400"), "13.2");
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"seed", "5"}, {"ticks", "400"}, {"tick_seconds", "0.033"}, {"format_version", "1"}}) {
        EXPECT_EQ(One(db, "SELECT value FROM metadata WHERE key = '" + key + "'"), value) << key;
    }
    EXPECT_EQ(One(db, "SELECT value FROM metadata WHERE key = 'program_version'").empty(), false);
    EXPECT_EQ(One(db, "SELECT group_concat(role || ':' || path, ' ') FROM files"),
              "network:demo.wpn leader:SquadLeader.stm member:SquadMember.stm");
    EXPECT_EQ(One(db, "SELECT sha256 FROM files WHERE role = 'member'"),
              Sha256(ReadFile(m_folder / "SquadMember.stm")));
    EXPECT_EQ(One(db, "SELECT group_concat(entity || ':' || role, ' ') FROM entities"),
              "0:leader 1:member 2:member 3:member");
    EXPECT_EQ(One(db, "SELECT digest FROM digests WHERE kind = 'trace' AND tick = 400"), Sha256(trace));
    EXPECT_EQ(One(db, "SELECT count(*) FROM digests WHERE kind = 'world' AND tick = 400"), "1");
    // Every column of every table has its row in the column table.
    EXPECT_EQ(One(db,
                  "SELECT count(*) FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type = 'table' "
                  "AND NOT EXISTS (SELECT 1 FROM columns WHERE table_name = m.name AND column_name = c.name)"),
              "0");
    EXPECT_EQ(One(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'positions_by_entity'"),
              "1");

    // Spans: ordered by entity and first tick, each starts after the last, the first at 1, the last at 400.
    const Rows spans = Query(db, "SELECT entity, first_tick, last_tick FROM state_spans ORDER BY entity, first_tick");
    std::map<int, long> next;
    for (const auto& span : spans) {
        const int entity = static_cast<int>(span[0].number);
        EXPECT_EQ(static_cast<long>(span[1].number), next.count(entity) ? next[entity] : 1L) << entity;
        EXPECT_LE(span[1].number, span[2].number);
        next[entity] = static_cast<long>(span[2].number) + 1;
    }
    ASSERT_EQ(next.size(), 4u);
    for (const auto& [entity, after] : next) {
        EXPECT_EQ(after, kTicks + 1) << entity;
    }
    EXPECT_GT(spans.size(), 4u);  // the squad walks: states change
    EXPECT_EQ(One(db,
                  "SELECT count(*) FROM positions p JOIN state_spans s ON p.entity = s.entity AND p.tick BETWEEN "
                  "s.first_tick AND s.last_tick WHERE p.state IS NOT s.state"),
              "0");
    EXPECT_EQ(One(db,
                  "SELECT count(*) FROM state_changes c JOIN positions p USING (tick, entity) "
                  "WHERE p.state IS NOT c.to_state"),
              "0");
    EXPECT_GT(std::stoi(One(db, "SELECT count(*) FROM state_changes")), 4);

    const Outcome replay = Trellwick({"--headless", "--replay", "r.trun", "--export", "replay.sqlite"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const fs::path again = m_folder / "replay.sqlite";
    for (const char* table : {"positions", "state_spans", "state_changes", "ticks", "digests", "files"}) {
        const std::string all = std::string("SELECT * FROM ") + table;
        const Rows first = Query(db, all);
        const Rows second = Query(again, all);
        ASSERT_EQ(first.size(), second.size()) << table;
        for (std::size_t i = 0; i < first.size(); ++i) {
            for (std::size_t k = 0; k < first[i].size(); ++k) {
                EXPECT_EQ(first[i][k].text, second[i][k].text) << table << " row " << i;
            }
        }
    }
    EXPECT_TRUE(LeftOvers(m_folder).empty());
}

// A run of no ticks still has its squad and its files, and a trace of only the header, whose digest it keeps.
TEST_F(RunTest, AnExportOfNoTicksStillNamesTheSquad) {
    UseExampleScenario();
    const Outcome outcome =
        Trellwick({"--headless", "--ticks", "0", "--seed", "2", "--trace", "t.csv", "--export", "e.sqlite"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const fs::path db = m_folder / "e.sqlite";
    EXPECT_EQ(One(db, "SELECT count(*) FROM positions"), "0");
    EXPECT_EQ(One(db, "SELECT group_concat(entity || ':' || role, ' ') FROM entities"),
              "0:leader 1:member 2:member 3:member");
    EXPECT_EQ(One(db, "SELECT digest FROM digests WHERE kind = 'trace' AND tick = 0"),
              Sha256(ReadFile(m_folder / "t.csv")));
    EXPECT_EQ(One(db, "SELECT value FROM metadata WHERE key = 'ticks'"), "0");
}

// A script error that stops the run is a row with its place in the file; the ticks up to it are exported.
TEST_F(RunTest, ExportNamesTheScriptErrorThatStoppedTheRun) {
    UseExampleScenario();
    const std::string code =
        "class Boom:\n    def __init__(self, state):\n        self.calls = 0\n\n    def execute(self):\n"
        "        self.calls += 1\n        if self.calls == 5:\n            1 / 0\n";
    WriteFile(m_folder / "SquadLeader.stm", "<states>\nA\n</states>\n<state>\nA 0\n<iterate_action>\nPython Boom " +
                                                std::to_string(code.size()) + "\n" + code + "</state>\n");
    const Outcome outcome = Trellwick({"--headless", "--ticks", "50", "--seed", "1", "--export", "e.sqlite"});
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    const fs::path db = m_folder / "e.sqlite";
    const Rows errors = Query(db, "SELECT tick, entity, state, element, file, line, message, text FROM script_errors");
    ASSERT_EQ(errors.size(), 1u);
    const std::vector<Cell>& error = errors[0];
    EXPECT_EQ(error[0].text, "5");
    EXPECT_EQ(error[1].text, "0");
    EXPECT_EQ(error[2].text, "A");
    EXPECT_NE(error[3].text.find("iterate action 1"), std::string::npos) << error[3].text;
    EXPECT_EQ(fs::path(error[4].text).filename(), "SquadLeader.stm");
    EXPECT_EQ(error[5].text, "15");  // the line of "1 / 0"
    EXPECT_EQ(error[6].text, "ZeroDivisionError: division by zero");
    // The text the window shows after "Script Error!", which names the line of the code block.
    EXPECT_NE(error[7].text.find("Boom: line 9 (execute)"), std::string::npos) << error[7].text;
    EXPECT_EQ(One(db, "SELECT max(tick) FROM positions"), "5");
}

// An export that cannot be written is refused before the run with the reason; one that replaces a file
// replaces it whole and leaves nothing beside it.
TEST_F(RunTest, ExportIsRefusedWhereItCannotGoAndReplacesWhole) {
    UseExampleScenario();
    struct Case {
        const char* path;
        const char* message;  // part of the error; empty: the run succeeds
    };
    const Case cases[] = {
        {"-", "cannot go to the standard output"},
        {"missing/e.sqlite", "cannot write the export"},
        {"t.csv", "same file as the trace"},
        {"old.sqlite", ""},
    };
    WriteFile(m_folder / "old.sqlite", "not a database at all\n");
    for (const Case& test : cases) {
        const Outcome outcome =
            Trellwick({"--headless", "--ticks", "3", "--trace", "t.csv", "--export", test.path});
        if (*test.message != '\0') {
            EXPECT_EQ(outcome.status, 2) << test.path;
            EXPECT_NE(outcome.err.find(test.message), std::string::npos) << test.path << ": " << outcome.err;
        } else {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(One(m_folder / test.path, "SELECT count(*) FROM positions"), "12");
        }
    }
    EXPECT_FALSE(fs::exists(m_folder / "-"));
    EXPECT_TRUE(LeftOvers(m_folder).empty());
}

// A disk that fills while the database is written (a file size limit, its signal ignored as a full disk would
// have it) fails the export with the reason and leaves the file that was there as it was, with nothing beside it.
TEST_F(RunTest, AnExportThatCannotBeFinishedKeepsTheOldFile) {
    UseExampleScenario();
    WriteFile(m_folder / "e.sqlite", "the old export\n");
    const Outcome outcome = RunProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" --headless --ticks 400 --export e.sqlite",
                    kProgram.string()},
        m_folder);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find("trellwick: cannot write the export '"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("; the file that was there is kept as it was\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(m_folder / "e.sqlite"), "the old export\n");
    EXPECT_TRUE(LeftOvers(m_folder).empty());
}

}  // namespace
