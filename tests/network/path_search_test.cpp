#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "network/waypoint_network.h"
#include "tests/network/literal_search.h"
#include "tests/network/network_generator.h"
#include "tests/network/test_network.h"

namespace {

const cWaypointVisibilityFunctor kVisibility;

WaypointPath SearchPath(TestNetwork& t, int from, int to, bool* found = nullptr) {
    WaypointPath path;
    const bool result = t.Network().Search(t.ids[from], t.ids[to], path);
    if (found != nullptr) {
        *found = result;
    }
    return path;
}

TEST(FindPath, EmptyNetworkLeavesThePathAlone) {
    cWaypointNetwork network;
    WaypointPath path{UniqueId::Generate()};
    const WaypointPath before = path;
    EXPECT_FALSE(network.FindPath({0, 0, 0}, {5, 5, 0}, kVisibility, path));
    EXPECT_EQ(path, before);
}

TEST(FindPath, PointsNearestToOneWaypointGiveAnEmptyRoute) {
    TestNetwork t;
    t.Add(0, 0);
    t.Add(10, 0);
    WaypointPath path{UniqueId::Generate()};
    EXPECT_TRUE(t.Network().FindPath({1, 1, 0}, {-1, 2, 0}, kVisibility, path));
    EXPECT_TRUE(path.empty());
}

TEST(FindPath, UsesTheNearestWaypointsAndEmptiesThePathWhenNoRouteExists) {
    TestNetwork t;
    const int a = t.Add(0, 0);
    const int b = t.Add(10, 0);
    t.Edge(a, b);
    WaypointPath path;
    EXPECT_TRUE(t.Network().FindPath({1, 0, 0}, {9, 1, 0}, kVisibility, path));
    EXPECT_EQ(path, t.Path({a, b}));
    // Edges are one-way: nothing leads back from b to a.
    path = {UniqueId::Generate()};
    EXPECT_FALSE(t.Network().FindPath({9, 1, 0}, {1, 0, 0}, kVisibility, path));
    EXPECT_TRUE(path.empty());
}

TEST(Search, OpenClosedAndDanglingEdges) {
    TestNetwork t;
    const int a = t.Add(0, 0);
    const int b = t.Add(3, 0);
    t.Edge(a, b);
    bool found = false;
    EXPECT_EQ(SearchPath(t, a, b, &found), t.Path({a, b}));
    EXPECT_TRUE(found);

    TestNetwork closed;
    closed.Add(0, 0);
    closed.Add(3, 0);
    closed.Edge(0, 1, 1.0f, false);
    EXPECT_TRUE(SearchPath(closed, 0, 1, &found).empty());
    EXPECT_FALSE(found);

    // An edge to an id that names no waypoint is never travelled, so the costlier way wins.
    TestNetwork dangling;
    const int s = dangling.Add(0, 0);
    const int m = dangling.Add(5, 5);
    const int g = dangling.Add(10, 0);
    cNetworkEdge nowhere;  // fresh destination
    nowhere.m_costModifier = 0.0f;
    dangling.At(s).AddEdge(nowhere);
    dangling.Edge(s, m);
    dangling.Edge(m, g);
    EXPECT_EQ(SearchPath(dangling, s, g), dangling.Path({s, m, g}));
}

TEST(Search, MissingStartOrGoalFailsWithoutTouchingThePath) {
    TestNetwork t;
    t.Add(0, 0);
    WaypointPath path{t.ids[0]};
    EXPECT_FALSE(t.Network().Search(t.ids[0], UniqueId::Generate(), path));
    EXPECT_FALSE(t.Network().Search(UniqueId{}, t.ids[0], path));
    EXPECT_EQ(path, t.Path({0}));
}

// The search resolves edges once and reuses its working memory; waypoints added later, and a
// cleared and refilled network, must still be seen.
TEST(Search, SeesWaypointsAddedAfterEarlierQueries) {
    cWaypointNetwork network;
    auto a = std::make_unique<cWaypoint>();
    auto b = std::make_unique<cWaypoint>();
    b->m_position = {4, 0, 0};
    const UniqueId aId = a->m_id;
    const UniqueId bId = b->m_id;
    const UniqueId cId = UniqueId::Generate();
    cNetworkEdge toB;
    toB.m_destination = bId;
    a->AddEdge(toB);
    cNetworkEdge toC;
    toC.m_destination = cId;  // names no waypoint yet
    b->AddEdge(toC);
    network.AddWaypoint(std::move(a));
    network.AddWaypoint(std::move(b));
    WaypointPath path;
    EXPECT_TRUE(network.Search(aId, bId, path));
    EXPECT_EQ(path, (WaypointPath{aId, bId}));

    auto c = std::make_unique<cWaypoint>();
    c->m_id = cId;
    c->m_position = {8, 0, 0};
    network.AddWaypoint(std::move(c));
    EXPECT_TRUE(network.Search(aId, cId, path));
    EXPECT_EQ(path, (WaypointPath{aId, bId, cId}));

    network.Clear();
    EXPECT_FALSE(network.Search(aId, cId, path));
    auto lone = std::make_unique<cWaypoint>();
    lone->m_id = cId;
    network.AddWaypoint(std::move(lone));
    EXPECT_TRUE(network.Search(cId, cId, path));
    EXPECT_EQ(path, (WaypointPath{cId}));
}

// Two routes of equal cost through a and b: the node that entered the open list first is
// expanded first and its route reaches the goal first, so the edge order decides.
TEST(Search, EqualFGoesToTheEarlierEntry) {
    for (const bool aFirst : {true, false}) {
        TestNetwork t;
        const int s = t.Add(0, 0);
        const int a = t.Add(1, 1);
        const int b = t.Add(1, -1);
        const int g = t.Add(2, 0);
        t.Edge(s, aFirst ? a : b);
        t.Edge(s, aFirst ? b : a);
        t.Edge(a, g);
        t.Edge(b, g);
        EXPECT_EQ(SearchPath(t, s, g), t.Path({s, aFirst ? a : b, g})) << "a first: " << aFirst;
    }
}

TEST(Search, ZeroCostEdgeAddsNothingToG) {
    TestNetwork t;
    const int s = t.Add(0, 0);
    const int a = t.Add(0, 3);
    const int g = t.Add(4, 0);
    t.Edge(s, g, 1.5f);  // costs 6
    t.Edge(s, a, 0.0f);  // free
    t.Edge(a, g, 1.0f);  // costs 5
    EXPECT_EQ(SearchPath(t, s, g), t.Path({s, a, g}));
}

// Goal test on taking a node: the direct edge puts the goal at f = 10 before the detour, worth
// 5.59 in all, is ever looked at, so the first route found is not the cheapest.
TEST(Search, ModifierBelowOneMayLoseTheCheapestRoute) {
    TestNetwork t;
    const int s = t.Add(0, 0);
    const int a = t.Add(0, 5);
    const int g = t.Add(10, 0);
    t.Edge(s, a, 0.0f);
    t.Edge(s, g, 1.0f);
    t.Edge(a, g, 0.5f);
    EXPECT_EQ(SearchPath(t, s, g), t.Path({s, g}));
}

// a is expanded at g = 1; b, taken later, reaches it for nothing, which re-opens a and gives the
// goal a cheaper parent before the goal is taken.
TEST(Search, CheaperRouteReopensAnExpandedNode) {
    TestNetwork t;
    const int s = t.Add(0, 0);
    const int a = t.Add(1, 0);
    const int b = t.Add(0, 5);
    const int g = t.Add(10, 0);
    t.Edge(s, a, 1.0f);
    t.Edge(s, b, 0.0f);
    t.Edge(b, a, 0.0f);
    t.Edge(a, g, 1.2f);
    EXPECT_EQ(SearchPath(t, s, g), t.Path({s, b, a, g}));
}

TEST(Search, SelfEdgesNeverBecomeParents) {
    TestNetwork t;
    const int s = t.Add(0, 0);
    const int a = t.Add(1, 0);
    const int g = t.Add(2, 0);
    for (int i : {s, a, g}) {
        t.Edge(i, i, 0.0f);
    }
    t.Edge(s, a);
    t.Edge(a, g);
    EXPECT_EQ(SearchPath(t, s, g), t.Path({s, a, g}));
    EXPECT_EQ(SearchPath(t, a, a), t.Path({a}));
}

// A cycle of negative modifiers would lower g for ever and loop the parent links; such edges
// are travelled as free ones.
TEST(Search, NegativeModifiersCountAsFree) {
    TestNetwork t;
    const int s = t.Add(0, 0);
    const int a = t.Add(1, 0);
    const int b = t.Add(1, 1);
    const int g = t.Add(5, 0);
    t.Edge(s, a);
    t.TwoWay(a, b, -1.0e30f);
    t.Edge(a, g, 2.0f);
    t.Edge(b, g, -3.0f);
    bool found = false;
    const WaypointPath path = SearchPath(t, s, g, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(path, t.Path({s, a, b, g}));
}

// Waypoints at the ends of the float range are an infinite distance apart; times a zero
// modifier that is NaN, which must neither re-open nodes for ever nor spoil the ordering.
TEST(Search, InfiniteDistancesEnd) {
    constexpr float kFar = 3.0e38f;
    TestNetwork t;
    const int a = t.Add(-kFar, 0);
    const int b = t.Add(kFar, 0);
    const int c = t.Add(kFar, kFar);
    const int g = t.Add(0, 0);
    t.TwoWay(a, b, 0.0f);
    t.TwoWay(b, c, 0.0f);
    t.TwoWay(c, a, 0.0f);
    t.Edge(c, g);
    for (int from : {a, b, c}) {
        bool found = false;
        WaypointPath expected;
        const bool literalFound = literal::Search(t.Network(), t.ids[from], t.ids[g], expected);
        EXPECT_EQ(SearchPath(t, from, g, &found), expected);
        EXPECT_EQ(found, literalFound);
        EXPECT_TRUE(found);
    }
}

// The heap must expand nodes in exactly the order of the re-sorted open list. The grid
// positions make equal f common, and every awkward kind of edge appears.
TEST(Search, AgreesWithTheSortedListSearchOnGeneratedNetworks) {
    int routes = 0;
    int failures = 0;
    // Mostly small networks, where ties abound; the last few are large enough to give the heap
    // several levels.
    for (std::uint64_t seed = 1; seed <= 420; ++seed) {
        cWaypointNetwork network;
        const int size =
            seed <= 400 ? 2 + static_cast<int>(seed % 60) : 400 + static_cast<int>(seed % 7) * 50;
        const auto awkward = netgen::BuildAwkward(network, seed, size);
        std::mt19937_64 rng(seed * 7919);
        std::uniform_int_distribution<int> pick(0, size - 1);
        for (int q = 0; q < 25; ++q) {
            const UniqueId& from = awkward.ids[pick(rng)];
            const UniqueId& to = awkward.ids[pick(rng)];
            WaypointPath expected;
            WaypointPath actual;
            const bool expectedFound = literal::Search(network, from, to, expected);
            const bool actualFound = network.Search(from, to, actual);
            ASSERT_EQ(actualFound, expectedFound) << "seed " << seed << " query " << q;
            ASSERT_EQ(actual, expected) << "seed " << seed << " query " << q;
            (expectedFound ? routes : failures) += 1;
        }
    }
    // Both outcomes must be well represented for the comparison to mean anything.
    EXPECT_GT(routes, 2000);
    EXPECT_GT(failures, 500);
}

// The search numbers waypoints by where they lie; no position, however odd, may change a result.
// Geometric networks (inserted in random spatial order) with a few waypoints moved to far,
// infinite or undefined places, and with every waypoint on one spot.
TEST(Search, AgreesWithTheSortedListSearchWhereverTheWaypointsLie) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Vector3 odd[] = {{1e30f, -1e30f, 0.0f},
                           {kInf, 0.0f, 0.0f},
                           {std::nanf(""), 3.0f, 0.0f},
                           {-kInf, kInf, 5.0f},
                           {0.0f, std::nanf(""), 0.0f}};
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        auto g = netgen::MakeGeometric(150 + 10 * static_cast<std::uint32_t>(seed), 3, seed);
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(g.ids.size()) - 1);
        if (seed % 6 == 0) {
            for (Vector3& p : g.positions) {
                p = {2.0f, 2.0f, 0.0f};
            }
        } else {
            for (const Vector3& p : odd) {
                g.positions[pick(rng)] = p;
            }
        }
        cWaypointNetwork network;
        netgen::Fill(network, g);
        for (int q = 0; q < 30; ++q) {
            const UniqueId& from = g.ids[pick(rng)];
            const UniqueId& to = g.ids[pick(rng)];
            WaypointPath expected;
            WaypointPath actual;
            ASSERT_EQ(network.Search(from, to, actual), literal::Search(network, from, to, expected))
                << "seed " << seed << " query " << q;
            ASSERT_EQ(actual, expected) << "seed " << seed << " query " << q;
        }
    }
}

// Cost modifiers of at least 1 keep the estimate admissible: the routes found are then the
// cheapest ones, which a plain Dijkstra over the same graph confirms.
TEST(Search, FindsCheapestRoutesWhenModifiersAreAtLeastOne) {
    const auto g = netgen::MakeGeometric(2000, 5, 42);
    cWaypointNetwork network;
    netgen::Fill(network, g);
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::uint32_t> pick(0, 1999);
    for (int q = 0; q < 20; ++q) {
        const std::uint32_t from = pick(rng);
        const std::uint32_t to = pick(rng);
        std::vector<double> best(g.positions.size(), std::numeric_limits<double>::infinity());
        std::vector<bool> done(g.positions.size(), false);
        best[from] = 0.0;
        for (;;) {
            std::uint32_t u = 0;
            double bu = std::numeric_limits<double>::infinity();
            for (std::uint32_t i = 0; i < best.size(); ++i) {
                if (!done[i] && best[i] < bu) {
                    bu = best[i];
                    u = i;
                }
            }
            if (bu == std::numeric_limits<double>::infinity() || u == to) {
                break;
            }
            done[u] = true;
            for (const auto& [v, m] : g.edges[u]) {
                best[v] = std::min(best[v], bu + Length(g.positions[u] - g.positions[v]) * m);
            }
        }
        WaypointPath path;
        const bool found = network.Search(g.ids[from], g.ids[to], path);
        ASSERT_EQ(found, best[to] != std::numeric_limits<double>::infinity());
        if (!found) {
            continue;
        }
        const double cost = netgen::RouteCost(network, path);
        EXPECT_NEAR(cost, best[to], 1e-3 * (1.0 + best[to]));
    }
}

}  // namespace
