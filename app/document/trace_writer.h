#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/unique_id.h"
#include "sim/tick.h"

class CTrellwickDoc;
class cWorld;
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
    bool hasGoal = true;  // false: the goal columns are empty (a leader that has sent its squad nowhere yet)
    float goalX = 0.0f;
    float goalY = 0.0f;
};

// Writes a trace as CSV: the header, then the rows, so that any CSV reader takes it as it is; what a reader
// cannot tell from the columns (the seed, the units, the scenario's files) goes beside it (trace_metadata.h).
// Rows are gathered in memory and written out in blocks as the run goes, so a run stopped early keeps all but
// the last block, and Flush (or the destructor) writes that too.
class CTraceWriter {
public:
    CTraceWriter() = default;
    CTraceWriter(const CTraceWriter&) = delete;
    CTraceWriter& operator=(const CTraceWriter&) = delete;
    ~CTraceWriter();

    // Creates the file and writes the header. False with GetError() on failure. A file that is
    // there already is replaced only by Close: until then the rows go to a temporary file beside it, so a
    // trace that cannot be finished (a full disk) leaves the old one as it was. A new file, a pipe or a
    // device is written in place, so that a run killed outright still leaves nearly all of it.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_file >= 0; }

    void Write(const TraceRow& row);
    void Write(const std::vector<TraceRow>& rows);
    // The rows of the document's world after `tick` ticks, as CollectTraceRows gives them, written straight
    // from the entities: no row is gathered, the squad is found again only when the world's generation moved,
    // and every run of columns a row shares with the same row of the last tick is copied rather than
    // formatted again. Once the run is going a tick costs no allocation.
    void WriteTick(const CTrellwickDoc& document, std::uint64_t tick);
    // Writes what is gathered; false once anything failed to reach the file.
    bool Flush();
    // Flushes and closes, and puts a replacing trace in the old one's place; false when anything written
    // since Open failed (the old file is then kept).
    bool Close();
    // For a program about to end at once: puts what has reached the temporary file of a replacing trace in
    // the output's place now. Allocates nothing.
    void Publish();
    const std::string& GetError() const { return m_error; }
    // Whether the trace went to a pipe that nobody reads any more (`--trace /dev/stdout | head`): the run
    // has no reader for its rows, so it stops.
    bool IsReaderGone() const { return m_errorNumber == EPIPE; }

    static std::string Header();
    static std::string FormatRow(const TraceRow& row);
    static void AppendRow(std::string& out, const TraceRow& row);

private:
    // The columns of a row after its tick and time.
    static constexpr int kColumns = 12;
    // What the same row wrote last tick after its tick and time, and what from: this tick's row copies every
    // run of columns whose values did not change and writes only the others.
    struct KeptRow {
        static constexpr std::size_t kTextRoom = 224;  // longer rows are written whole every tick
        std::uint16_t size = 0;                        // of text, the line break included; 0: nothing kept
        // Where each column's text ends in text: last tick's in ends[last], this tick's written beside them,
        // so that neither is copied.
        std::uint16_t ends[2][kColumns] = {};
        std::uint8_t last = 0;
        std::uint32_t entity = 0;
        bool leader = false;
        bool stateQuoted = false;
        bool hasGoal = true;  // the state's text is not its name as it stands, so it is written anew
        std::uint32_t colour = 0;
        std::uint32_t floatBits[6] = {};  // x, y, z, speed, goal_x, goal_y
        std::uint64_t pathLength = 0;
        UniqueId waypoint;
        std::size_t rowAt = 0;  // where this tick's row starts in the buffer, until text is brought up to it
        char text[kTextRoom + 32];  // room for whole 32-character blocks
    };

    bool Fail(const std::string& what);
    // The rows gathered now are whole ticks: what a fatal signal writes out (WriteTraceOnFatalSignal).
    void PublishWholeTicks();
    void WriteEntityRow(const cSquadEntity& entity, std::uint32_t index, bool leader, KeptRow& kept);
    // Copies the rows of m_kept[from, to) just written into their kept texts.
    void KeepTexts(std::size_t from, std::size_t to);
    // Room for `size` more characters at the end of the buffer; the caller sets m_used past what it wrote.
    char* Room(std::size_t size) {
        return m_capacity - m_used >= size ? m_buffer.get() + m_used : Grow(size);
    }
    char* Grow(std::size_t size);
    void Append(const std::string& text);

    int m_file = -1;  // the trace's file descriptor; -1: none open
    std::string m_path;
    // A replacing trace: the temporary file written, and the file it takes the place of. Empty otherwise.
    std::string m_temporary;
    std::string m_target;
    // Rows gathered before they go to the file; written through a pointer, as a string would fill every
    // character it grows by before the row overwrites it.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
    std::string m_error;
    int m_errorNumber = 0;  // errno of the first failure
    // The squad as SquadOf gives it, worked out again only when the world or its generation changed. The
    // world's life token tells a new world made at the old one's address from it.
    const cWorld* m_squadWorld = nullptr;
    std::weak_ptr<const void> m_squadWorldLife;
    std::uint64_t m_squadGeneration = 0;
    std::vector<cSquadEntity*> m_squad;
    std::vector<std::uint8_t> m_squadLeaders;  // by row: 1 when the entity is a leader
    std::vector<KeptRow> m_kept;               // by row
    char m_tickText[48];                       // "tick,time," of the tick being written
    std::size_t m_tickTextSize = 0;
};

// From a handler of a signal that ends the program (a crash in native code a script called, SIGQUIT): writes
// the whole ticks the process's trace has gathered and not yet written, with nothing but async-signal-safe
// calls; afterwards that trace writes nothing more. The trace is the first CTraceWriter open in the process.
void WriteTraceOnFatalSignal();

// The rows of every squad entity of the document's world as it stands after `tick` ticks, in a fixed order
// that does not depend on where the entities sit in memory: the leader, then its members in the order they
// were added, then any other entity in world order.
std::vector<TraceRow> CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick);
// The same into `rows`, whose elements (and the capacity of their texts) are reused.
void CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick, std::vector<TraceRow>& rows);
