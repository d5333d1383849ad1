// The counts a check of a network file reports, and whether waypoints and points reach each other.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "network/waypoint_network.h"
#include "tests/network/network_generator.h"
#include "tests/network/test_network.h"

namespace {

// a <-> b -> c, c -> a closed, a -> (nothing), d alone.
struct Triangle {
    TestNetwork t;
    int a = t.Add(0, 0);
    int b = t.Add(10, 0);
    int c = t.Add(10, 10);
    int d = t.Add(-10, -10);

    Triangle() {
        t.TwoWay(a, b);
        t.Edge(b, c);
        t.Edge(c, a, 1.0f, false);
        cNetworkEdge nowhere;
        t.At(a).AddEdge(nowhere);
        t.Edge(c, c);  // a self edge goes nowhere new
    }
};

TEST(NetworkSummary, CountsEdgesByKind) {
    Triangle n;
    const cNetworkSummary s = n.t.Network().Summarize();
    EXPECT_EQ(s.waypoints, 4u);
    EXPECT_EQ(s.edges, 6u);
    EXPECT_EQ(s.openEdges, 5u);
    EXPECT_EQ(s.closedEdges, 1u);
    EXPECT_EQ(s.oneWayEdges, 1u);  // b -> c: the way back is closed; c -> c leads back to itself
    EXPECT_EQ(s.danglingEdges, 1u);
    EXPECT_EQ(s.Describe(), "4 waypoints, 6 edges (5 open, 1 closed, 1 one-way, 1 leading nowhere)");
    EXPECT_EQ(cNetworkSummary{}.Describe(),
              "0 waypoints, 0 edges (0 open, 0 closed, 0 one-way, 0 leading nowhere)");
}

TEST(Reachability, FollowsOpenEdgesOneWay) {
    Triangle n;
    const cWaypointNetwork& network = n.t.Network();
    struct Case {
        int from;
        int to;
        bool reach;
    };
    for (const Case& c : {Case{0, 1, true}, Case{1, 0, true}, Case{0, 2, true}, Case{2, 0, false},
                          Case{2, 1, false}, Case{3, 0, false}, Case{0, 3, false}, Case{3, 3, true}}) {
        EXPECT_EQ(network.CanReach(n.t.ids[c.from], n.t.ids[c.to]), c.reach) << c.from << " -> " << c.to;
    }
    EXPECT_FALSE(network.CanReach(n.t.ids[0], UniqueId{}));
    EXPECT_FALSE(network.CanReach(UniqueId{}, n.t.ids[0]));
}

TEST(Reachability, PointsReachEachOtherThroughTheirNearestWaypoints) {
    Triangle n;
    const cWaypointNetwork& network = n.t.Network();
    const Vector3 nearA{1, 0, 0};
    const Vector3 nearB{9, 1, 0};
    const Vector3 nearC{10, 9, 0};
    const Vector3 nearD{-9, -9, 0};
    struct Case {
        std::vector<Vector3> points;
        bool all;
    };
    const Case cases[] = {
        {{}, true},
        {{nearC}, true},
        {{nearA, nearB}, true},
        {{nearB, nearA, nearA}, true},
        {{nearA, nearB, nearC}, false},  // c leads back to neither
        {{nearA, nearD}, false},
        {{nearD, Vector3{-11, -10, 0}}, true},  // one waypoint stands for both
    };
    for (const Case& c : cases) {
        EXPECT_EQ(network.AllReachEachOther(c.points), c.all) << c.points.size() << " points";
    }
    const cWaypointNetwork empty;
    EXPECT_FALSE(empty.AllReachEachOther(std::vector<Vector3>{nearA, nearB}));
    EXPECT_TRUE(empty.AllReachEachOther(std::vector<Vector3>{nearA}));
}

// Reachability and the search must agree on every pair: the search finds a route exactly when
// one exists, whatever the costs.
TEST(Reachability, AgreesWithTheSearchOnGeneratedNetworks) {
    int reachable = 0;
    int unreachable = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        cWaypointNetwork network;
        const int size = 2 + static_cast<int>(seed % 40);
        const auto awkward = netgen::BuildAwkward(network, seed, size);
        std::vector<Vector3> points;
        for (const UniqueId& from : awkward.ids) {
            points.push_back(network.GetWaypoint(from)->m_position);
            for (const UniqueId& to : awkward.ids) {
                WaypointPath path;
                const bool found = from == to || network.Search(from, to, path);
                ASSERT_EQ(network.CanReach(from, to), found) << "seed " << seed;
                (found ? reachable : unreachable) += 1;
            }
        }
        // All points reach each other exactly when every FindPath between them succeeds.
        bool every = true;
        const cWaypointVisibilityFunctor functor;
        for (const Vector3& p : points) {
            for (const Vector3& q : points) {
                WaypointPath path;
                every = every && network.FindPath(p, q, functor, path);
            }
        }
        EXPECT_EQ(network.AllReachEachOther(points), every) << "seed " << seed;
    }
    EXPECT_GT(reachable, 1000);
    EXPECT_GT(unreachable, 1000);
}

}  // namespace
