#pragma once
// The directed graph of waypoints the squad walks over; owns its waypoints.

#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "math/math.h"
#include "network/token_reader.h"
#include "network/unique_id.h"
#include "network/waypoint.h"
#include "network/waypoint_index.h"

// Waypoint ids in travel order.
using WaypointPath = std::list<UniqueId>;

// Handed to the path query by its callers; nothing consults it yet.
class cWaypointVisibilityFunctor {
public:
    virtual ~cWaypointVisibilityFunctor() = default;
};

// What a network holds, as a check of a file reports it.
struct cNetworkSummary {
    std::size_t waypoints = 0;
    std::size_t edges = 0;
    std::size_t openEdges = 0;
    std::size_t closedEdges = 0;
    // Open edges between two waypoints of the network whose destination has no open edge back.
    std::size_t oneWayEdges = 0;
    // Edges whose destination names no waypoint of the network; never travelled.
    std::size_t danglingEdges = 0;

    // "12 waypoints, 30 edges (28 open, 2 closed, 4 one-way, 1 leading nowhere)", numbers in
    // the same form under every locale.
    std::string Describe() const;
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

    // Changes whenever a waypoint is added or the network is cleared, and no two networks of the process
    // ever hold the same value (never 0): whoever keeps what an id looked up to can tell that it still holds.
    std::uint64_t Revision() const { return m_revision; }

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
    // The same, and where reading stopped and why when it returns false.
    bool Read(std::istream& in, wpn::ReadError& error);
    // The same through a reader that the points of interest may then go on with; a UTF-8
    // byte-order mark before the first tag is skipped.
    bool Read(wpn::TokenReader& in);

    cNetworkSummary Summarize() const;

    // Whether a route of open edges leads from one waypoint to the other; the search finds a
    // route exactly when this is true. False when either id names no waypoint.
    bool CanReach(const UniqueId& from, const UniqueId& to) const;
    // Whether FindPath finds a route from every point to every other (both ways), with the
    // nearest waypoints standing for the points. True for fewer than two points; false for two
    // or more when the network is empty.
    bool AllReachEachOther(std::span<const Vector3> points) const;

    const WaypointMap& GetWaypoints() const { return m_waypoints; }
    WaypointMap::const_iterator begin() const { return m_waypoints.begin(); }
    WaypointMap::const_iterator end() const { return m_waypoints.end(); }
    std::size_t size() const { return m_waypoints.size(); }
    bool empty() const { return m_waypoints.empty(); }

private:
    // AddWaypoint of each, sped up by going in id order; empties the list.
    void AddInIdOrder(std::vector<std::unique_ptr<cWaypoint>>& waypoints);
    // Search numbers of the waypoints reachable from start (forward: along edges; else against).
    std::vector<bool> Reachable(std::uint32_t start, bool forward) const;

    static std::uint64_t NextRevision();

    WaypointMap m_waypoints;
    cWaypointIndex m_index;  // mirrors m_waypoints
    std::uint64_t m_revision = NextRevision();
    // Reused by Search, which is not re-entrant; the program runs every query on one thread.
    mutable std::unique_ptr<struct cSearchScratch> m_searchScratch;
};
