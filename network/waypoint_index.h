#pragma once
// What the network keeps beside its ordered map so that lookups and path queries run in
// constant time per step: a hash index from id to a dense number, the waypoints' positions by
// that number, and (built on demand) the travellable edges resolved to dense numbers with their
// costs. Waypoints cannot change once they are in a network, so none of this can go stale; it
// is rebuilt only when waypoints are added.

#include <cstdint>
#include <span>
#include <vector>

#include "network/unique_id.h"
#include "sim/math.h"

class cWaypoint;

class cWaypointIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // An open edge to another waypoint that exists; cost = length × modifier, as the search adds it.
    struct Step {
        std::uint32_t to;
        float cost;
    };

    cWaypointIndex();

    // Dense number of the waypoint stored under id, or kNone.
    std::uint32_t Find(const UniqueId& id) const;
    // The caller guarantees that id is not present yet.
    void Insert(const UniqueId& id, const cWaypoint* waypoint);
    void Clear();

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_waypoints.size()); }
    const cWaypoint* At(std::uint32_t dense) const { return m_waypoints[dense]; }
    const UniqueId& IdAt(std::uint32_t dense) const { return m_ids[dense]; }
    const Vector3& PositionAt(std::uint32_t dense) const { return m_positions[dense]; }

    // The steps out of a waypoint, in the order of its edges.
    std::span<const Step> StepsFrom(std::uint32_t dense) const {
        if (m_stepsStale) {
            BuildSteps();
        }
        return {m_steps.data() + m_stepStart[dense], m_steps.data() + m_stepStart[dense + 1]};
    }

private:
    struct Slot {
        UniqueId id;
        std::uint32_t dense = kNone;  // kNone marks an empty slot
    };

    std::size_t SlotOf(const UniqueId& id) const;
    void Grow();
    void BuildSteps() const;

    // Seeded per index, so ids crafted into a file cannot be chosen to collide.
    std::uint64_t m_seed;
    std::vector<Slot> m_slots;                  // open addressing, power-of-two size, linear probing
    std::vector<const cWaypoint*> m_waypoints;  // by dense number
    std::vector<UniqueId> m_ids;                // the map keys, by dense number
    std::vector<Vector3> m_positions;           // by dense number

    // Edges may name waypoints added after their own, so they are resolved when first needed.
    mutable bool m_stepsStale = true;
    mutable std::vector<std::uint32_t> m_stepStart;
    mutable std::vector<Step> m_steps;
};
