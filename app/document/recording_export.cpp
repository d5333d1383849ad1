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

bool WriteRows(Database& db, const RecordingExportSource& source) {
    const cRecording& recording = *source.recording;
    const RunFile& run = *source.run;
    const std::uint64_t first = std::max<std::uint64_t>(recording.GetFirstTick(), 1);
    const std::uint64_t last = recording.GetLastTick();
    const bool any = !recording.IsEmpty() && last >= first;
    // The trace's digest needs every tick from the first: a recording that dropped its oldest ticks has none.
    const bool whole = !recording.IsEmpty() && recording.GetFirstTick() <= 1;

    char tickSeconds[32];
    std::snprintf(tickSeconds, sizeof tickSeconds, "%d.%03d", kTickMilliseconds / 1000, kTickMilliseconds % 1000);
    const std::pair<const char*, std::string> metadata[] = {
        {"format_version", std::to_string(kRecordingExportFormat)},
        {"program", "trellwick"},
        {"program_version", TRELLWICK_VERSION},
        {"seed", std::to_string(run.seed)},
        {"tick_seconds", tickSeconds},
        {"ticks", std::to_string(any ? last : 0)},
        {"first_tick", std::to_string(any ? first : 0)},
        {"dropped_ticks", std::to_string(recording.GetDroppedTicks())},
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

    insert = db.Prepare("INSERT INTO files VALUES (?, ?, ?, ?, ?)");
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

    insert = db.Prepare("INSERT INTO entities VALUES (?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    const std::string leaderMachine = LastFileName(run, RunInputRole::kLeaderMachine);
    const std::string memberMachine = LastFileName(run, RunInputRole::kMemberMachine);
    for (std::size_t lane = 0; lane < recording.GetLaneCount(); ++lane) {
        // The kind an entity had at the last tick it was there (tick 0 too: a run of no ticks has entities).
        std::string kind;
        for (std::uint64_t tick = recording.GetLastTick() + 1; tick-- > recording.GetFirstTick() && kind.empty();) {
            kind = recording.KindAt(lane, tick);
        }
        const bool leader = kind == kLeaderKind;
        BindInteger(insert, 1, lane);
        BindAlways(insert, 2,
                   lane < source.entityNames.size() && !source.entityNames[lane].empty()
                       ? source.entityNames[lane]
                       : "Entity " + std::to_string(lane));
        sqlite3_bind_text(insert, 3, leader ? "leader" : "member", -1, SQLITE_STATIC);
        BindAlways(insert, 4, leader ? leaderMachine : memberMachine);
        if (!db.Step(insert)) {
            return false;
        }
    }

    sqlite3_stmt* tickRow = db.Prepare("INSERT INTO ticks VALUES (?, ?)");
    sqlite3_stmt* position = db.Prepare("INSERT INTO positions VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (tickRow == nullptr || position == nullptr) {
        return false;
    }
    QCryptographicHash trace(QCryptographicHash::Sha256);
    const std::string header = CTraceWriter::Header();
    trace.addData(QByteArrayView(header.data(), static_cast<qsizetype>(header.size())));
    WorldState state;
    TraceRow row;
    std::string text;
    for (std::uint64_t tick = first; any && tick <= last; ++tick) {
        if (!recording.At(tick, state)) {
            continue;
        }
        BindInteger(tickRow, 1, tick);
        sqlite3_bind_double(tickRow, 2, TicksToSeconds(tick));
        if (!db.Step(tickRow)) {
            return false;
        }
        text.clear();
        for (std::size_t index = 0; index < state.entities.size(); ++index) {
            const EntityState& entity = state.entities[index];
            FillTraceRow(row, entity, static_cast<std::uint32_t>(index), tick);
            CTraceWriter::AppendRow(text, row);
            BindInteger(position, 1, tick);
            BindInteger(position, 2, index);
            BindFloat(position, 3, row.x);
            BindFloat(position, 4, row.y);
            BindText(position, 5, row.state);
            if (row.hasGoal) {
                BindFloat(position, 6, row.goalX);
                BindFloat(position, 7, row.goalY);
            } else {
                sqlite3_bind_null(position, 6);
                sqlite3_bind_null(position, 7);
            }
            BindFloat(position, 8, row.z);
            BindFloat(position, 9, row.speed);
            BindAlways(position, 10, ColourText(row.colour));
            BindText(position, 11, row.waypoint);
            BindInteger(position, 12, row.pathLength);
            if (!db.Step(position)) {
                return false;
            }
        }
        trace.addData(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    }

    insert = db.Prepare("INSERT INTO state_spans VALUES (?, ?, ?, ?, ?)");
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
        BindInteger(insert, 1, change.tick);
        BindInteger(insert, 2, change.entity);
        BindText(insert, 3, recording.Name(change.from));
        BindText(insert, 4, recording.Name(change.to));
        if (!db.Step(insert)) {
            return false;
        }
    }

    insert = db.Prepare("INSERT INTO script_errors VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (insert == nullptr) {
        return false;
    }
    for (const ScriptErrorMark& mark : recording.GetScriptErrors()) {
        // The latest report of that tick with the same text: a tick run again after a continue replaces the
        // one before.
        const cScriptReport* report = nullptr;
        for (auto it = source.errorDetails.rbegin(); it != source.errorDetails.rend(); ++it) {
            if (it->tick == mark.tick && it->report.text == mark.text) {
                report = &it->report;
                break;
            }
        }
        // The report names the state, not the entity; the entity is known when exactly one was in it.
        bool found = false;
        std::size_t entity = 0;
        if (report != nullptr && !report->state.empty() && recording.At(mark.tick, state)) {
            int matches = 0;
            for (std::size_t index = 0; index < state.entities.size(); ++index) {
                if (state.entities[index].state == report->state) {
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
        if (!db.Step(insert)) {
            return false;
        }
    }

    insert = db.Prepare("INSERT INTO digests VALUES (?, ?, ?)");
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
    if (whole) {
        BindInteger(insert, 1, any ? last : 0);
        sqlite3_bind_text(insert, 2, "trace", -1, SQLITE_STATIC);
        BindAlways(insert, 3, trace.result().toHex().toStdString());
        if (!db.Step(insert)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ExportRecording(const std::string& path, const RecordingExportSource& source, std::string& error) {
    error.clear();
    const auto fail = [&](const std::string& why) {
        error = "cannot write the export '" + path + "': " + why;
        return false;
    };
    if (source.recording == nullptr || source.run == nullptr) {
        return fail("no recording");
    }
    const std::string target = ReplacementTarget(path);
    std::string temporary;
    const int fd = CreateTemporaryBeside(target, temporary);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    ::close(fd);
    bool ok = false;
    std::string why;
    {
        Database db;
        ok = db.Open(temporary) && db.Run(kSchema) && db.Run("BEGIN") && WriteRows(db, source) &&
             db.Run(kIndexes) && db.Run("COMMIT");
        why = db.Error();
        ok = db.Close() && ok;
        if (why.empty()) {
            why = db.Error();
        }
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
        return fail((why.empty() ? std::string("unknown error") : why) +
                    (kept ? "; the file that was there is kept as it was" : ""));
    }
    return true;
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
