#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/unique_id.h"

class CTrellwickDoc;
class cSquadEntity;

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
    bool IsOpen() const { return m_file >= 0; }

    void Write(const TraceRow& row);
    void Write(const std::vector<TraceRow>& rows);
    // The rows of the document's world after `tick` ticks, as CollectTraceRows gives them, written straight
    // from the entities: no row is gathered, and what a row shares with the same row of the last tick (the
    // texts of numbers that did not change, the waypoint id) is copied rather than formatted again. Once the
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
    // A number's text as the rows write it, kept with the number's bits.
    struct KeptFloat {
        std::uint32_t bits = 0;
        std::uint8_t size = 0;  // 0: nothing kept
        char text[32];
    };
    // What a row of the last tick wrote that the same row of this tick may write again.
    struct KeptRow {
        KeptFloat values[6];  // x, y, z, speed, goal_x, goal_y
        UniqueId waypoint;    // whose text waypointText is; null: no text kept
        char waypointText[UniqueId::kTextSize];
    };

    bool Fail(const std::string& what);
    void WriteEntityRow(const cSquadEntity& entity, std::uint32_t index, KeptRow& kept);
    // Room for `size` more characters at the end of the buffer; the caller sets m_used past what it wrote.
    char* Room(std::size_t size);
    void Append(const std::string& text);

    int m_file = -1;  // the trace's file descriptor; -1: none open
    std::string m_path;
    // Rows gathered before they go to the file; written through a pointer, as a string would fill every
    // character it grows by before the row overwrites it.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
    std::string m_error;
    std::vector<cSquadEntity*> m_squad;  // this tick's, reused
    std::vector<KeptRow> m_kept;         // by row
    char m_tickText[48];                 // "tick,time," of the tick being written
    std::size_t m_tickTextSize = 0;
};

// The rows of every squad entity of the document's world as it stands after `tick` ticks, in a fixed order
// that does not depend on where the entities sit in memory: the leader, then its members in the order they
// were added, then any other entity in world order.
std::vector<TraceRow> CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick);
// The same into `rows`, whose elements (and the capacity of their texts) are reused.
void CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick, std::vector<TraceRow>& rows);
