// The network file with its points of interest, as File / Open reads it, followed by what the program does
// with a freshly read network: bounds for the view, nearest waypoints and a route between points of interest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

#include "network/waypoint_network.h"
#include "sim/point_of_interest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    cWaypointNetwork network;
    network.Read(in);
    PointOfInterestMap points;
    ReadPointsOfInterest(points, in);

    Vector3 min;
    Vector3 max;
    network.GetBounds(min, max);

    const cWaypointVisibilityFunctor functor;
    if (!network.empty()) {
        WaypointPath path;
        network.Search(network.begin()->first, std::prev(network.end())->first, path);
    }
    // Every point of interest to the next, as the leader sends the squad from one to another; bounded so that
    // a file of many points still runs quickly.
    int routes = 0;
    const cPointOfInterest* previous = nullptr;
    for (const auto& [id, point] : points) {
        if (previous != nullptr && routes++ < 8) {
            WaypointPath path;
            network.FindPath(previous->m_position, point->m_position, functor, path);
        }
        previous = point.get();
        UniqueId nearest;
        network.FindNearestWaypoint(point->m_position, functor, nearest);
    }
    if (previous != nullptr) {
        FindNearestPointOfInterest(points, previous->m_position);
        std::srand(static_cast<unsigned>(size));
        PickRandomPointOfInterest(points, previous->m_id);
    }
    ClearPointsOfInterest(points);
    return 0;
}
