// Console demonstration: reads a waypoint network with its points of interest, prints a summary and
// plans a route between two points of interest, as the squad leader would.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "network/waypoint_network.h"
#include "sim/point_of_interest.h"

namespace {

// An edge is counted as either open or closed, so those two add up to the total. The other two
// tallies overlap them and exclude each other: an edge that leads nowhere is not also called
// one-way.
struct EdgeCounts {
    int open = 0, closed = 0, oneWay = 0, dangling = 0;
};

// With edges A to B open, B to A closed and A to an absent C open, this gives open 2, closed 1,
// oneWay 0 and dangling 1.
EdgeCounts CountEdges(const cWaypointNetwork& network) {
    EdgeCounts counts;
    for (const auto& [id, waypoint] : network) {
        for (const cNetworkEdge& edge : waypoint->m_edges) {
            (edge.m_open ? counts.open : counts.closed) += 1;
            const cWaypoint* to = network.GetWaypoint(edge.m_destination);
            // The search for a way back reads the destination's edges, so an edge without a
            // destination waypoint has to leave the loop here.
            if (to == nullptr) {
                ++counts.dangling;
                continue;
            }
            // The reverse edge counts even when it is closed, so one-way describes the shape of
            // the network and not what can be walked now. An edge from a waypoint to itself finds
            // itself and is not one-way.
            bool back = false;
            for (const cNetworkEdge& reverse : to->m_edges) {
                back = back || reverse.m_destination == id;
            }
            counts.oneWay += back ? 0 : 1;
        }
    }
    return counts;
}

void PrintPath(const cWaypointNetwork& network, const cPointOfInterest& start, const cPointOfInterest& goal) {
    std::printf("\nRoute from %s (%.1f, %.1f)\n        to %s (%.1f, %.1f):\n", start.m_id.ToString().c_str(),
                start.m_position.x, start.m_position.y, goal.m_id.ToString().c_str(), goal.m_position.x,
                goal.m_position.y);
    WaypointPath path;
    // FindPath has two outcomes without waypoints to list: false means no route, while true with
    // an empty path means both ends share a nearest waypoint. The result must be tested before the
    // path.
    if (!network.FindPath(start.m_position, goal.m_position, cWaypointVisibilityFunctor(), path)) {
        std::printf("  no open route\n");
        return;
    }
    if (path.empty()) {
        std::printf("  both points are nearest to the same waypoint: walk straight there\n");
        return;
    }
    // Sums the gaps between consecutive waypoints. The walk from the start to the first waypoint
    // and from the last one to the goal is left out, so a path of one waypoint prints 0.0.
    float length = 0.0f;
    const cWaypoint* previous = nullptr;
    int step = 0;
    for (const UniqueId& id : path) {
        const cWaypoint* w = network.GetWaypoint(id);
        if (previous != nullptr) {
            length += Length(w->m_position - previous->m_position);
        }
        std::printf("  %2d. %s  (%5.1f, %5.1f)  radius %.1f\n", ++step, id.ToString().c_str(),
                    w->m_position.x, w->m_position.y, w->m_radius);
        previous = w;
    }
    std::printf("  %zu waypoints, %.1f units from the first waypoint to the last\n", path.size(), length);
}

}  // namespace

// The exit status is 1 if the file cannot be opened. A malformed file, or one with too few points
// for a route, still ends with 0.
int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : "data/demo.wpn";
    std::ifstream in(file);
    if (!in.is_open()) {
        std::fprintf(stderr, "trellwick_demo: cannot open %s\n", file.c_str());
        return 1;
    }
    cWaypointNetwork network;
    PointOfInterestMap points;
    // Both readers take from the same stream, so the network has to be read first and the points
    // continue where it stopped. Keeping the results in two variables lets the second read run
    // even if the first one failed.
    const bool networkComplete = network.Read(in);
    const bool pointsComplete = ReadPointsOfInterest(points, in);

    std::printf("Trellwick console demonstration: %s\n", file.c_str());
    if (!networkComplete || !pointsComplete) {
        std::printf("(the file is malformed; what was read before the first mistake is shown)\n");
    }

    const EdgeCounts edges = CountEdges(network);
    std::printf("\nWaypoint network: %zu waypoints, %d open and %d closed edges", network.size(), edges.open,
                edges.closed);
    std::printf(" (%d one-way, %d leading nowhere)\n", edges.oneWay, edges.dangling);
    if (!network.empty()) {
        Vector3 min, max;
        network.GetBounds(min, max);
        std::printf("  bounds (%.1f, %.1f) to (%.1f, %.1f)\n", min.x, min.y, max.x, max.y);
    }

    std::printf("\nPoints of interest: %zu\n", points.size());
    for (const auto& [id, point] : points) {
        UniqueId nearest;
        const bool found =
            network.FindNearestWaypoint(point->m_position, cWaypointVisibilityFunctor(), nearest);
        std::printf("  %s  (%5.1f, %5.1f)  radius %.1f  nearest waypoint %s\n", id.ToString().c_str(),
                    point->m_position.x, point->m_position.y, point->m_radius,
                    found ? nearest.ToString().c_str() : "none");
    }

    // Pick the two points as the program does at start-up: a random start, then a random goal that
    // differs from it.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const cPointOfInterest* start =
        FindPointOfInterest(points, PickRandomPointOfInterest(points, UniqueId{}));
    // Without a start there is no id to exclude, so the goal becomes null as well, and the single
    // test of goal below covers both pointers.
    const cPointOfInterest* goal =
        start == nullptr ? nullptr
                         : FindPointOfInterest(points, PickRandomPointOfInterest(points, start->m_id));
    if (goal == nullptr) {
        std::printf("\nA route needs two points of interest.\n");
        return 0;
    }
    PrintPath(network, *start, *goal);
    return 0;
}
