#include "app/document/trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "network/unique_id.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// Rows gathered before they go to the file: large enough that writing costs nothing per tick, small enough
// that an interrupted run loses little.
constexpr std::size_t kBlockSize = 64 * 1024;

// Shortest text that reads back as the same float: exact, and the same on every run.
void AppendFloat(std::string& out, float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, and quotes inside are doubled. State
// names are single tokens of a file, but nothing stops a file from putting a comma into one.
bool NeedsQuotes(const std::string& field) {
    for (char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

void AppendField(std::string& out, const std::string& field) {
    if (!NeedsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void AppendColour(std::string& out, std::uint32_t colour) {
    static const char kDigits[] = "0123456789abcdef";
    char text[7] = {'#'};
    int at = 1;
    for (int shift : {0, 8, 16}) {  // red, green, blue
        const unsigned byte = (colour >> shift) & 0xffu;
        text[at++] = kDigits[byte >> 4];
        text[at++] = kDigits[byte & 0xfu];
    }
    out.append(text, sizeof text);
}

// Fills a row in place; assigning the texts keeps the capacity they had from the last tick.
void FillRow(TraceRow& row, const cSquadEntity& entity, std::uint32_t index, std::uint64_t tick) {
    row.tick = tick;
    row.entity = index;
    row.kind = SquadRoleOf(entity) == SquadRole::kLeader ? "Squad Leader" : "Squad Member";
    row.x = entity.m_position.x;
    row.y = entity.m_position.y;
    row.z = entity.m_position.z;
    row.speed = Length(entity.m_velocity);
    row.state.clear();
    if (entity.m_stateMachine != nullptr && entity.m_stateMachine->GetCurrentState()) {
        row.state = entity.m_stateMachine->GetCurrentState()->GetName();
    }
    row.colour = entity.m_colour;
    row.waypoint.clear();
    if (!entity.m_currentWaypoint.IsNull()) {
        char text[UniqueId::kTextSize];
        entity.m_currentWaypoint.ToChars(text);
        row.waypoint.assign(text, sizeof text);
    }
    row.pathLength = entity.m_path.size();
    row.goalX = entity.m_goal.x;
    row.goalY = entity.m_goal.y;
}

}  // namespace

CTraceWriter::~CTraceWriter() {
    Close();
}

std::string CTraceWriter::Header() {
    return "tick,time,entity,kind,x,y,z,speed,state,colour,waypoint,path_length,goal_x,goal_y\n";
}

std::string CTraceWriter::FormatRow(const TraceRow& row) {
    std::string out;
    out.reserve(160);
    AppendRow(out, row);
    return out;
}

void CTraceWriter::AppendRow(std::string& out, const TraceRow& row) {
    AppendUnsigned(out, row.tick);
    out += ',';
    // The time is the tick count times 33 ms, written from whole milliseconds so no rounding creeps in.
    const std::uint64_t milliseconds = row.tick * 33;
    AppendUnsigned(out, milliseconds / 1000);
    const unsigned fraction = static_cast<unsigned>(milliseconds % 1000);
    const char decimals[] = {'.', static_cast<char>('0' + fraction / 100),
                             static_cast<char>('0' + fraction / 10 % 10),
                             static_cast<char>('0' + fraction % 10), ','};
    out.append(decimals, sizeof decimals);
    AppendUnsigned(out, row.entity);
    out += ',';
    AppendField(out, row.kind);
    for (float value : {row.x, row.y, row.z, row.speed}) {
        out += ',';
        AppendFloat(out, value);
    }
    out += ',';
    AppendField(out, row.state);
    out += ',';
    AppendColour(out, row.colour);
    out += ',';
    AppendField(out, row.waypoint);
    out += ',';
    AppendUnsigned(out, row.pathLength);
    out += ',';
    AppendFloat(out, row.goalX);
    out += ',';
    AppendFloat(out, row.goalY);
    out += '\n';
}

bool CTraceWriter::Open(const std::string& path, std::uint32_t seed) {
    Close();
    m_error.clear();
    m_buffer.clear();
    m_path = path;
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        m_error = "cannot write the trace '" + path + "': " + std::strerror(errno);
        return false;
    }
    m_buffer = "# seed " + std::to_string(seed) + "\n" + Header();
    return Flush();
}

void CTraceWriter::Write(const TraceRow& row) {
    if (m_file == nullptr) {
        return;
    }
    AppendRow(m_buffer, row);
    if (m_buffer.size() >= kBlockSize) {
        Flush();
    }
}

void CTraceWriter::Write(const std::vector<TraceRow>& rows) {
    for (const TraceRow& row : rows) {
        Write(row);
    }
}

void CTraceWriter::WriteTick(const CTrellwickDoc& document, std::uint64_t tick) {
    if (m_file == nullptr) {
        return;
    }
    CollectTraceRows(document, tick, m_rows);
    Write(m_rows);
}

bool CTraceWriter::Flush() {
    if (m_file == nullptr) {
        return m_error.empty();
    }
    if (!m_buffer.empty()) {
        const std::size_t written = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
        const bool complete = written == m_buffer.size();
        m_buffer.clear();
        if (!complete) {
            return Fail("write");
        }
    }
    if (std::fflush(m_file) != 0) {
        return Fail("write");
    }
    return true;
}

bool CTraceWriter::Close() {
    if (m_file == nullptr) {
        return m_error.empty();
    }
    bool ok = Flush();
    if (std::fclose(m_file) != 0 && ok) {
        ok = Fail("close");
    }
    m_file = nullptr;
    return ok && m_error.empty();
}

bool CTraceWriter::Fail(const std::string& what) {
    if (m_error.empty()) {
        m_error = "cannot " + what + " the trace '" + m_path + "': " + std::strerror(errno);
    }
    return false;
}

std::vector<TraceRow> CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick) {
    std::vector<TraceRow> rows;
    CollectTraceRows(document, tick, rows);
    return rows;
}

void CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick, std::vector<TraceRow>& rows) {
    std::size_t count = 0;
    if (const cWorld* world = document.GetWorld()) {
        for (const cSquadEntity* entity : SquadOf(*world)) {
            if (count == rows.size()) {
                rows.emplace_back();
            }
            FillRow(rows[count], *entity, static_cast<std::uint32_t>(count), tick);
            ++count;
        }
    }
    rows.resize(count);
}
