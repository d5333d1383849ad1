#pragma once
// Hash index from id to waypoint that the network keeps beside its ordered map, so the path
// search resolves an edge's destination in constant time and numbers the waypoints densely.

#include <cstdint>
#include <vector>

#include "network/unique_id.h"

class cWaypoint;

class cWaypointIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    cWaypointIndex();

    // Dense number of the waypoint stored under id, or kNone.
    std::uint32_t Find(const UniqueId& id) const;
    // The caller guarantees that id is not present yet.
    void Insert(const UniqueId& id, cWaypoint* waypoint);
    void Clear();

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_waypoints.size()); }
    cWaypoint* At(std::uint32_t dense) const { return m_waypoints[dense]; }
    const UniqueId& IdAt(std::uint32_t dense) const { return m_ids[dense]; }

private:
    struct Slot {
        UniqueId id;
        std::uint32_t dense = kNone;  // kNone marks an empty slot
    };

    std::size_t SlotOf(const UniqueId& id) const;
    void Grow();

    // Seeded per index, so ids crafted into a file cannot be chosen to collide.
    std::uint64_t m_seed;
    std::vector<Slot> m_slots;            // open addressing, power-of-two size, linear probing
    std::vector<cWaypoint*> m_waypoints;  // by dense number
    std::vector<UniqueId> m_ids;          // the map keys, by dense number
};
