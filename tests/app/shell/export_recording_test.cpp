// File / Export Recording in the window: the run recorded so far, as the command line's --export writes it.
#include <sqlite3.h>

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <filesystem>

#include "app/document/trace_writer.h"
#include "app/shell/resources.h"
#include "tests/app/study_support.h"

namespace {

// The rows of `sql` as text, NULL as "NULL", the fields of a row joined by commas.
std::vector<std::string> Query(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row += (i > 0 ? "," : "") + std::string(text != nullptr ? text : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The fields of a line that quotes none.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

class ExportRecordingTest : public StudyTest {
protected:
    // The command as a click on it, writing where the test says; notes whether the clock stood still meanwhile.
    void Export(const std::string& name) {
        app->m_chooseRecordingFile = [this, name] {
            pausedWhileChoosing = Doc().IsPaused();
            return name.empty() ? QString() : QString::fromStdString(Path(name));
        };
        Trigger(res::ID_FILE_EXPORT_RECORDING);
    }
    bool pausedWhileChoosing = false;
};

// The command is in the File menu and there once a tick is recorded; what it writes is every tick the window
// ran, row for row the trace's, with the members' Even/Odd spans tiling their ticks.
TEST_F(ExportRecordingTest, TheWindowExportsTheTicksItRan) {
    StartScene();
    QAction* command = Command(res::ID_FILE_EXPORT_RECORDING);
    ASSERT_NE(command, nullptr);
    bool inFileMenu = false;
    for (QAction* menu : Frame().menuBar()->actions()) {
        if (menu->menu() != nullptr && menu->text() == "&File") {
            inFileMenu = menu->menu()->actions().contains(command);
        }
    }
    EXPECT_TRUE(inFileMenu);
    EXPECT_FALSE(command->isEnabled());

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        Timer(1);
        for (const TraceRow& row : CollectTraceRows(Doc(), Doc().GetTickCount())) {
            std::string line = CTraceWriter::FormatRow(row);
            line.pop_back();
            expected.push_back(line);
        }
    }
    const std::uint64_t ticks = Doc().GetTickCount();
    ASSERT_GT(ticks, 6u);
    EXPECT_TRUE(command->isEnabled());

    Export("run.sqlite");
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    EXPECT_TRUE(pausedWhileChoosing);
    EXPECT_FALSE(Doc().IsPaused());
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Written run.sqlite");

    const std::string db = Path("run.sqlite");
    // The trace's columns as the trace writes them, from the database's values.
    const std::vector<std::string> rows = Query(
        db,
        "SELECT p.tick, t.time_s, p.entity, CASE e.role WHEN 'leader' THEN 'Squad Leader' ELSE 'Squad Member' END, "
        "p.x, p.y, p.z, p.speed, p.state, p.colour, p.waypoint, p.path_length, p.goal_x, p.goal_y "
        "FROM positions p JOIN ticks t USING (tick) JOIN entities e USING (entity) ORDER BY p.tick, p.entity");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string> got = Split(rows[i]);
        const std::vector<std::string> want = Split(expected[i]);
        ASSERT_EQ(got.size(), want.size()) << rows[i];
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (want[k].empty()) {
                EXPECT_EQ(got[k], "NULL") << i << ":" << k;
            } else if (k == 1 || (k >= 4 && k <= 7) || k >= 12) {
                EXPECT_EQ(std::stof(got[k]), std::stof(want[k])) << i << ":" << k;
            } else {
                EXPECT_EQ(got[k], want[k]) << i << ":" << k;
            }
        }
    }
    EXPECT_EQ(Query(db, "SELECT value FROM metadata WHERE key = 'ticks'"),
              std::vector<std::string>{std::to_string(ticks)});
    // Each member's spans follow each other from tick 1 to the last without a gap.
    EXPECT_EQ(Query(db,
                    "SELECT entity, min(first_tick), max(last_tick), sum(last_tick - first_tick + 1) FROM state_spans "
                    "GROUP BY entity ORDER BY entity"),
              (std::vector<std::string>{"0,1," + std::to_string(ticks) + "," + std::to_string(ticks),
                                        "1,1," + std::to_string(ticks) + "," + std::to_string(ticks),
                                        "2,1," + std::to_string(ticks) + "," + std::to_string(ticks),
                                        "3,1," + std::to_string(ticks) + "," + std::to_string(ticks)}));
    EXPECT_GE(Query(db, "SELECT * FROM state_spans WHERE entity = 1").size(), 3u);
}

// A file that cannot be written is one message with the reason, and the clock goes on as before; cancelling
// the dialog writes and says nothing.
TEST_F(ExportRecordingTest, AnExportThatCannotBeWrittenSaysWhy) {
    StartScene();
    Timer(3);
    Export("none/run.sqlite");
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].caption, "Export Recording");
    EXPECT_NE(reporter.messages[0].text.find("cannot write the export"), std::string::npos)
        << reporter.messages[0].text;
    EXPECT_FALSE(Doc().IsPaused());
    EXPECT_FALSE(std::filesystem::exists(Path("none")));

    reporter.messages.clear();
    Export("");
    EXPECT_TRUE(reporter.messages.empty());
}

}  // namespace
