#include "app/document/recording_export.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "app/document/file_safety.h"
#include "app/document/run_recorder.h"
#include "app/document/trace_writer.h"
#include "math/math.h"
#include "record/world_state.h"
#include "sim/tick.h"

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE files(role TEXT NOT NULL, path TEXT NOT NULL, sha256 TEXT NOT NULL, bytes INTEGER NOT NULL,
                   read_after_tick INTEGER NOT NULL);
CREATE TABLE columns(table_name TEXT, column_name TEXT, unit TEXT, description TEXT);
CREATE TABLE entities(entity INTEGER PRIMARY KEY, name TEXT NOT NULL, role TEXT NOT NULL, machine TEXT NOT NULL);
CREATE TABLE ticks(tick INTEGER PRIMARY KEY, time_s REAL NOT NULL);
CREATE TABLE positions(tick INTEGER, entity INTEGER, x REAL, y REAL, state TEXT, goal_x REAL, goal_y REAL,
                       z REAL, speed REAL, colour TEXT, waypoint TEXT, path_length INTEGER,
                       PRIMARY KEY(tick, entity)) WITHOUT ROWID;
CREATE TABLE state_spans(entity INTEGER, state TEXT, first_tick INTEGER, last_tick INTEGER, duration_s REAL);
CREATE TABLE state_changes(tick INTEGER, entity INTEGER, from_state TEXT, to_state TEXT);
CREATE TABLE script_errors(tick INTEGER, entity INTEGER, state TEXT, element TEXT, file TEXT, line INTEGER,
                           message TEXT, text TEXT);
CREATE TABLE digests(tick INTEGER, kind TEXT, digest TEXT);
)sql";

// Made once the rows are in: building an index over sorted rows at the end is cheaper than keeping it up
// row by row.
constexpr const char* kIndexes = R"sql(
CREATE INDEX positions_by_entity ON positions(entity, tick);
CREATE INDEX state_spans_by_entity ON state_spans(entity, first_tick);
CREATE INDEX state_changes_by_entity ON state_changes(entity, tick);
CREATE INDEX script_errors_by_entity ON script_errors(entity, tick);
)sql";

struct ColumnUnit {
    const char* table;
    const char* column;
    const char* unit;  // empty: none
    const char* description;
};

constexpr ColumnUnit kColumnUnits[] = {
    {"metadata", "key", "", "name of a property of the run"},
    {"metadata", "value", "", "its value as text"},
    {"files", "role", "", "network, leader or member: what the file was to the scenario"},
    {"files", "path", "", "the file's name when it was read"},
    {"files", "sha256", "", "SHA-256 of the file's bytes, in hexadecimal"},
    {"files", "bytes", "bytes", "the file's size"},
    {"files", "read_after_tick", "ticks", "0 for the scenario's own files, else the tick an open or reload came after"},
    {"columns", "table_name", "", "a table of this database"},
    {"columns", "column_name", "", "a column of that table"},
    {"columns", "unit", "", "the column's unit; empty for none"},
    {"columns", "description", "", "what the column holds"},
    {"entities", "entity", "", "0 the squad leader, then the members in the order the squad was built"},
    {"entities", "name", "", "the name the squad tree gives it: Squad Leader, Squad Member 2"},
    {"entities", "role", "", "leader or member"},
    {"entities", "machine", "", "name of its state-machine file, the last one read"},
    {"ticks", "tick", "ticks", "tick number, 1 for the first tick"},
    {"ticks", "time_s", "s", "simulated time after the tick: tick times the tick length"},
    {"positions", "tick", "ticks", "tick number"},
    {"positions", "entity", "", "entity number (entities.entity)"},
    {"positions", "x", "world units", "position; NULL when not a number"},
    {"positions", "y", "world units", "position; NULL when not a number"},
    {"positions", "state", "", "name of the current state; NULL without one"},
    {"positions", "goal_x", "world units", "goal point of the current journey; NULL for the leader"},
    {"positions", "goal_y", "world units", "as goal_x"},
    {"positions", "z", "world units", "position"},
    {"positions", "speed", "world units per second", "length of the velocity"},
    {"positions", "colour", "", "the entity's colour as #rrggbb"},
    {"positions", "waypoint", "", "id of the waypoint the entity steers to; NULL for none"},
    {"positions", "path_length", "waypoints", "waypoints still to visit after that one"},
    {"state_spans", "entity", "", "entity number"},
    {"state_spans", "state", "", "the state held over the span; NULL for none"},
    {"state_spans", "first_tick", "ticks", "first tick of the span"},
    {"state_spans", "last_tick", "ticks", "last tick of the span"},
    {"state_spans", "duration_s", "s", "simulated time of the span: its ticks times the tick length"},
    {"state_changes", "tick", "ticks", "the tick after which the entity was in the new state"},
    {"state_changes", "entity", "", "entity number"},
    {"state_changes", "from_state", "", "state left; NULL for none"},
    {"state_changes", "to_state", "", "state entered (the same as from_state for a transition back into it)"},
    {"script_errors", "tick", "ticks", "the tick the error cut short"},
    {"script_errors", "entity", "", "the entity whose script failed; NULL when that cannot be told"},
    {"script_errors", "state", "", "the state whose element failed"},
    {"script_errors", "element", "", "the element: transition 2 (Python class Nothing)"},
    {"script_errors", "file", "", "the state-machine file"},
    {"script_errors", "line", "", "line of that file; NULL when unknown"},
    {"script_errors", "message", "", "the reason: ZeroDivisionError: division by zero"},
    {"script_errors", "text", "", "the whole report as the window shows it"},
    {"digests", "tick", "ticks", "the tick the digest was taken after"},
    {"digests", "kind", "", "world: the run file's digest of the world state; trace: SHA-256 of the trace"},
    {"digests", "digest", "", "in hexadecimal"},
};

// The database being written: closed (and its statements finalized) however the export ends.
class Database {
public:
    ~Database() {
        for (sqlite3_stmt* statement : m_statements) {
            sqlite3_finalize(statement);
        }
        if (m_db != nullptr) {
            sqlite3_close(m_db);
        }
    }
    bool Open(const std::string& path) {
        // One thread uses the connection, so it takes no lock per call.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            Fail();
            return false;
        }
        // The file is a temporary one until the end: a journal would only cost time, as a failed export
        // is thrown away whole.
        return Run("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;");
    }
    bool Run(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            Fail();
            return false;
        }
        return true;
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            Fail();
            return nullptr;
        }
        m_statements.push_back(statement);
        return statement;
    }
    // Steps a statement whose values are bound, and makes it ready for the next row.
    bool Step(sqlite3_stmt* statement) {
        const int result = sqlite3_step(statement);
        if (result != SQLITE_DONE) {
            Fail(result);
        }
        sqlite3_reset(statement);
        return result == SQLITE_DONE;
    }
    bool Close() {
        for (sqlite3_stmt* statement : m_statements) {
            sqlite3_finalize(statement);
        }
        m_statements.clear();
        const int result = sqlite3_close(m_db);
        m_db = nullptr;
        if (result != SQLITE_OK) {
            m_error = sqlite3_errstr(result);
            return false;
        }
        return true;
    }
    const std::string& Error() const { return m_error; }

private:
    void Fail(int code = SQLITE_ERROR) {
        if (m_error.empty()) {
            m_error = m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
            // SQLite's words for a failed write ("disk I/O error") say less than the system's reason.
            if (const int system = m_db != nullptr ? sqlite3_system_errno(m_db) : 0; system != 0) {
                m_error += std::string(" (") + std::strerror(system) + ")";
            }
        }
    }

    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
    std::string m_error;
};

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    if (text.empty()) {
        sqlite3_bind_null(statement, index);
    } else {
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

void BindAlways(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindInteger(sqlite3_stmt* statement, int index, std::uint64_t value) {
    sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
}

// A float as the double of the same value; SQLite keeps no NaN (it would store NULL anyway).
void BindFloat(sqlite3_stmt* statement, int index, float value) {
    if (std::isnan(value)) {
        sqlite3_bind_null(statement, index);
    } else {
        sqlite3_bind_double(statement, index, static_cast<double>(value));
    }
}

const char* RoleText(RunInputRole role) {
    switch (role) {
        case RunInputRole::kNetwork:
            return "network";
        case RunInputRole::kLeaderMachine:
            return "leader";
        case RunInputRole::kMemberMachine:
            return "member";
        case RunInputRole::kScriptInput:
            return "console";  // its name is the place it ran, its bytes the Python typed there
    }
    return "unknown";
}

std::string Hex64(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string ColourText(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xffu, (colour >> 8) & 0xffu,
                  (colour >> 16) & 0xffu);
    return text;
}

constexpr const char* kLeaderKind = "Squad Leader";

// The trace's row of one recorded entity, so that the export's digest of the trace is the digest of the
// trace the same run writes.
void FillTraceRow(TraceRow& row, const EntityState& entity, std::uint32_t index, std::uint64_t tick) {
    row.tick = tick;
    row.entity = index;
    row.kind = entity.kind;
    row.x = entity.position.x;
    row.y = entity.position.y;
    row.z = entity.position.z;
    row.speed = Length(entity.velocity);
    row.state = entity.state;
    row.colour = entity.colour;
    row.waypoint.clear();
    if (!entity.waypoint.IsNull()) {
        char text[UniqueId::kTextSize];
        entity.waypoint.ToChars(text);
        row.waypoint.assign(text, sizeof text);
    }
    row.pathLength = entity.path.size();
    // The leader walks no route of its own: its goal columns are empty in the trace.
    row.hasGoal = entity.kind != kLeaderKind;
    row.goalX = row.hasGoal ? entity.goal.x : 0.0f;
    row.goalY = row.hasGoal ? entity.goal.y : 0.0f;
}

// The last file of `role` the run read: the scenario's, or the one a later reload brought.
std::string LastFileName(const RunFile& run, RunInputRole role) {
    std::string name;
    if (const RunInput* input = FindRunInput(run.inputs, role)) {
        name = input->name;
    }
    for (const JournalEntry& entry : run.journal) {
        if (const RunInput* input = FindRunInput(entry.inputs, role)) {
            name = input->name;
        }
    }
    return name;
}

// The run's own properties, first in the database as a reader looks for them.
bool WriteMetadata(Database& db, const RunFile& run, std::uint64_t ticks, std::uint64_t first,
                   std::uint64_t dropped) {
    char tickSeconds[32];
    std::snprintf(tickSeconds, sizeof tickSeconds, "%d.%03d", kTickMilliseconds / 1000, kTickMilliseconds % 1000);
    const std::pair<const char*, std::string> metadata[] = {
        {"format_version", std::to_string(kRecordingExportFormat)},
        {"program", "trellwick"},
        {"program_version", TRELLWICK_VERSION},
        {"seed", std::to_string(run.seed)},
        {"tick_seconds", tickSeconds},
        {"ticks", std::to_string(ticks)},
        {"first_tick", std::to_string(first)},
        {"dropped_ticks", std::to_string(dropped)},
    };
    sqlite3_stmt* insert = db.Prepare("INSERT INTO metadata VALUES (?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (const auto& [key, value] : metadata) {
        sqlite3_bind_text(insert, 1, key, -1, SQLITE_STATIC);
        BindAlways(insert, 2, value);
        if (!db.Step(insert)) {
            return false;
        }
    }
    return true;
}

// The files the run read, the scenario's and those of later opens and reloads, and the columns' units.
bool WriteFilesAndColumns(Database& db, const RunFile& run) {
    sqlite3_stmt* insert = db.Prepare("INSERT INTO files VALUES (?, ?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    const auto file = [&](const RunInput& input, std::uint64_t after) {
        sqlite3_bind_text(insert, 1, RoleText(input.role), -1, SQLITE_STATIC);
        BindAlways(insert, 2, input.name);
        BindAlways(insert, 3, Sha256(input.bytes));
        BindInteger(insert, 4, input.bytes.size());
        BindInteger(insert, 5, after);
        return db.Step(insert);
    };
    for (const RunInput& input : run.inputs) {
        if (!file(input, 0)) {
            return false;
        }
    }
    for (const JournalEntry& entry : run.journal) {
        for (const RunInput& input : entry.inputs) {
            if (!file(input, entry.tick)) {
                return false;
            }
        }
    }

    insert = db.Prepare("INSERT INTO columns VALUES (?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (const ColumnUnit& column : kColumnUnits) {
        sqlite3_bind_text(insert, 1, column.table, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, column.column, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, column.unit, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, column.description, -1, SQLITE_STATIC);
        if (!db.Step(insert)) {
            return false;
        }
    }
    return true;
}

// One row per lane: `kinds` the kind each had at the last tick it was there.
bool WriteEntities(Database& db, const RunFile& run, const std::vector<std::string>& kinds,
                   const std::vector<std::string>& names) {
    sqlite3_stmt* insert = db.Prepare("INSERT INTO entities VALUES (?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    const std::string leaderMachine = LastFileName(run, RunInputRole::kLeaderMachine);
    const std::string memberMachine = LastFileName(run, RunInputRole::kMemberMachine);
    for (std::size_t lane = 0; lane < kinds.size(); ++lane) {
        const bool leader = kinds[lane] == kLeaderKind;
        BindInteger(insert, 1, lane);
        BindAlways(insert, 2,
                   lane < names.size() && !names[lane].empty() ? names[lane] : "Entity " + std::to_string(lane));
        sqlite3_bind_text(insert, 3, leader ? "leader" : "member", -1, SQLITE_STATIC);
        BindAlways(insert, 4, leader ? leaderMachine : memberMachine);
        if (!db.Step(insert)) {
            return false;
        }
    }
    return true;
}

// The rows of one tick in ticks and positions, and its lines in the digest of the trace.
class TickRows {
public:
    explicit TickRows(Database& db)
        : m_db(db),
          m_tick(db.Prepare("INSERT INTO ticks VALUES (?, ?)")),
          m_position(db.Prepare("INSERT INTO positions VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          m_trace(QCryptographicHash::Sha256) {
        const std::string header = CTraceWriter::Header();
        m_trace.addData(QByteArrayView(header.data(), static_cast<qsizetype>(header.size())));
    }
    bool IsReady() const { return m_tick != nullptr && m_position != nullptr; }

    bool Write(const WorldState& state, std::uint64_t tick) {
        BindInteger(m_tick, 1, tick);
        sqlite3_bind_double(m_tick, 2, TicksToSeconds(tick));
        if (!m_db.Step(m_tick)) {
            return false;
        }
        m_text.clear();
        for (std::size_t index = 0; index < state.entities.size(); ++index) {
            const EntityState& entity = state.entities[index];
            FillTraceRow(m_row, entity, static_cast<std::uint32_t>(index), tick);
            CTraceWriter::AppendRow(m_text, m_row);
            sqlite3_stmt* position = m_position;
            BindInteger(position, 1, tick);
            BindInteger(position, 2, index);
            BindFloat(position, 3, m_row.x);
            BindFloat(position, 4, m_row.y);
            BindText(position, 5, m_row.state);
            if (m_row.hasGoal) {
                BindFloat(position, 6, m_row.goalX);
                BindFloat(position, 7, m_row.goalY);
            } else {
                sqlite3_bind_null(position, 6);
                sqlite3_bind_null(position, 7);
            }
            BindFloat(position, 8, m_row.z);
            BindFloat(position, 9, m_row.speed);
            BindAlways(position, 10, ColourText(m_row.colour));
            BindText(position, 11, m_row.waypoint);
            BindInteger(position, 12, m_row.pathLength);
            if (!m_db.Step(position)) {
                return false;
            }
        }
        m_trace.addData(QByteArrayView(m_text.data(), static_cast<qsizetype>(m_text.size())));
        return true;
    }
    // SHA-256 of the trace of the ticks written so far, in hexadecimal.
    std::string TraceDigest() const { return m_trace.result().toHex().toStdString(); }

private:
    Database& m_db;
    sqlite3_stmt* m_tick;
    sqlite3_stmt* m_position;
    QCryptographicHash m_trace;
    TraceRow m_row;
    std::string m_text;
};

bool WriteStateChange(Database& db, sqlite3_stmt* insert, const cRecording& recording, const StateChange& change) {
    BindInteger(insert, 1, change.tick);
    BindInteger(insert, 2, change.entity);
    BindText(insert, 3, recording.Name(change.from));
    BindText(insert, 4, recording.Name(change.to));
    return db.Step(insert);
}

// `state` is the world at the mark's tick, or null when that tick is not held.
bool WriteScriptError(Database& db, sqlite3_stmt* insert, const ScriptErrorMark& mark,
                      const std::vector<ScriptErrorDetail>& details, const WorldState* state) {
    // The latest report of that tick with the same text: a tick run again after a continue replaces the
    // one before.
    const cScriptReport* report = nullptr;
    for (auto it = details.rbegin(); it != details.rend(); ++it) {
        if (it->tick == mark.tick && it->report.text == mark.text) {
            report = &it->report;
            break;
        }
    }
    // The report names the state, not the entity; the entity is known when exactly one was in it.
    bool found = false;
    std::size_t entity = 0;
    if (report != nullptr && !report->state.empty() && state != nullptr) {
        int matches = 0;
        for (std::size_t index = 0; index < state->entities.size(); ++index) {
            if (state->entities[index].state == report->state) {
                entity = index;
                ++matches;
            }
        }
        found = matches == 1;
    }
    BindInteger(insert, 1, mark.tick);
    if (found) {
        BindInteger(insert, 2, entity);
    } else {
        sqlite3_bind_null(insert, 2);
    }
    BindText(insert, 3, report != nullptr ? report->state : std::string());
    BindText(insert, 4, report != nullptr ? report->element : std::string());
    BindText(insert, 5, report != nullptr ? report->file : std::string());
    if (report != nullptr && report->line > 0) {
        sqlite3_bind_int(insert, 6, report->line);
    } else {
        sqlite3_bind_null(insert, 6);
    }
    BindText(insert, 7, report != nullptr ? report->reason : std::string());
    BindAlways(insert, 8, mark.text);
    return db.Step(insert);
}

// The run file's digests of the world, then the trace's (empty `traceDigest`: none, as for a recording
// that lost its first ticks).
bool WriteDigests(Database& db, const RunFile& run, std::uint64_t lastTick, const std::string& traceDigest) {
    sqlite3_stmt* insert = db.Prepare("INSERT INTO digests VALUES (?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (const RunDigest& digest : run.digests) {
        BindInteger(insert, 1, digest.tick);
        sqlite3_bind_text(insert, 2, "world", -1, SQLITE_STATIC);
        BindAlways(insert, 3, Hex64(digest.digest));
        if (!db.Step(insert)) {
            return false;
        }
    }
    if (!traceDigest.empty()) {
        BindInteger(insert, 1, lastTick);
        sqlite3_bind_text(insert, 2, "trace", -1, SQLITE_STATIC);
        BindAlways(insert, 3, traceDigest);
        if (!db.Step(insert)) {
            return false;
        }
    }
    return true;
}

bool WriteRows(Database& db, const RecordingExportSource& source) {
    const cRecording& recording = *source.recording;
    const RunFile& run = *source.run;
    const std::uint64_t first = std::max<std::uint64_t>(recording.GetFirstTick(), 1);
    const std::uint64_t last = recording.GetLastTick();
    const bool any = !recording.IsEmpty() && last >= first;
    // The trace's digest needs every tick from the first: a recording that dropped its oldest ticks has none.
    const bool whole = !recording.IsEmpty() && recording.GetFirstTick() <= 1;

    if (!WriteMetadata(db, run, any ? last : 0, any ? first : 0, recording.GetDroppedTicks()) ||
        !WriteFilesAndColumns(db, run)) {
        return false;
    }
    std::vector<std::string> kinds(recording.GetLaneCount());
    for (std::size_t lane = 0; lane < kinds.size(); ++lane) {
        // The kind an entity had at the last tick it was there (tick 0 too: a run of no ticks has entities).
        for (std::uint64_t tick = recording.GetLastTick() + 1;
             tick-- > recording.GetFirstTick() && kinds[lane].empty();) {
            kinds[lane] = recording.KindAt(lane, tick);
        }
    }
    if (!WriteEntities(db, run, kinds, source.entityNames)) {
        return false;
    }

    TickRows rows(db);
    if (!rows.IsReady()) {
        return false;
    }
    WorldState state;
    for (std::uint64_t tick = first; any && tick <= last; ++tick) {
        if (recording.At(tick, state) && !rows.Write(state, tick)) {
            return false;
        }
    }

    sqlite3_stmt* insert = db.Prepare("INSERT INTO state_spans VALUES (?, ?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (std::size_t lane = 0; any && lane < recording.GetLaneCount(); ++lane) {
        for (const StateSpan& span : recording.StateSpans(lane, first, last)) {
            // Ticks the entity was not there belong to no span of it.
            if (span.state == 0 && recording.KindAt(lane, span.first).empty()) {
                continue;
            }
            BindInteger(insert, 1, lane);
            BindText(insert, 2, recording.Name(span.state));
            BindInteger(insert, 3, span.first);
            BindInteger(insert, 4, span.last);
            sqlite3_bind_double(insert, 5, TicksToSeconds(span.last - span.first + 1));
            if (!db.Step(insert)) {
                return false;
            }
        }
    }

    insert = db.Prepare("INSERT INTO state_changes VALUES (?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (const StateChange& change : recording.GetStateChanges()) {
        if (!WriteStateChange(db, insert, recording, change)) {
            return false;
        }
    }

    insert = db.Prepare("INSERT INTO script_errors VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (const ScriptErrorMark& mark : recording.GetScriptErrors()) {
        const bool held = recording.At(mark.tick, state);
        if (!WriteScriptError(db, insert, mark, source.errorDetails, held ? &state : nullptr)) {
            return false;
        }
    }
    return WriteDigests(db, run, any ? last : 0, whole ? rows.TraceDigest() : std::string());
}

// Closes `db`, and on success makes the temporary database whole on the disk and gives it the target's
// name. `ok` and `why` (empty: the database's own error) come in as the writing left them; false with `error` set otherwise, the temporary
// file gone.
bool Publish(Database& db, bool ok, std::string why, const std::string& temporary, const std::string& target,
             const std::string& path, std::string& error) {
    ok = db.Close() && ok;
    if (why.empty()) {
        why = db.Error();
    }
    // The database must be whole on the disk before it takes the name of what was there.
    if (ok) {
        const int file = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0 || ::fsync(file) != 0) {
            ok = false;
            why = std::strerror(errno);
        }
        if (file >= 0) {
            ::close(file);
        }
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        const bool kept = ::access(target.c_str(), F_OK) == 0;
        error = "cannot write the export '" + path +
                "': " + (why.empty() ? std::string("unknown error") : why) +
                (kept ? "; the file that was there is kept as it was" : "");
    }
    return ok;
}

}  // namespace

bool ExportRecording(const std::string& path, const RecordingExportSource& source, std::string& error) {
    error.clear();
    if (source.recording == nullptr || source.run == nullptr) {
        error = "cannot write the export '" + path + "': no recording";
        return false;
    }
    const std::string target = ReplacementTarget(path);
    std::string temporary;
    const int fd = CreateTemporaryBeside(target, temporary);
    if (fd < 0) {
        error = "cannot write the export '" + path + "': " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    Database db;
    const bool ok = db.Open(temporary) && db.Run(kSchema) && db.Run("BEGIN") && WriteRows(db, source) &&
                    db.Run(kIndexes) && db.Run("COMMIT");
    return Publish(db, ok, db.Error(), temporary, target, path, error);
}

bool ExportRunRecording(const CRunRecorder& recorder, const std::string& path, std::string& error) {
    const RunFile run = recorder.MakeRunFile();
    RecordingExportSource source;
    source.recording = &recorder.GetRecording();
    source.run = &run;
    for (std::size_t lane = 0; lane < recorder.GetRecording().GetLaneCount(); ++lane) {
        source.entityNames.push_back(recorder.EntityName(static_cast<std::uint32_t>(lane)));
    }
    source.errorDetails = recorder.GetScriptErrorDetails();
    return ExportRecording(path, source, error);
}

struct CRecordingExportStream::Impl {
    // The span of one lane that is still going on.
    struct OpenSpan {
        bool open = false;
        bool skip = false;  // no state and no entity: written nowhere
        std::string state;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };

    std::string path;
    std::string target;
    std::string temporary;
    Database db;
    std::unique_ptr<TickRows> rows;
    sqlite3_stmt* change = nullptr;
    sqlite3_stmt* error = nullptr;
    sqlite3_stmt* span = nullptr;
    bool begun = false;   // the temporary database exists
    bool failed = false;  // `why` says why; nothing more is written
    std::string why;
    bool started = false;  // the first tick has been taken from a recording
    bool whole = false;    // and that recording held the run from its start
    std::uint64_t next = 0;
    std::uint64_t firstRow = 0;
    std::uint64_t lastRow = 0;
    std::uint64_t sinceCommit = 0;
    std::vector<std::string> kinds;
    std::vector<OpenSpan> spans;
    WorldState state;

    bool Fail() {
        if (!failed) {
            failed = true;
            why = db.Error();
        }
        return false;
    }
    bool Fail(const std::string& reason) {
        if (!failed) {
            failed = true;
            why = reason;
        }
        return false;
    }

    bool CloseSpan(std::size_t lane) {
        OpenSpan& open = spans[lane];
        if (!open.open) {
            return true;
        }
        open.open = false;
        if (open.skip) {
            return true;
        }
        BindInteger(span, 1, lane);
        BindText(span, 2, open.state);
        BindInteger(span, 3, open.first);
        BindInteger(span, 4, open.last);
        sqlite3_bind_double(span, 5, TicksToSeconds(open.last - open.first + 1));
        return db.Step(span) || Fail();
    }

    // Every table's rows of one tick of `recording`, which holds it.
    bool Write(const cRecording& recording, const std::vector<ScriptErrorDetail>& details, std::uint64_t tick) {
        if (!recording.At(tick, state)) {
            return Fail("tick " + std::to_string(tick) + " of the run was not recorded");
        }
        if (kinds.size() < state.entities.size()) {
            kinds.resize(state.entities.size());
            spans.resize(state.entities.size());
        }
        for (std::size_t lane = 0; lane < state.entities.size(); ++lane) {
            if (!state.entities[lane].kind.empty()) {
                kinds[lane] = state.entities[lane].kind;
            }
        }
        // Tick 0, the scenario as built, has no rows; its events are the run's all the same.
        if (tick >= 1) {
            if (!rows->Write(state, tick)) {
                return Fail();
            }
            firstRow = firstRow == 0 ? tick : firstRow;
            lastRow = tick;
            for (std::size_t lane = 0; lane < spans.size(); ++lane) {
                OpenSpan& open = spans[lane];
                if (lane >= state.entities.size()) {
                    // Ticks the entity was not there belong to no span of it.
                    if (!CloseSpan(lane)) {
                        return false;
                    }
                    continue;
                }
                const EntityState& entity = state.entities[lane];
                if (open.open && open.state == entity.state && open.last + 1 == tick) {
                    open.last = tick;
                    continue;
                }
                if (!CloseSpan(lane)) {
                    return false;
                }
                open = OpenSpan{true, entity.state.empty() && entity.kind.empty(), entity.state, tick, tick};
            }
        }
        for (const StateChange& stateChange : recording.StateChangesAt(tick)) {
            if (!WriteStateChange(db, change, recording, stateChange)) {
                return Fail();
            }
        }
        for (const ScriptErrorMark& mark : recording.ScriptErrorsAt(tick)) {
            if (!WriteScriptError(db, error, mark, details, &state)) {
                return Fail();
            }
        }
        next = tick + 1;
        // A transaction of a few thousand ticks: one commit per tick would cost more than the rows, one for
        // the whole run would keep the pages of the run in memory.
        if (++sinceCommit >= kBatchTicks) {
            sinceCommit = 0;
            if (!db.Run("COMMIT") || !db.Run("BEGIN")) {
                return Fail();
            }
        }
        return true;
    }

    // The ticks up to `until` (exclusive) not written yet.
    void WriteUpTo(const CRunRecorder& recorder, std::uint64_t until) {
        const cRecording& recording = recorder.GetRecording();
        if (failed || !begun || recording.IsEmpty()) {
            return;
        }
        if (!started) {
            started = true;
            whole = recording.GetFirstTick() <= 1;
            next = recording.GetFirstTick();
        } else if (recording.GetLastTick() + 1 < next) {
            // The run was recorded afresh from an earlier tick after its first ticks were written.
            Fail("the run was started again while it was exported");
            return;
        }
        while (next < until && Write(recording, recorder.GetScriptErrorDetails(), next)) {
        }
    }
};

CRecordingExportStream::CRecordingExportStream(std::string path) : m_impl(std::make_unique<Impl>()) {
    m_impl->path = std::move(path);
}

CRecordingExportStream::~CRecordingExportStream() {
    if (m_impl->begun) {
        m_impl->db.Close();
        ::unlink(m_impl->temporary.c_str());
    }
}

void CRecordingExportStream::Begin() {
    Impl& s = *m_impl;
    if (s.begun || s.failed) {
        return;
    }
    s.target = ReplacementTarget(s.path);
    const int fd = CreateTemporaryBeside(s.target, s.temporary);
    if (fd < 0) {
        s.Fail(std::strerror(errno));
        return;
    }
    ::close(fd);
    s.begun = true;
    // The spans are written as they end, lane after lane mixed; a table of the connection's own (gone
    // with it) gathers them until the end puts them in order.
    if (!s.db.Open(s.temporary) || !s.db.Run(kSchema) ||
        !s.db.Run("PRAGMA temp_store=FILE") || !s.db.Run("CREATE TEMP TABLE open_spans(entity INTEGER, state TEXT, first_tick INTEGER, "
                  "last_tick INTEGER, duration_s REAL)") ||
        !s.db.Run("BEGIN")) {
        s.Fail();
        return;
    }
    s.rows = std::make_unique<TickRows>(s.db);
    s.change = s.db.Prepare("INSERT INTO state_changes VALUES (?, ?, ?, ?)");
    s.error = s.db.Prepare("INSERT INTO script_errors VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    s.span = s.db.Prepare("INSERT INTO temp.open_spans VALUES (?, ?, ?, ?, ?)");
    if (!s.rows->IsReady() || s.change == nullptr || s.error == nullptr || s.span == nullptr) {
        s.Fail();
    }
}

void CRecordingExportStream::Feed(const CRunRecorder& recorder) {
    const cRecording& recording = recorder.GetRecording();
    if (!recording.IsEmpty()) {
        m_impl->WriteUpTo(recorder, recording.GetLastTick());
    }
}

bool CRecordingExportStream::Finish(const CRunRecorder& recorder, std::string& error) {
    Impl& s = *m_impl;
    error.clear();
    const cRecording& recording = recorder.GetRecording();
    if (!recording.IsEmpty()) {
        s.WriteUpTo(recorder, recording.GetLastTick() + 1);
    }
    if (!s.begun) {
        error = "cannot write the export '" + s.path + "': " + s.why;
        return false;
    }
    bool ok = !s.failed;
    if (ok) {
        for (std::size_t lane = 0; lane < s.spans.size() && ok; ++lane) {
            ok = s.CloseSpan(lane);
        }
    }
    if (ok) {
        const RunFile run = recorder.MakeRunFile();
        std::vector<std::string> names;
        for (std::size_t lane = 0; lane < s.kinds.size(); ++lane) {
            names.push_back(recorder.EntityName(static_cast<std::uint32_t>(lane)));
        }
        ok = WriteMetadata(s.db, run, s.lastRow, s.firstRow, 0) && WriteFilesAndColumns(s.db, run) &&
             WriteEntities(s.db, run, s.kinds, names) &&
             s.db.Run("INSERT INTO state_spans SELECT * FROM temp.open_spans ORDER BY entity, first_tick") &&
             s.db.Run("DROP TABLE temp.open_spans") &&
             WriteDigests(s.db, run, s.lastRow, s.whole ? s.rows->TraceDigest() : std::string()) &&
             s.db.Run(kIndexes) && s.db.Run("COMMIT");
        if (!ok) {
            s.Fail();
        }
    }
    // A failure before the end (a full disk) left the connection in a transaction: closing it rolls that
    // back, and the temporary file goes.
    s.begun = false;
    return Publish(s.db, ok, s.why, s.temporary, s.target, s.path, error);
}

void CRecordingExportStream::Abandon() {
    if (m_impl->begun) {
        ::unlink(m_impl->temporary.c_str());
    }
}

std::uint64_t CRecordingExportStream::GetTicksWritten() const {
    return m_impl->started ? m_impl->next : 0;
}
