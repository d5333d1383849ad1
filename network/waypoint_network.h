#pragma once
// The directed graph of waypoints the squad walks over; owns its waypoints.

#include <istream>
#include <list>
#include <map>
#include <memory>

#include "network/unique_id.h"
#include "network/waypoint.h"
#include "network/waypoint_index.h"
#include "math/math.h"

// Waypoint ids in travel order.
using WaypointPath = std::list<UniqueId>;

// Handed to the path query by its callers; nothing consults it yet.
class cWaypointVisibilityFunctor {
public:
    virtual ~cWaypointVisibilityFunctor() = default;
};

class cWaypointNetwork {
public:
    using WaypointMap = std::map<UniqueId, std::unique_ptr<const cWaypoint>>;

    cWaypointNetwork();
    cWaypointNetwork(const cWaypointNetwork&) = delete;
    cWaypointNetwork& operator=(const cWaypointNetwork&) = delete;
    virtual ~cWaypointNetwork();

    // The first waypoint with a given id stays: a later one (or a null pointer) is refused with
    // false and destroyed on return. A waypoint is fixed once it is in the network: everything
    // after this hands it out read-only.
    bool AddWaypoint(std::unique_ptr<cWaypoint> waypoint);
    const cWaypoint* GetWaypoint(const UniqueId& id) const;
    void Clear();

    // Box around every waypoint grown by its radius; an empty network leaves min at the largest
    // float and max at its negation.
    void GetBounds(Vector3& min, Vector3& max) const;

    // Nearest waypoint position by squared distance, ties to the smaller id; id is written only
    // when something is found.
    bool FindNearestWaypoint(const Vector3& point, const cWaypointVisibilityFunctor& functor,
                             UniqueId& id) const;

    // Route between the waypoints nearest to the two points; an empty route when both points
    // are nearest to the same waypoint. path is left alone when the network is empty.
    bool FindPath(const Vector3& start, const Vector3& goal, const cWaypointVisibilityFunctor& functor,
                  WaypointPath& path) const;

    // Best-first search over open edges from start to goal; on success path holds the ids from
    // start to goal, on failure it is left as it was. Self edges are never travelled, and an
    // edge with a negative cost modifier is travelled as a free one.
    bool Search(const UniqueId& start, const UniqueId& goal, WaypointPath& path) const;

    // "<waypointnetwork>" ... "</waypointnetwork>"; stops at the first mismatch and keeps the
    // waypoints read before it. The points of interest may follow on the same stream.
    bool Read(std::istream& in);

    const WaypointMap& GetWaypoints() const { return m_waypoints; }
    WaypointMap::const_iterator begin() const { return m_waypoints.begin(); }
    WaypointMap::const_iterator end() const { return m_waypoints.end(); }
    std::size_t size() const { return m_waypoints.size(); }
    bool empty() const { return m_waypoints.empty(); }

private:
    WaypointMap m_waypoints;
    cWaypointIndex m_index;  // mirrors m_waypoints
    // Reused by Search, which is not re-entrant; the program runs every query on one thread.
    mutable std::unique_ptr<struct cSearchScratch> m_searchScratch;
};
