// --export of a headless run is written as the run goes: the database must hold what the export of the whole
// recording of the same run holds, and the recorder must keep only its last few ticks meanwhile.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document/recording_export.h"
#include "app/document/run_recorder.h"
#include "app/document/state_machine_reload.h"
#include "app/run/headless.h"
#include "app/shell/trellwick_app.h"
#include "tests/app/app_test_support.h"

namespace {

namespace fs = std::filesystem;

// Every row of `sql`, each value with its type; a REAL by its bits, so that two exports agree only when they
// hold the same double.
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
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
                const int type = sqlite3_column_type(statement, i);
                row += std::to_string(type) + ':';
                if (type == SQLITE_FLOAT) {
                    const double value = sqlite3_column_double(statement, i);
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, &value, sizeof bits);
                    row += std::to_string(bits);
                } else if (type != SQLITE_NULL) {
                    row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                }
                row += '|';
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::size_t Count(const std::string& path, const std::string& where) {
    return Rows(path, "SELECT 1 FROM " + where).size();
}

std::size_t Entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A member machine whose scripted action raises on its `trip`-th call.
std::string TrippingMemberMachine(int trip) {
    const std::string code = "\n"
                             "class Trip:\n"
                             "    def __init__(self, state):\n"
                             "        self.state = state\n"
                             "        self.calls = 0\n"
                             "\n"
                             "    def execute(self):\n"
                             "        self.calls += 1\n"
                             "        if self.calls == " +
                             std::to_string(trip) +
                             ":\n"
                             "            raise RuntimeError('tripwire')\n"
                             "        self.state.entity().on_waiting_for_command()\n";
    return "<states>\nWaiting\n</states>\n"
           "<state>\nWaiting 0\n"
           "<iterate_action>\nAdd 1\n"
           "<iterate_action>\nPython Trip " +
           std::to_string(code.size()) + code + "</state>\n";
}

// The demonstration's files in a folder of the test's own, so that a reload can bring another machine.
CTrellwickDoc::ScenarioFiles CopyScenario(const fs::path& folder) {
    CTrellwickDoc::ScenarioFiles files;
    for (std::string* file : {&files.network, &files.leaderMachine, &files.memberMachine}) {
        const fs::path copy = folder / *file;
        fs::copy_file(ProgramData(*file), copy, fs::copy_options::overwrite_existing);
        *file = copy.string();
    }
    return files;
}

constexpr std::uint64_t kTicksBeforeReload = CRecordingExportStream::kBatchTicks + 100;

// A headless run of the demonstration's files copied into `folder`, exported to `streamed` as it goes: past
// one batch of ticks, then a reload between ticks (the tick before it is recorded again) of a machine whose
// script fails some ticks later, which stops the run. With `whole`, the recorder keeps every tick, and the
// recording is exported there too, as the window exports it.
void RunWithAReload(const fs::path& folder, const std::string& streamed, const std::string* whole) {
    fs::create_directories(folder);
    const CTrellwickDoc::ScenarioFiles files = CopyScenario(folder);
    CommandLineOptions options;
    options.headless = true;
    options.seed = 4242;
    options.exportFile = streamed;
    // The interpreter is the test program's: its generator is seeded as a run's own would be.
    ASSERT_TRUE(SeedScripts(options));
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    run.SetScenarioFiles(files);
    ASSERT_EQ(run.Start(), kExitOk);
    CRunRecorder& recorder = *run.GetApp().GetRunRecorder();
    if (whole != nullptr) {
        recorder.SetCap(0);
    }
    for (std::uint64_t tick = 0; tick < kTicksBeforeReload; ++tick) {
        ASSERT_TRUE(run.Step(false)) << "tick " << tick;
    }
    WriteText(files.memberMachine, TrippingMemberMachine(30));
    ASSERT_TRUE(ReloadStateMachines(*run.GetApp().GetDocument()).failures.empty());
    bool stopped = false;
    for (int tick = 0; tick < 100 && !stopped; ++tick) {
        stopped = !run.Step(false);
    }
    ASSERT_TRUE(stopped) << "the tripwire never fired";
    if (whole != nullptr) {
        std::string error;
        ASSERT_TRUE(ExportRunRecording(recorder, *whole, error)) << error;
    }
    ASSERT_TRUE(run.FinishExport());
    EXPECT_EQ(run.Finish(kExitScriptError), kExitScriptError);
}

// The same run twice: streamed with the recorder keeping its last few ticks, as a headless run has it, and
// streamed with every tick kept and exported whole beside it.
TEST(ExportStream, AStreamedExportHoldsWhatTheExportOfTheWholeRecordingHolds) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path root = folder.path().toStdString();
    const std::string windowed = (root / "windowed.sqlite").string();
    const std::string streamed = (root / "streamed.sqlite").string();
    const std::string whole = (root / "whole.sqlite").string();
    // In the same folder, as an error report names the machine file by its path.
    RunWithAReload(root / "scenario", windowed, nullptr);
    RunWithAReload(root / "scenario", streamed, &whole);

    // The run went through everything the export records.
    EXPECT_EQ(Count(windowed, "script_errors"), 1u);
    EXPECT_EQ(Count(windowed, "files WHERE read_after_tick = " + std::to_string(kTicksBeforeReload)), 2u);
    EXPECT_GT(Count(windowed, "state_changes"), 10u);
    EXPECT_GT(Count(windowed, "state_spans"), 10u);
    EXPECT_EQ(Count(windowed, "digests WHERE kind = 'trace'"), 1u);

    for (const char* table : {"metadata", "files", "columns", "entities", "ticks", "positions", "state_spans",
                              "state_changes", "script_errors", "digests", "sqlite_master"}) {
        SCOPED_TRACE(table);
        const std::string sql = std::string("SELECT * FROM ") + table;
        const std::vector<std::string> expected = Rows(whole, sql);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Rows(streamed, sql), expected);
        EXPECT_EQ(Rows(windowed, sql), expected);
    }
}

TEST(ExportStream, AHeadlessExportKeepsOnlyTheLastTicksInMemory) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("run.sqlite").toStdString();
    WriteText(path, "the file that was there");

    CommandLineOptions options;
    options.headless = true;
    options.seed = 5;
    options.exportFile = path;
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    ASSERT_EQ(run.Start(), kExitOk);
    const cRecording& recording = run.GetApp().GetRunRecorder()->GetRecording();
    constexpr std::uint64_t kTicks = 20 * CRecordingExportStream::kRecorderWindow;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        ASSERT_TRUE(run.Step(false));
        EXPECT_LE(recording.GetTickCount(), CRecordingExportStream::kRecorderWindow);
        // Every tick but the last is in the database already (tick 0 among them).
        ASSERT_EQ(run.GetExport()->GetTicksWritten(), tick);
    }
    // Nothing is published before the end: the database grows beside the old file.
    std::ifstream old(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the file that was there");
    EXPECT_EQ(Entries(folder.path().toStdString()), 2u);
    ASSERT_TRUE(run.FinishExport());
    EXPECT_EQ(Count(path, "ticks"), kTicks);
    EXPECT_EQ(Rows(path, "SELECT value FROM metadata WHERE key IN ('dropped_ticks', 'first_tick', 'ticks') "
                         "ORDER BY key"),
              (std::vector<std::string>{"3:0|", "3:1|", "3:" + std::to_string(kTicks) + "|"}));
    EXPECT_EQ(Entries(folder.path().toStdString()), 1u);
    EXPECT_EQ(run.Finish(kExitOk), kExitOk);
}

}  // namespace
