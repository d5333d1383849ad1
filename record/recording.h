#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "record/column.h"
#include "record/world_state.h"

// A state change seen after a tick: the entity (its place in squad order) left `from` for `to`. Names are
// ids of the recording's name table; a transition back into the same state has from == to.
struct StateChange {
    std::uint64_t tick = 0;
    std::uint32_t entity = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

// A script error that cut a tick short.
struct ScriptErrorMark {
    std::uint64_t tick = 0;
    std::string text;
};

// A stretch of ticks over which one entity stayed in one state.
struct StateSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint32_t state = 0;  // name id; 0: no current state
};

// Every recorded tick of a run, kept column by column: per entity one column per field, unchanged values
// stored once (see cColumn), names and routes in tables of their own. Ticks are appended one after the
// other; any tick still held can be read back whole in a few microseconds. With a cap, the oldest ticks go
// first and the recording says how many went.
class cRecording {
public:
    cRecording() = default;

    // The most ticks kept; 0 keeps every tick.
    void SetCap(std::uint64_t maxTicks);
    std::uint64_t GetCap() const { return m_cap; }

    // Appends the state after tick `state.tick`, which must be the tick after the last one held (any tick
    // for the first). False, with nothing recorded, otherwise.
    bool Append(const WorldState& state);
    // Puts `state` in place of the last tick's (something the user did after that tick changed the world),
    // keeping the tick's events. False when the tick is not the last one held.
    bool ReplaceLast(const WorldState& state);
    // Events of the last tick held.
    void AddStateChange(std::uint32_t entity, const std::string& from, const std::string& to);
    void AddScriptError(const std::string& text);

    // Keeps the ticks up to `tick` and forgets the rest (with their events).
    void TruncateAfter(std::uint64_t tick);
    void Clear();

    bool IsEmpty() const { return m_size == 0; }
    // The oldest and newest ticks held; both 0 when empty.
    std::uint64_t GetFirstTick() const { return m_firstTick; }
    std::uint64_t GetLastTick() const { return IsEmpty() ? 0 : m_firstTick + m_size - 1; }
    std::uint64_t GetTickCount() const { return m_size; }
    bool Holds(std::uint64_t tick) const {
        return m_size > 0 && tick >= m_firstTick && tick <= GetLastTick();
    }
    // Ticks the cap has dropped since the recording began.
    std::uint64_t GetDroppedTicks() const { return m_dropped; }

    // The whole state at `tick` into `out`, reusing its storage. False when the tick is not held.
    bool At(std::uint64_t tick, WorldState& out) const;
    // The entities at `tick` (0 when not held).
    std::size_t EntityCountAt(std::uint64_t tick) const;
    // The most entities any held tick had: one timeline lane each.
    std::size_t GetLaneCount() const { return m_lanes.size(); }
    // The kind of entity `lane` at `tick` ("Squad Member"), empty when absent then.
    const std::string& KindAt(std::size_t lane, std::uint64_t tick) const;
    // The current state's name id of entity `lane` at `tick`; 0 when none.
    std::uint32_t StateAt(std::size_t lane, std::uint64_t tick) const;
    // The spans of equal state of entity `lane` between two ticks (clamped to what is held), in order.
    std::vector<StateSpan> StateSpans(std::size_t lane, std::uint64_t first, std::uint64_t last) const;

    // Events held, oldest first; the ones of one tick or a range of ticks.
    std::span<const StateChange> GetStateChanges() const;
    std::span<const StateChange> StateChangesAt(std::uint64_t tick) const;
    std::span<const ScriptErrorMark> GetScriptErrors() const;
    std::span<const ScriptErrorMark> ScriptErrorsAt(std::uint64_t tick) const;

    // Names of states and kinds; id 0 is the empty name.
    const std::string& Name(std::uint32_t id) const;
    std::uint32_t FindName(const std::string& name) const;  // 0 when never seen

    // Bytes the recording stores (values, runs, tables and events).
    std::size_t StoredBytes() const;

private:
    struct Lane {
        cColumn<std::uint32_t> kind;
        cColumn<Vector3> position;
        cColumn<Vector3> velocity;
        cColumn<Quaternion> orientation;
        cColumn<Vector3> steering;
        cColumn<Vector3> goal;
        cColumn<float> targetTime;
        cColumn<std::uint32_t> colour;
        cColumn<UniqueId> waypoint;
        cColumn<std::uint32_t> route;      // id in m_routes: the path as it was last planned
        cColumn<std::uint32_t> remaining;  // how much of the end of that route is still ahead
        cColumn<std::uint8_t> hasMachine;
        cColumn<std::uint32_t> state;
        cColumn<std::uint32_t> layout;  // id in m_layouts: the machine's state names in order
        std::vector<cColumn<float>> values;
        std::vector<cColumn<float>> initialValues;

        // Every column of the lane, the state values' included; Self is Lane or const Lane.
        template <class Self, class F>
        static void ForEachColumn(Self& lane, F&& f) {
            f(lane.kind), f(lane.position), f(lane.velocity), f(lane.orientation), f(lane.steering);
            f(lane.goal), f(lane.targetTime), f(lane.colour), f(lane.waypoint), f(lane.route);
            f(lane.remaining), f(lane.hasMachine), f(lane.state), f(lane.layout);
            for (auto& column : lane.values) {
                f(column);
            }
            for (auto& column : lane.initialValues) {
                f(column);
            }
        }
        std::size_t StoredBytes() const;
    };

    std::uint32_t Intern(const std::string& name);
    std::uint32_t InternLayout(const std::vector<StateValue>& states);
    std::uint32_t InternRoute(const Lane& lane, const std::vector<UniqueId>& path);
    void AppendColumns(const WorldState& state);
    void TruncateColumns(std::size_t rows);
    void AddLane();
    void ApplyCap();
    void Compact();
    std::size_t RowOf(std::uint64_t tick) const { return static_cast<std::size_t>(tick - m_rowZeroTick); }
    template <class Event>
    static std::span<const Event> EventsAt(const std::vector<Event>& events, std::size_t skip,
                                           std::uint64_t tick);

    std::uint64_t m_cap = 0;
    std::uint64_t m_firstTick = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_dropped = 0;
    // Dropping is done in batches: rows before m_firstTick may still be stored, row 0 being this tick.
    std::uint64_t m_rowZeroTick = 0;

    cColumn<std::uint32_t> m_entityCount;
    std::vector<Lane> m_lanes;

    std::vector<std::string> m_names{std::string()};
    std::unordered_map<std::string, std::uint32_t> m_nameIds;
    std::vector<std::vector<std::uint32_t>> m_layouts{{}};
    std::map<std::vector<std::uint32_t>, std::uint32_t> m_layoutIds;
    std::vector<std::vector<UniqueId>> m_routes{{}};

    std::vector<StateChange> m_changes;
    std::vector<ScriptErrorMark> m_errors;
    // Events before these indices belong to dropped ticks.
    std::size_t m_changesSkipped = 0;
    std::size_t m_errorsSkipped = 0;
};
