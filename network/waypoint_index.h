#pragma once
// What the network keeps beside its ordered map so that lookups and path queries run in
// constant time per step: a hash index from id to a dense number (the order of insertion), the
// waypoints' positions by that number, and (built on demand) the search's own numbering with the
// travellable edges resolved to it. Waypoints cannot change once they are in a network, so none
// of this can go stale; it is rebuilt only when waypoints are added.
//
// The search numbers waypoints along a Hilbert curve over their positions, so waypoints that lie
// near each other sit near each other in memory: a search front touches few cache lines, where
// the order of a file is often no better than random. Nothing the search returns depends on the
// numbering: its ties are broken by the order of entry into the open list, never by number.

#include <cstdint>
#include <span>
#include <vector>

#include "math/math.h"
#include "network/unique_id.h"

class cWaypoint;

class cWaypointIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // An open edge to another waypoint that exists, by search number; cost = length × modifier, as
    // the search adds it.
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

    // The search's number of a waypoint given by dense number.
    std::uint32_t SearchNumber(std::uint32_t dense) const {
        Prepare();
        return m_searchNumber[dense];
    }
    // The following take search numbers; SearchNumber has prepared them.
    const Vector3& SearchPosition(std::uint32_t n) const { return m_searchPositions[n]; }
    const UniqueId& SearchId(std::uint32_t n) const { return m_ids[m_denseOf[n]]; }
    // The steps out of a waypoint, in the order of its edges.
    std::span<const Step> StepsFrom(std::uint32_t n) const {
        return {m_steps.data() + m_stepStart[n], m_steps.data() + m_stepStart[n + 1]};
    }

private:
    struct Slot {
        UniqueId id;
        std::uint32_t dense = kNone;  // kNone marks an empty slot
    };

    std::size_t SlotOf(const UniqueId& id) const;
    void Grow();
    void Prepare() const {
        if (m_stepsStale) {
            BuildSearchLayout();
        }
    }
    void BuildSearchLayout() const;

    // Seeded per index, so ids crafted into a file cannot be chosen to collide.
    std::uint64_t m_seed;
    std::vector<Slot> m_slots;                  // open addressing, power-of-two size, linear probing
    std::vector<const cWaypoint*> m_waypoints;  // by dense number
    std::vector<UniqueId> m_ids;                // the map keys, by dense number
    std::vector<Vector3> m_positions;           // by dense number

    // Edges may name waypoints added after their own, so they are resolved when first needed.
    mutable bool m_stepsStale = true;
    mutable std::vector<std::uint32_t> m_searchNumber;  // by dense number
    mutable std::vector<std::uint32_t> m_denseOf;       // by search number
    mutable std::vector<Vector3> m_searchPositions;     // by search number
    mutable std::vector<std::uint32_t> m_stepStart;     // by search number, one past the end too
    mutable std::vector<Step> m_steps;
};
