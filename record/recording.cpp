#include "record/recording.h"

#include <algorithm>

namespace {

// Dropped rows are kept until there are this many of them (or a quarter of the cap), so that a capped
// recording does not move all of its columns on every tick.
constexpr std::uint64_t kMinCompaction = 1024;

const std::string kNoName;

}  // namespace

void cRecording::SetCap(std::uint64_t maxTicks) {
    m_cap = maxTicks;
    ApplyCap();
}

std::uint32_t cRecording::Intern(const std::string& name) {
    // Id 0 is the empty string m_names starts with; it is not in m_nameIds, so it is answered
    // here. The first real name gets id 1.
    if (name.empty()) {
        return 0;
    }
    const auto it = m_nameIds.find(name);
    if (it != m_nameIds.end()) {
        return it->second;
    }
    const auto id = static_cast<std::uint32_t>(m_names.size());
    m_names.push_back(name);
    m_nameIds.emplace(name, id);
    return id;
}

std::uint32_t cRecording::FindName(const std::string& name) const {
    const auto it = m_nameIds.find(name);
    return it != m_nameIds.end() ? it->second : 0;
}

// An id out of range gives the empty name. The reference points into m_names, so the next new name
// Intern adds can invalidate it.
const std::string& cRecording::Name(std::uint32_t id) const {
    return id < m_names.size() ? m_names[id] : kNoName;
}

std::uint32_t cRecording::InternLayout(const std::vector<StateValue>& states) {
    std::vector<std::uint32_t> layout;
    layout.reserve(states.size());
    for (const StateValue& state : states) {
        layout.push_back(Intern(state.name));
    }
    const auto it = m_layoutIds.find(layout);
    if (it != m_layoutIds.end()) {
        return it->second;
    }
    const auto id = static_cast<std::uint32_t>(m_layouts.size());
    // Copied into the table before the map takes the vector by move; the other way round a
    // moved-from layout would be stored.
    m_layouts.push_back(layout);
    m_layoutIds.emplace(std::move(layout), id);
    return id;
}

std::uint32_t cRecording::InternRoute(const Lane& lane, const std::vector<UniqueId>& path) {
    // Walking a route only shortens it from the front, so most ticks find the path at the end of the
    // route planned last; a new route is stored only when one is planned.
    if (!lane.route.Empty()) {
        const std::uint32_t last = lane.route.Back();
        const std::vector<UniqueId>& route = m_routes[last];
        // With last route {A, B, C, D}, path {C, D} equals its last two entries and reuses the id,
        // while the caller stores 2 as remaining. An empty path matches any route. The size test
        // comes first so that the iterator cannot land before the start of the route.
        if (path.size() <= route.size() &&
            std::equal(path.begin(), path.end(), route.end() - static_cast<std::ptrdiff_t>(path.size()))) {
            return last;
        }
    }
    if (path.empty()) {
        return 0;
    }
    m_routes.push_back(path);
    return static_cast<std::uint32_t>(m_routes.size() - 1);
}

std::size_t cRecording::Lane::StoredBytes() const {
    std::size_t bytes = 0;
    ForEachColumn(*this, [&bytes](const auto& column) { bytes += column.StoredBytes(); });
    return bytes;
}

// Runs before the current tick's entity count is appended, so the lane gets one default per
// earlier row and its next append lands on the current one.
void cRecording::AddLane() {
    Lane lane;
    // Ticks before the entity appeared hold defaults; nothing reads them, since the entity count says the
    // lane was empty then.
    const std::size_t rows = m_entityCount.Size();
    Lane::ForEachColumn(lane, [rows](auto& column) {
        for (std::size_t row = 0; row < rows; ++row) {
            column.Append({});
        }
    });
    m_lanes.push_back(std::move(lane));
}

void cRecording::AppendColumns(const WorldState& state) {
    while (m_lanes.size() < state.entities.size()) {
        AddLane();
    }
    // Taken before the append below, so it counts the earlier rows, which a new value column must
    // be filled up with: a state slot first seen at row 5 gets five zeros and then its value.
    const std::size_t rows = m_entityCount.Size();
    m_entityCount.Append(static_cast<std::uint32_t>(state.entities.size()));
    for (std::size_t i = 0; i < m_lanes.size(); ++i) {
        Lane& lane = m_lanes[i];
        std::size_t slots = 0;
        if (i < state.entities.size()) {
            const EntityState& entity = state.entities[i];
            lane.kind.Append(Intern(entity.kind));
            lane.position.Append(entity.position);
            lane.velocity.Append(entity.velocity);
            lane.orientation.Append(entity.orientation);
            lane.steering.Append(entity.steering);
            lane.goal.Append(entity.goal);
            lane.targetTime.Append(entity.targetTime);
            lane.colour.Append(entity.colour);
            lane.waypoint.Append(entity.waypoint);
            // InternRoute looks at the previous row through route.Back(), so it has to run before
            // this tick's id is appended.
            const std::uint32_t route = InternRoute(lane, entity.path);
            lane.route.Append(route);
            lane.remaining.Append(static_cast<std::uint32_t>(entity.path.size()));
            lane.hasMachine.Append(entity.hasMachine ? 1 : 0);
            lane.state.Append(Intern(entity.state));
            lane.layout.Append(entity.hasMachine ? InternLayout(entity.states) : 0);
            slots = entity.states.size();
            while (lane.values.size() < slots) {
                lane.values.emplace_back();
                lane.initialValues.emplace_back();
                for (std::size_t row = 0; row < rows; ++row) {
                    lane.values.back().Append(0.0f);
                    lane.initialValues.back().Append(0.0f);
                }
            }
            for (std::size_t slot = 0; slot < slots; ++slot) {
                lane.values[slot].Append(entity.states[slot].value);
                lane.initialValues[slot].Append(entity.states[slot].initialValue);
            }
        } else {
            // Gone at this tick: the columns repeat themselves, which costs nothing.
            Lane::ForEachColumn(lane, [](auto& column) { column.Append(column.Back()); });
            // ForEachColumn has padded the value columns too; going on to the loop below, with
            // slots still 0, would give them a second row for this tick.
            continue;
        }
        // Slots this machine does not use still need a row to stay aligned. At does not read them,
        // since the layout of the row ends before them.
        for (std::size_t slot = slots; slot < lane.values.size(); ++slot) {
            lane.values[slot].Append(lane.values[slot].Back());
            lane.initialValues[slot].Append(lane.initialValues[slot].Back());
        }
    }
}

void cRecording::TruncateColumns(std::size_t rows) {
    m_entityCount.Truncate(rows);
    for (Lane& lane : m_lanes) {
        Lane::ForEachColumn(lane, [rows](auto& column) { column.Truncate(rows); });
    }
}

// An empty recording takes any tick and makes it row 0. After that only the next tick fits: with
// 10 to 14 held, 15 goes in and 16 is refused.
bool cRecording::Append(const WorldState& state) {
    if (m_size == 0) {
        Clear();
        m_firstTick = state.tick;
        m_rowZeroTick = state.tick;
    } else if (state.tick != GetLastTick() + 1) {
        return false;
    }
    // Rows are 32-bit inside the columns.
    if (m_entityCount.Size() >= 0x7fffffffu) {
        return false;
    }
    AppendColumns(state);
    ++m_size;
    ApplyCap();
    return true;
}

bool cRecording::ReplaceLast(const WorldState& state) {
    if (m_size == 0 || state.tick != GetLastTick()) {
        return false;
    }
    // With row 0 at tick 100 and last tick 104, this keeps rows 0 to 3 and the new state becomes
    // row 4. m_size and the events are left alone.
    TruncateColumns(RowOf(state.tick));
    AppendColumns(state);
    return true;
}

void cRecording::AddStateChange(std::uint32_t entity, const std::string& from, const std::string& to) {
    if (m_size == 0) {
        return;
    }
    // Stamping with the last tick held keeps m_changes sorted, which EventsAt and ApplyCap depend
    // on.
    m_changes.push_back(StateChange{GetLastTick(), entity, Intern(from), Intern(to)});
}

void cRecording::AddScriptError(const std::string& text) {
    if (m_size == 0) {
        return;
    }
    m_errors.push_back(ScriptErrorMark{GetLastTick(), text});
}

void cRecording::TruncateAfter(std::uint64_t tick) {
    if (m_size == 0 || tick >= GetLastTick()) {
        return;
    }
    if (tick < m_firstTick) {
        const std::uint64_t first = m_firstTick;
        const std::uint64_t dropped = m_dropped;
        Clear();
        m_firstTick = first;
        m_dropped = dropped;
        return;
    }
    // Rows count from m_rowZeroTick, not m_firstTick, as dropped rows may still lie in front. With
    // row 0 at tick 100, first tick 110 and `tick` 120, 21 rows stay while m_size becomes 11.
    TruncateColumns(RowOf(tick) + 1);
    m_size = tick - m_firstTick + 1;
    std::erase_if(m_changes, [tick](const StateChange& change) { return change.tick > tick; });
    std::erase_if(m_errors, [tick](const ScriptErrorMark& error) { return error.tick > tick; });
    m_changesSkipped = std::min(m_changesSkipped, m_changes.size());
    m_errorsSkipped = std::min(m_errorsSkipped, m_errors.size());
}

// Assigning a fresh object also restores the empty entry at id 0 of the name, layout and route
// tables. The cap outlives the contents; name ids handed out earlier do not.
void cRecording::Clear() {
    const std::uint64_t cap = m_cap;
    *this = cRecording();
    m_cap = cap;
}

void cRecording::ApplyCap() {
    if (m_cap == 0 || m_size <= m_cap) {
        return;
    }
    // Cap 100 with ticks 0 to 100 held: excess is 1, so the first tick becomes 1 and the size 100,
    // while row 0 stays stored. Compaction waits for max(1024, 25) = 1024 dropped rows; a cap of
    // 8000 makes that 2000.
    const std::uint64_t excess = m_size - m_cap;
    m_firstTick += excess;
    m_size = m_cap;
    m_dropped += excess;
    while (m_changesSkipped < m_changes.size() && m_changes[m_changesSkipped].tick < m_firstTick) {
        ++m_changesSkipped;
    }
    while (m_errorsSkipped < m_errors.size() && m_errors[m_errorsSkipped].tick < m_firstTick) {
        ++m_errorsSkipped;
    }
    if (m_firstTick - m_rowZeroTick >= std::max(kMinCompaction, m_cap / 4)) {
        Compact();
    }
}

void cRecording::Compact() {
    const auto rows = static_cast<std::size_t>(m_firstTick - m_rowZeroTick);
    m_entityCount.DropFront(rows);
    for (Lane& lane : m_lanes) {
        Lane::ForEachColumn(lane, [rows](auto& column) { column.DropFront(rows); });
    }
    m_rowZeroTick = m_firstTick;
    // The routes only dropped rows walked go too: a long run plans journeys without end.
    std::vector<std::uint32_t> kept(m_routes.size(), 0);
    for (const Lane& lane : m_lanes) {
        lane.route.ForEachValue([&kept](std::uint32_t id) { kept[id] = 1; });
    }
    std::vector<std::vector<UniqueId>> routes{{}};
    for (std::size_t id = 1; id < m_routes.size(); ++id) {
        if (kept[id] != 0) {
            kept[id] = static_cast<std::uint32_t>(routes.size());
            routes.push_back(std::move(m_routes[id]));
        }
    }
    kept[0] = 0;
    m_routes = std::move(routes);
    for (Lane& lane : m_lanes) {
        lane.route.MapValues([&kept](std::uint32_t id) { return kept[id]; });
    }
    m_changes.erase(m_changes.begin(), m_changes.begin() + static_cast<std::ptrdiff_t>(m_changesSkipped));
    m_errors.erase(m_errors.begin(), m_errors.begin() + static_cast<std::ptrdiff_t>(m_errorsSkipped));
    m_changesSkipped = 0;
    m_errorsSkipped = 0;
}

bool cRecording::At(std::uint64_t tick, WorldState& out) const {
    if (!Holds(tick)) {
        return false;
    }
    const std::size_t row = RowOf(tick);
    out.tick = tick;
    out.entities.resize(m_entityCount.At(row));
    for (std::size_t i = 0; i < out.entities.size(); ++i) {
        const Lane& lane = m_lanes[i];
        EntityState& entity = out.entities[i];
        entity.kind = Name(lane.kind.At(row));
        entity.position = lane.position.At(row);
        entity.velocity = lane.velocity.At(row);
        entity.orientation = lane.orientation.At(row);
        entity.steering = lane.steering.At(row);
        entity.goal = lane.goal.At(row);
        entity.targetTime = lane.targetTime.At(row);
        entity.colour = lane.colour.At(row);
        entity.waypoint = lane.waypoint.At(row);
        const std::vector<UniqueId>& route = m_routes[lane.route.At(row)];
        // The part already walked was at the front, so the path is the tail: route {A, B, C, D}
        // with 2 remaining gives {C, D}.
        const std::size_t remaining = std::min<std::size_t>(lane.remaining.At(row), route.size());
        entity.path.assign(route.end() - static_cast<std::ptrdiff_t>(remaining), route.end());
        entity.hasMachine = lane.hasMachine.At(row) != 0;
        entity.state = Name(lane.state.At(row));
        const std::vector<std::uint32_t>& layout = m_layouts[lane.layout.At(row)];
        entity.states.resize(layout.size());
        for (std::size_t slot = 0; slot < layout.size(); ++slot) {
            entity.states[slot].name = Name(layout[slot]);
            entity.states[slot].value = lane.values[slot].At(row);
            entity.states[slot].initialValue = lane.initialValues[slot].At(row);
        }
    }
    return true;
}

std::size_t cRecording::EntityCountAt(std::uint64_t tick) const {
    return Holds(tick) ? m_entityCount.At(RowOf(tick)) : 0;
}

// The column repeats the last kind after the entity is gone, so the entity count decides whether
// there is one to report. A tick not held counts 0 entities and ends here too.
const std::string& cRecording::KindAt(std::size_t lane, std::uint64_t tick) const {
    if (lane >= EntityCountAt(tick)) {
        return kNoName;
    }
    return Name(m_lanes[lane].kind.At(RowOf(tick)));
}

std::uint32_t cRecording::StateAt(std::size_t lane, std::uint64_t tick) const {
    if (lane >= EntityCountAt(tick)) {
        return 0;
    }
    return m_lanes[lane].state.At(RowOf(tick));
}

std::vector<StateSpan> cRecording::StateSpans(std::size_t lane, std::uint64_t first,
                                              std::uint64_t last) const {
    std::vector<StateSpan> spans;
    if (m_size == 0 || lane >= m_lanes.size()) {
        return spans;
    }
    first = std::max(first, m_firstTick);
    last = std::min(last, GetLastTick());
    if (first > last) {
        return spans;
    }
    const cColumn<std::uint32_t>& column = m_lanes[lane].state;
    // Runs of the column are the natural spans; stepping row by row within a run would cost a search per
    // tick on a wide view, so each step jumps to the end of the current run.
    std::uint64_t tick = first;
    while (tick <= last) {
        const std::size_t row = RowOf(tick);
        const std::uint32_t state = lane < EntityCountAt(tick) ? column.At(row) : 0;
        // Both limits are exclusive rows. With row 0 at tick 100, a run ending before row 8 and
        // last = 105, end is min(8, 6) = 6 and the span closes at 100 + 6 - 1 = 105.
        const std::size_t end = std::min<std::size_t>(column.RunEnd(row), RowOf(last) + 1);
        const std::uint64_t spanLast = m_rowZeroTick + end - 1;
        if (!spans.empty() && spans.back().state == state && spans.back().last + 1 == tick) {
            spans.back().last = spanLast;
        } else {
            spans.push_back(StateSpan{tick, spanLast, state});
        }
        tick = spanLast + 1;
    }
    return spans;
}

// Needs events sorted by tick. For ticks 3, 5, 5, 8 and no skip, tick 5 gives the middle two; a
// tick without events gives an empty span. Starting at skip keeps events of dropped ticks out.
template <class Event>
std::span<const Event> cRecording::EventsAt(const std::vector<Event>& events, std::size_t skip,
                                            std::uint64_t tick) {
    const auto begin = events.begin() + static_cast<std::ptrdiff_t>(skip);
    const auto lower = std::lower_bound(begin, events.end(), tick,
                                        [](const Event& e, std::uint64_t t) { return e.tick < t; });
    const auto upper = std::upper_bound(lower, events.end(), tick,
                                        [](std::uint64_t t, const Event& e) { return t < e.tick; });
    return {lower, upper};
}

// The span views m_changes itself, so adding an event or compacting can invalidate it.
std::span<const StateChange> cRecording::GetStateChanges() const {
    return std::span<const StateChange>(m_changes).subspan(m_changesSkipped);
}

std::span<const StateChange> cRecording::StateChangesAt(std::uint64_t tick) const {
    return EventsAt(m_changes, m_changesSkipped, tick);
}

std::span<const ScriptErrorMark> cRecording::GetScriptErrors() const {
    return std::span<const ScriptErrorMark>(m_errors).subspan(m_errorsSkipped);
}

std::span<const ScriptErrorMark> cRecording::ScriptErrorsAt(std::uint64_t tick) const {
    return EventsAt(m_errors, m_errorsSkipped, tick);
}

std::size_t cRecording::StoredBytes() const {
    std::size_t bytes = m_entityCount.StoredBytes();
    for (const Lane& lane : m_lanes) {
        bytes += lane.StoredBytes();
    }
    for (const std::string& name : m_names) {
        bytes += name.size() + sizeof(std::string);
    }
    for (const auto& layout : m_layouts) {
        // The ids count twice because a layout is stored in m_layouts and again as a key of
        // m_layoutIds.
        bytes += layout.size() * sizeof(std::uint32_t) * 2 + sizeof(layout);
    }
    for (const auto& route : m_routes) {
        bytes += route.size() * sizeof(UniqueId) + sizeof(route);
    }
    bytes += m_changes.size() * sizeof(StateChange);
    for (const ScriptErrorMark& error : m_errors) {
        bytes += sizeof(ScriptErrorMark) + error.text.size();
    }
    return bytes;
}
