#include "network/waypoint_index.h"

#include "network/waypoint.h"

#include <cstring>
#include <random>

namespace {

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

}  // namespace

cWaypointIndex::cWaypointIndex() {
    std::random_device device;
    m_seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::size_t cWaypointIndex::SlotOf(const UniqueId& id) const {
    std::uint64_t lo = 0;
    std::memcpy(&lo, id.m_data4.data(), 8);
    const std::uint64_t hi = static_cast<std::uint64_t>(id.m_data1) << 32 |
                             static_cast<std::uint64_t>(id.m_data2) << 16 | id.m_data3;
    return static_cast<std::size_t>(Mix(Mix(hi ^ m_seed) ^ lo)) & (m_slots.size() - 1);
}

std::uint32_t cWaypointIndex::Find(const UniqueId& id) const {
    if (m_slots.empty()) {
        return kNone;
    }
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = SlotOf(id);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.dense == kNone) {
            return kNone;
        }
        if (slot.id == id) {
            return slot.dense;
        }
    }
}

void cWaypointIndex::Insert(const UniqueId& id, const cWaypoint* waypoint) {
    // At most half full, so probe runs stay short and an empty slot always ends them.
    if ((m_waypoints.size() + 1) * 2 > m_slots.size()) {
        Grow();
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(id);
    while (m_slots[i].dense != kNone) {
        i = (i + 1) & mask;
    }
    m_slots[i].id = id;
    m_slots[i].dense = static_cast<std::uint32_t>(m_waypoints.size());
    m_waypoints.push_back(waypoint);
    m_ids.push_back(id);
    m_positions.push_back(waypoint->m_position);
    m_stepsStale = true;
}

void cWaypointIndex::Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.dense == kNone) {
            continue;
        }
        std::size_t i = SlotOf(slot.id);
        while (m_slots[i].dense != kNone) {
            i = (i + 1) & mask;
        }
        m_slots[i] = slot;
    }
}

void cWaypointIndex::Clear() {
    m_slots.clear();
    m_waypoints.clear();
    m_ids.clear();
    m_positions.clear();
    m_stepStart.clear();
    m_steps.clear();
    m_stepsStale = true;
}

void cWaypointIndex::BuildSteps() const {
    m_stepStart.assign(m_waypoints.size() + 1, 0);
    m_steps.clear();
    for (std::uint32_t from = 0; from < Size(); ++from) {
        m_stepStart[from] = static_cast<std::uint32_t>(m_steps.size());
        for (const cNetworkEdge& edge : m_waypoints[from]->m_edges) {
            if (!edge.m_open) {
                continue;
            }
            const std::uint32_t to = Find(edge.m_destination);
            // A self edge would make a search node its own parent.
            if (to == kNone || to == from) {
                continue;
            }
            // A negative modifier would let a cycle lower the cost without end and tie the
            // parent links into a loop; such an edge is travelled as a free one.
            const float modifier = edge.m_costModifier < 0.0f ? 0.0f : edge.m_costModifier;
            m_steps.push_back({to, Length(m_positions[from] - m_positions[to]) * modifier});
        }
    }
    m_stepStart[Size()] = static_cast<std::uint32_t>(m_steps.size());
    m_stepsStale = false;
}
