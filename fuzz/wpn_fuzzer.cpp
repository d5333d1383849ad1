// The network file with its points of interest, as File / Open reads it, followed by what the program does
// with a freshly read network: bounds for the view, nearest waypoints and a route between points of interest;
// what a check of the file reports (the reader's failure, the counts, whether the points reach each other).
// Beside it the first reader of the format reads the same bytes, and the two must agree exactly: on the
// result, on every field of the network and on the state they leave the stream in. Whatever the search finds,
// reachability must agree with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "network/waypoint_network.h"
#include "sim/point_of_interest.h"
#include "tests/network/legacy_reader.h"
#include "tests/network/network_compare.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void AgreesWithTheFirstReader(const std::string& text, const cWaypointNetwork& network,
                              const std::istream& in) {
    // The first reader never knew byte-order marks.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    const bool marked = text.starts_with(kMark);
    std::istringstream first(marked ? text.substr(kMark.size()) : text);
    cWaypointNetwork expected;
    legacy::ReadNetwork(first, expected);
    Require(netcmp::Difference(expected, network).empty());
    // Of a failed stream only the failure counts; every later read fails either way.
    Require(first.fail() == in.fail());
    Require(first.fail() || first.rdstate() == in.rdstate());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    cWaypointNetwork network;
    wpn::ReadError error;
    const bool read = network.Read(in, error);
    Require(read != error.Failed());
    Require(!read || error.message.empty());
    AgreesWithTheFirstReader(text, network, in);
    PointOfInterestMap points;
    ReadPointsOfInterest(points, in);

    Vector3 min;
    Vector3 max;
    network.GetBounds(min, max);
    const cNetworkSummary summary = network.Summarize();
    Require(summary.waypoints == network.size() && summary.openEdges + summary.closedEdges == summary.edges);

    const cWaypointVisibilityFunctor functor;
    if (!network.empty()) {
        WaypointPath path;
        const UniqueId& from = network.begin()->first;
        const UniqueId& to = std::prev(network.end())->first;
        Require(network.Search(from, to, path) == network.CanReach(from, to));
    }
    // Every point of interest to the next, as the leader sends the squad from one to another; bounded so that
    // a file of many points still runs quickly.
    int routes = 0;
    std::vector<Vector3> positions;
    const cPointOfInterest* previous = nullptr;
    for (const auto& [id, point] : points) {
        if (previous != nullptr && routes++ < 8) {
            WaypointPath path;
            network.FindPath(previous->m_position, point->m_position, functor, path);
        }
        if (positions.size() < 8) {
            positions.push_back(point->m_position);
        }
        previous = point.get();
        UniqueId nearest;
        network.FindNearestWaypoint(point->m_position, functor, nearest);
    }
    network.AllReachEachOther(positions);
    if (previous != nullptr) {
        FindNearestPointOfInterest(points, previous->m_position);
        std::srand(static_cast<unsigned>(size));
        PickRandomPointOfInterest(points, previous->m_id);
    }
    ClearPointsOfInterest(points);
    return 0;
}
