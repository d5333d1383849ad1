#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CTrellwickDoc;

// One line of a trace: one entity after one tick.
struct TraceRow {
    std::uint64_t tick = 0;    // 1 for the first tick
    std::uint32_t entity = 0;  // 0 the squad leader, then the members in the leader's order
    std::string kind;          // "Squad Leader" or "Squad Member"
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float speed = 0.0f;
    std::string state;             // current state's name; empty without a machine or a current state
    std::uint32_t colour = 0;      // red in the lowest byte, as the entities keep it
    std::string waypoint;          // current waypoint id in braced text; empty for none
    std::uint64_t pathLength = 0;  // waypoints still to visit after the current one
    float goalX = 0.0f;
    float goalY = 0.0f;
};

// Seconds of simulated time in a tick.
inline constexpr float kTickSeconds = 0.033f;

// Writes a trace as CSV: a comment line with the seed, the header, then the rows. Rows are gathered in memory
// and written out in blocks as the run goes, so a run stopped early keeps all but the last block, and Flush
// (or the destructor) writes that too.
class CTraceWriter {
public:
    CTraceWriter() = default;
    CTraceWriter(const CTraceWriter&) = delete;
    CTraceWriter& operator=(const CTraceWriter&) = delete;
    ~CTraceWriter();

    // Creates (or empties) the file and writes the seed and the header. False with GetError() on failure.
    bool Open(const std::string& path, std::uint32_t seed);
    bool IsOpen() const { return m_file != nullptr; }

    void Write(const TraceRow& row);
    void Write(const std::vector<TraceRow>& rows);
    // The rows of the document's world after `tick` ticks, as CollectTraceRows gives them, written without
    // building anything per row: the rows of the previous tick are overwritten in place, so that once the
    // run is going a tick costs no allocation.
    void WriteTick(const CTrellwickDoc& document, std::uint64_t tick);
    // Writes what is gathered; false once anything failed to reach the file.
    bool Flush();
    // Flushes and closes; false when anything written since Open failed.
    bool Close();
    const std::string& GetError() const { return m_error; }

    static std::string Header();
    static std::string FormatRow(const TraceRow& row);
    static void AppendRow(std::string& out, const TraceRow& row);

private:
    bool Fail(const std::string& what);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_buffer;
    std::string m_error;
    std::vector<TraceRow> m_rows;  // the last tick's, reused
};

// The rows of every squad entity of the document's world as it stands after `tick` ticks, in a fixed order
// that does not depend on where the entities sit in memory: the leader, then its members in the order they
// were added, then any other entity in world order.
std::vector<TraceRow> CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick);
// The same into `rows`, whose elements (and the capacity of their texts) are reused.
void CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick, std::vector<TraceRow>& rows);
