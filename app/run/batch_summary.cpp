#include "app/run/batch_summary.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "app/document/file_safety.h"
#include "app/run/batch_plan.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The distance goal_reached() calls arrived.
constexpr double kArrivalDistance = 1.5;

struct RunFolder {
    std::uint32_t seed = 0;
    fs::path path;
};

// An open database, closed when it goes.
struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement Prepare(sqlite3* database, const std::string& sql, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(database);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

bool Execute(sqlite3* database, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : sqlite3_errmsg(database);
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::string Text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

std::optional<double> OptionalReal(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_double(statement, column);
}

std::string Identifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// One integer a query gives, 0 for none.
bool QueryInteger(sqlite3* database, const std::string& sql, std::int64_t& value, std::string& error) {
    const Statement statement = Prepare(database, sql, error);
    if (!statement) {
        return false;
    }
    const int step = sqlite3_step(statement.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        error = sqlite3_errmsg(database);
        return false;
    }
    value = step == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : 0;
    return true;
}

// The status line of a run folder: "ok", "failed: REASON" or "stopped: REASON". A file that is no status
// file (too long, another first word) is taken as none.
bool ReadStatus(const fs::path& folder, std::string& status, std::string& reason) {
    const fs::path path = folder / kRunStatus;
    if (!InputFileProblem(path.string()).empty()) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string line(4096, '\0');
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(in.gcount()));
    if (const std::size_t end = line.find('\n'); end != std::string::npos) {
        line.resize(end);
    } else {
        return false;  // cut off, or written by something else
    }
    const std::size_t colon = line.find(": ");
    status = line.substr(0, colon);
    reason = colon == std::string::npos ? std::string() : line.substr(colon + 2);
    return status == "ok" || status == "failed" || status == "stopped";
}

}  // namespace

JourneyCount CountJourneys(const std::vector<PositionRow>& rows) {
    JourneyCount count;
    bool inJourney = false;
    bool arrived = false;
    std::int64_t firstTick = 0;
    double goalX = 0, goalY = 0;
    for (const PositionRow& row : rows) {
        if (!row.goalX || !row.goalY) {
            inJourney = false;
            continue;
        }
        // Compared as stored: a goal is the same only when both coordinates are the same numbers.
        if (!inJourney || *row.goalX != goalX || *row.goalY != goalY) {
            inJourney = true;
            arrived = false;
            firstTick = row.tick;
            goalX = *row.goalX;
            goalY = *row.goalY;
            ++count.journeys;
        }
        if (!arrived && std::hypot(row.x - goalX, row.y - goalY) < kArrivalDistance) {
            arrived = true;
            ++count.arrivals;
            count.ticksToGoal += row.tick - firstTick + 1;
        }
    }
    return count;
}

namespace {

// What the summary takes of one run's export.
bool ReadExport(sqlite3* database, BatchRunSummary& run, std::vector<BatchStateTime>& states,
                std::string& error) {
    std::int64_t value = 0;
    if (!QueryInteger(database, "SELECT COALESCE(MAX(tick), 0) FROM ticks", value, error)) {
        return false;
    }
    run.ticks = value;
    if (!QueryInteger(database, "SELECT COUNT(*) FROM state_changes", value, error)) {
        return false;
    }
    run.stateChanges = value;
    if (!QueryInteger(database, "SELECT COUNT(*) FROM script_errors", value, error)) {
        return false;
    }
    run.scriptErrors = value;

    double tickSeconds = 0.0;
    {
        const Statement statement =
            Prepare(database, "SELECT value FROM metadata WHERE key = 'tick_seconds'", error);
        if (!statement) {
            return false;
        }
        if (sqlite3_step(statement.get()) == SQLITE_ROW) {
            const std::string text = Text(statement.get(), 0);
            std::from_chars(text.data(), text.data() + text.size(), tickSeconds);
        }
    }

    JourneyCount total;
    {
        const Statement statement =
            Prepare(database,
                    "SELECT entity, tick, x, y, goal_x, goal_y FROM positions ORDER BY entity, tick", error);
        if (!statement) {
            return false;
        }
        std::vector<PositionRow> rows;
        std::optional<std::int64_t> entity;
        const auto count = [&] {
            const JourneyCount one = CountJourneys(rows);
            total.journeys += one.journeys;
            total.arrivals += one.arrivals;
            total.ticksToGoal += one.ticksToGoal;
            rows.clear();
        };
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const std::int64_t rowEntity = sqlite3_column_int64(statement.get(), 0);
            if (entity && *entity != rowEntity) {
                count();
            }
            entity = rowEntity;
            PositionRow row;
            row.tick = sqlite3_column_int64(statement.get(), 1);
            row.x = sqlite3_column_double(statement.get(), 2);
            row.y = sqlite3_column_double(statement.get(), 3);
            row.goalX = OptionalReal(statement.get(), 4);
            row.goalY = OptionalReal(statement.get(), 5);
            rows.push_back(row);
        }
        if (step != SQLITE_DONE) {
            error = sqlite3_errmsg(database);
            return false;
        }
        count();
    }
    run.journeys = total.journeys;
    run.arrivals = total.arrivals;
    if (total.arrivals > 0) {
        run.meanTicksToGoal = static_cast<double>(total.ticksToGoal) / static_cast<double>(total.arrivals);
        run.meanTimeToGoal = *run.meanTicksToGoal * tickSeconds;
    }

    {
        // The world's digest the run file keeps for the last tick; the trace's own digest only when there is
        // no other.
        const Statement statement = Prepare(
            database, "SELECT digest FROM digests ORDER BY tick DESC, kind = 'trace', kind LIMIT 1", error);
        if (!statement) {
            return false;
        }
        if (sqlite3_step(statement.get()) == SQLITE_ROW) {
            run.digest = Text(statement.get(), 0);
        }
    }
    {
        const Statement statement =
            Prepare(database,
                    "SELECT entity, COALESCE(state, ''), SUM(last_tick - first_tick + 1) "
                    "FROM state_spans GROUP BY entity, COALESCE(state, '') "
                    "ORDER BY entity, COALESCE(state, '')",
                    error);
        if (!statement) {
            return false;
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
            states.push_back({run.seed, sqlite3_column_int64(statement.get(), 0), Text(statement.get(), 1),
                              sqlite3_column_int64(statement.get(), 2)});
        }
        if (step != SQLITE_DONE) {
            error = sqlite3_errmsg(database);
            return false;
        }
    }
    return true;
}

Database OpenReadOnly(const fs::path& path, std::string& error) {
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = database != nullptr ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        return nullptr;
    }
    return Database(database);
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string NumberText(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

template <class Number>
std::string OptionalText(const std::optional<Number>& value) {
    if (!value) {
        return {};
    }
    if constexpr (std::is_floating_point_v<Number>) {
        return NumberText(*value);
    } else {
        return std::to_string(*value);
    }
}

constexpr const char* kRunColumns[] = {"seed",
                                       "status",
                                       "reason",
                                       "ticks",
                                       "journeys",
                                       "arrivals",
                                       "mean_ticks_to_goal",
                                       "mean_time_to_goal_s",
                                       "state_changes",
                                       "script_errors",
                                       "digest"};

std::string RunsCsv(const std::vector<BatchRunSummary>& runs) {
    std::string text;
    for (const char* column : kRunColumns) {
        text += std::string(text.empty() ? "" : ",") + column;
    }
    text += '\n';
    for (const BatchRunSummary& run : runs) {
        const std::string fields[] = {std::to_string(run.seed),
                                      run.status,
                                      CsvField(run.reason),
                                      OptionalText(run.ticks),
                                      OptionalText(run.journeys),
                                      OptionalText(run.arrivals),
                                      OptionalText(run.meanTicksToGoal),
                                      OptionalText(run.meanTimeToGoal),
                                      OptionalText(run.stateChanges),
                                      OptionalText(run.scriptErrors),
                                      CsvField(run.digest)};
        std::string line;
        for (const std::string& field : fields) {
            line += (&field == fields ? "" : ",") + field;
        }
        text += line + '\n';
    }
    return text;
}

std::string StatesCsv(const std::vector<BatchStateTime>& states) {
    std::string text = "seed,entity,state,ticks\n";
    for (const BatchStateTime& state : states) {
        text += std::to_string(state.seed) + "," + std::to_string(state.entity) + "," +
                CsvField(state.state) + "," + std::to_string(state.ticks) + "\n";
    }
    return text;
}

// The summary's database, made in a temporary file beside it and renamed onto it only when whole.
class SummaryDatabase {
public:
    ~SummaryDatabase() {
        m_database.reset();
        if (!m_temporary.empty()) {
            ::unlink(m_temporary.c_str());
        }
    }

    bool Open(const fs::path& target, std::string& error) {
        m_target = target;
        const int fd = CreateTemporaryBeside(target.string(), m_temporary);
        if (fd < 0) {
            error = "cannot write " + Quoted(target.string()) + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        sqlite3* database = nullptr;
        if (sqlite3_open_v2(m_temporary.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            error = "cannot write " + Quoted(target.string()) + ": " +
                    (database != nullptr ? sqlite3_errmsg(database) : "out of memory");
            sqlite3_close(database);
            return false;
        }
        m_database.reset(database);
        // A new file that takes its name only once whole needs no journal.
        return Run("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", error);
    }

    // The tables of a run's export, each with the seed before its columns, made from the first export read.
    bool CopyRun(std::uint32_t seed, const fs::path& exportFile, std::string& error) {
        if (!Bind1("ATTACH DATABASE ?1 AS run", exportFile.string(), error)) {
            return false;
        }
        const bool copied = (m_tables.empty() ? MakeTables(error) : true) && Run("BEGIN", error) &&
                            CopyTables(seed, error) && Run("COMMIT", error);
        std::string detachError;
        Run("DETACH DATABASE run", detachError);
        return copied;
    }

    bool WriteSummary(const std::vector<BatchRunSummary>& runs, const std::vector<BatchStateTime>& states,
                      std::string& error) {
        if (!Run("BEGIN;"
                 "CREATE TABLE runs (seed INTEGER PRIMARY KEY, status TEXT NOT NULL, reason TEXT NOT NULL, "
                 "ticks INTEGER, journeys INTEGER, arrivals INTEGER, mean_ticks_to_goal REAL, "
                 "mean_time_to_goal_s REAL, state_changes INTEGER, script_errors INTEGER, digest TEXT);"
                 "CREATE TABLE state_time (seed INTEGER NOT NULL, entity INTEGER NOT NULL, state TEXT NOT "
                 "NULL, "
                 "ticks INTEGER NOT NULL, PRIMARY KEY (seed, entity, state));",
                 error)) {
            return false;
        }
        {
            const Statement insert =
                Prepare(m_database.get(), "INSERT INTO runs VALUES (?,?,?,?,?,?,?,?,?,?,?)", error);
            if (!insert) {
                return false;
            }
            for (const BatchRunSummary& run : runs) {
                sqlite3_stmt* s = insert.get();
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, run.seed);
                sqlite3_bind_text(s, 2, run.status.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 3, run.reason.c_str(), -1, SQLITE_TRANSIENT);
                BindOptional(s, 4, run.ticks);
                BindOptional(s, 5, run.journeys);
                BindOptional(s, 6, run.arrivals);
                BindOptional(s, 7, run.meanTicksToGoal);
                BindOptional(s, 8, run.meanTimeToGoal);
                BindOptional(s, 9, run.stateChanges);
                BindOptional(s, 10, run.scriptErrors);
                if (run.digest.empty()) {
                    sqlite3_bind_null(s, 11);
                } else {
                    sqlite3_bind_text(s, 11, run.digest.c_str(), -1, SQLITE_TRANSIENT);
                }
                if (sqlite3_step(s) != SQLITE_DONE) {
                    error = sqlite3_errmsg(m_database.get());
                    return false;
                }
            }
        }
        {
            const Statement insert =
                Prepare(m_database.get(), "INSERT INTO state_time VALUES (?,?,?,?)", error);
            if (!insert) {
                return false;
            }
            for (const BatchStateTime& state : states) {
                sqlite3_stmt* s = insert.get();
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, state.seed);
                sqlite3_bind_int64(s, 2, state.entity);
                sqlite3_bind_text(s, 3, state.state.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(s, 4, state.ticks);
                if (sqlite3_step(s) != SQLITE_DONE) {
                    error = sqlite3_errmsg(m_database.get());
                    return false;
                }
            }
        }
        return Run("COMMIT", error);
    }

    bool Commit(std::string& error) {
        if (sqlite3_close(m_database.release()) != SQLITE_OK) {
            error = "cannot finish " + Quoted(m_target.string());
            return false;
        }
        // On the disk before it takes the name, so a crash leaves the old summary or the new one.
        if (const int fd = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            error = "cannot write " + Quoted(m_target.string()) + ": " + std::strerror(errno);
            return false;
        }
        m_temporary.clear();
        return true;
    }

private:
    struct Table {
        std::string name;
        std::vector<std::string> columns;
    };

    bool Run(const std::string& sql, std::string& error) { return Execute(m_database.get(), sql, error); }

    bool Bind1(const std::string& sql, const std::string& text, std::string& error) {
        const Statement statement = Prepare(m_database.get(), sql, error);
        if (!statement) {
            return false;
        }
        sqlite3_bind_text(statement.get(), 1, text.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(m_database.get());
            return false;
        }
        return true;
    }

    template <class Number>
    static void BindOptional(sqlite3_stmt* statement, int index, const std::optional<Number>& value) {
        if (!value) {
            sqlite3_bind_null(statement, index);
        } else if constexpr (std::is_floating_point_v<Number>) {
            sqlite3_bind_double(statement, index, *value);
        } else {
            sqlite3_bind_int64(statement, index, *value);
        }
    }

    bool MakeTables(std::string& error) {
        std::vector<std::string> names;
        {
            const Statement statement = Prepare(m_database.get(),
                                                "SELECT name FROM run.sqlite_master WHERE type = 'table' AND "
                                                "name NOT LIKE 'sqlite%' ORDER BY name",
                                                error);
            if (!statement) {
                return false;
            }
            while (sqlite3_step(statement.get()) == SQLITE_ROW) {
                names.push_back(Text(statement.get(), 0));
            }
        }
        for (const std::string& name : names) {
            if (name == "runs" || name == "state_time") {
                continue;  // the summary's own
            }
            const Statement info =
                Prepare(m_database.get(), "PRAGMA run.table_info(" + Identifier(name) + ")", error);
            if (!info) {
                return false;
            }
            Table table{name, {}};
            std::string definition = "CREATE TABLE " + Identifier(name) + " (seed INTEGER NOT NULL";
            std::map<int, std::string> key;
            while (sqlite3_step(info.get()) == SQLITE_ROW) {
                const std::string column = Text(info.get(), 1);
                table.columns.push_back(column);
                definition += ", " + Identifier(column) + " " + Text(info.get(), 2) +
                              (sqlite3_column_int(info.get(), 3) != 0 ? " NOT NULL" : "");
                if (const int position = sqlite3_column_int(info.get(), 5); position > 0) {
                    key[position] = Identifier(column);
                }
            }
            if (!key.empty()) {
                definition += ", PRIMARY KEY (seed";
                for (const auto& [position, column] : key) {
                    definition += ", " + column;
                }
                definition += ")";
            }
            if (!Run(definition + ")", error)) {
                return false;
            }
            m_tables.push_back(std::move(table));
        }
        // What a plot of one entity over a run reads.
        const bool positions = std::any_of(m_tables.begin(), m_tables.end(),
                                           [](const Table& table) { return table.name == "positions"; });
        return !positions || Run("CREATE INDEX positions_by_entity ON positions (seed, entity, tick)", error);
    }

    bool CopyTables(std::uint32_t seed, std::string& error) {
        for (const Table& table : m_tables) {
            std::string columns;
            for (const std::string& column : table.columns) {
                columns += ", " + Identifier(column);
            }
            if (!Run("INSERT INTO main." + Identifier(table.name) + " (seed" + columns + ") SELECT " +
                         std::to_string(seed) + columns + " FROM run." + Identifier(table.name),
                     error)) {
                Run("ROLLBACK", error);
                return false;
            }
        }
        return true;
    }

    Database m_database;
    fs::path m_target;
    std::string m_temporary;
    std::vector<Table> m_tables;
};

bool WriteWhole(const fs::path& path, const std::string& text, std::string& error) {
    CAtomicFile file;
    if (!file.Open(path.string(), error)) {
        error = "cannot write " + Quoted(path.string()) + ": " + error;
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size() || !file.Commit(error)) {
        error =
            "cannot write " + Quoted(path.string()) + ": " + (error.empty() ? std::strerror(errno) : error);
        return false;
    }
    return true;
}

}  // namespace

bool WriteBatchSummary(const std::vector<std::string>& folders, const std::string& out, std::string& error,
                       BatchSummaryCounts* counts) {
    std::map<std::uint32_t, RunFolder> runFolders;
    for (const std::string& folder : folders) {
        std::error_code listError;
        fs::directory_iterator entries(folder, listError);
        if (listError) {
            error = "cannot read the batch folder " + Quoted(folder) + ": " +
                    (PathProblem(folder).empty() ? listError.message() : PathProblem(folder));
            return false;
        }
        for (const fs::directory_entry& entry : entries) {
            std::error_code kindError;
            const std::optional<std::uint32_t> seed = SeedOfRunFolder(entry.path().filename().string());
            if (!seed || !entry.is_directory(kindError)) {
                continue;
            }
            const auto [at, added] = runFolders.emplace(*seed, RunFolder{*seed, entry.path()});
            if (!added) {
                error = "the run of seed " + std::to_string(*seed) +
                        " is in two folders: " + Quoted(at->second.path.string()) + " and " +
                        Quoted(entry.path().string());
                return false;
            }
        }
    }

    std::vector<BatchRunSummary> runs;
    std::vector<BatchStateTime> states;
    BatchSummaryCounts found;
    SummaryDatabase summary;
    if (!summary.Open(fs::path(out) / kSummarySqlite, error)) {
        return false;
    }
    for (const auto& [seed, folder] : runFolders) {
        BatchRunSummary run;
        run.seed = seed;
        if (!ReadStatus(folder.path, run.status, run.reason)) {
            error = "the run folder " + Quoted(folder.path.string()) + " has no " + kRunStatus +
                    " (or only part of one): its run has not ended (it is still going, or what ran it was "
                    "killed)";
            return false;
        }
        if (run.status == "stopped") {
            found.stopped.push_back(seed);
            continue;
        }
        const fs::path exportFile = folder.path / kRunExport;
        if (run.status == "ok") {
            for (const char* file : {kRunExport, kRunTrace, kRunFile}) {
                if (const std::string problem = InputFileProblem((folder.path / file).string());
                    !problem.empty()) {
                    error = "the run folder " + Quoted(folder.path.string()) + " went through but its " +
                            file + " is missing or unreadable (" + problem + ")";
                    return false;
                }
            }
        }
        // A failed run may have written its export before it ended (a script error); one that crashed has
        // none, or half of one, and its row keeps its numbers empty.
        std::vector<BatchStateTime> runStates;
        if (InputFileProblem(exportFile.string()).empty()) {
            std::string readError;
            const Database database = OpenReadOnly(exportFile, readError);
            const bool read = database && ReadExport(database.get(), run, runStates, readError) &&
                              summary.CopyRun(seed, exportFile, readError);
            if (!read && run.status == "ok") {
                error = "cannot read the export " + Quoted(exportFile.string()) + ": " + readError;
                return false;
            }
            if (!read) {
                BatchRunSummary bare;
                bare.seed = seed;
                bare.status = run.status;
                bare.reason = run.reason;
                run = bare;
                runStates.clear();
            }
        }
        (run.status == "ok" ? found.ok : found.failed) += 1;
        states.insert(states.end(), runStates.begin(), runStates.end());
        runs.push_back(std::move(run));
    }
    if (!summary.WriteSummary(runs, states, error)) {
        error = "cannot write " + Quoted((fs::path(out) / kSummarySqlite).string()) + ": " + error;
        return false;
    }
    if (!WriteWhole(fs::path(out) / kSummaryCsv, RunsCsv(runs), error) ||
        !WriteWhole(fs::path(out) / kSummaryStatesCsv, StatesCsv(states), error) || !summary.Commit(error)) {
        return false;
    }
    if (counts != nullptr) {
        *counts = found;
    }
    return true;
}
