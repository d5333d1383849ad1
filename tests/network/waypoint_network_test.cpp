/*
 * Exercises waypoints, edges and the network that owns them: default values, repeated edges,
 * duplicate ids, iteration order, bounds and the nearest-waypoint search. A waypoint is built in a
 * unique_ptr, filled in and then moved into the network, so its fields are set before the move.
 * Tests that need many waypoints go through TestNetwork, whose ids stay in the order of adding
 * while the network iterates in id order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "network/waypoint_network.h"
#include "tests/network/test_network.h"

namespace {

const cWaypointVisibilityFunctor kVisibility;

TEST(NetworkModel, NewObjectsGetFreshIdsAndEmptyFields) {
    const cWaypoint a;
    const cWaypoint b;
    EXPECT_NE(a.m_id, b.m_id);
    EXPECT_FALSE(a.m_id.IsNull());
    EXPECT_TRUE(a.m_edges.empty());
    EXPECT_TRUE(a.m_blindData.empty());
    EXPECT_EQ(a.m_position, (Vector3{0, 0, 0}));
    // All four components start at zero, so a new waypoint does not hold the identity rotation,
    // whose w would be 1.
    EXPECT_EQ(a.m_orientation, (Quaternion{0, 0, 0, 0}));
    EXPECT_EQ(a.m_radius, 0.0f);
    // Each default-made edge gets its own destination id, which is why the untouched edge in the
    // next test counts as a different one.
    EXPECT_NE(cNetworkEdge().m_destination, cNetworkEdge().m_destination);
}

TEST(NetworkModel, AddEdgeDropsOnlyExactRepeats) {
    cWaypoint waypoint;
    cNetworkEdge edge;
    edge.m_costModifier = 1.0f;
    waypoint.AddEdge(edge);
    waypoint.AddEdge(edge);  // identical: dropped
    cNetworkEdge cheaper = edge;
    cheaper.m_costModifier = 0.5f;
    waypoint.AddEdge(cheaper);
    cNetworkEdge closed = edge;
    closed.m_open = false;
    waypoint.AddEdge(closed);
    cNetworkEdge elsewhere;
    waypoint.AddEdge(elsewhere);
    // Five calls leave four edges: a change of cost, of open state or of destination alone makes
    // an edge distinct. Those kept stay in the order they were added.
    ASSERT_EQ(waypoint.m_edges.size(), 4u);
    EXPECT_EQ(waypoint.m_edges[1].m_costModifier, 0.5f);
    EXPECT_FALSE(waypoint.m_edges[2].m_open);
    EXPECT_EQ(waypoint.m_edges[3].m_destination, elsewhere.m_destination);
}

TEST(NetworkModel, FirstWaypointWithAnIdStays) {
    cWaypointNetwork network;
    auto first = std::make_unique<cWaypoint>();
    first->m_radius = 1.0f;
    auto second = std::make_unique<cWaypoint>();
    second->m_id = first->m_id;
    second->m_radius = 2.0f;
    // Copied out now, because first is given away by the move below and can't be read through
    // afterwards.
    const UniqueId id = first->m_id;
    EXPECT_TRUE(network.AddWaypoint(std::move(first)));
    EXPECT_FALSE(network.AddWaypoint(std::move(second)));
    EXPECT_FALSE(network.AddWaypoint(nullptr));
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network.GetWaypoint(id)->m_radius, 1.0f);
    EXPECT_EQ(network.GetWaypoint(UniqueId{}), nullptr);
    EXPECT_EQ(network.GetWaypoint(UniqueId::Generate()), nullptr);

    network.Clear();
    EXPECT_TRUE(network.empty());
    EXPECT_EQ(network.GetWaypoint(id), nullptr);
}

TEST(NetworkModel, IterationIsInIdOrder) {
    TestNetwork t;
    for (int i = 0; i < 200; ++i) {
        t.Add(static_cast<float>(i), 0);
    }
    const UniqueId* previous = nullptr;
    std::size_t count = 0;
    for (const auto& [id, waypoint] : t.Network()) {
        EXPECT_EQ(id, waypoint->m_id);
        if (previous != nullptr) {
            EXPECT_LT(*previous, id);
        }
        previous = &id;
        ++count;
    }
    EXPECT_EQ(count, 200u);
}

TEST(NetworkModel, BoundsGrowByTheRadius) {
    cWaypointNetwork network;
    Vector3 min;
    Vector3 max;
    network.GetBounds(min, max);
    constexpr float kBig = std::numeric_limits<float>::max();
    // With no waypoints the box is inside out, min at the largest float and max at its negative,
    // so whatever waypoint comes first replaces both corners.
    EXPECT_EQ(min, (Vector3{kBig, kBig, kBig}));
    EXPECT_EQ(max, (Vector3{-kBig, -kBig, -kBig}));

    auto waypoint = std::make_unique<cWaypoint>();
    waypoint->m_position = {1, 2, 0};
    waypoint->m_radius = 0.5f;
    network.AddWaypoint(std::move(waypoint));
    network.GetBounds(min, max);
    EXPECT_EQ(min, (Vector3{0.5f, 1.5f, -0.5f}));
    EXPECT_EQ(max, (Vector3{1.5f, 2.5f, 0.5f}));

    auto other = std::make_unique<cWaypoint>();
    other->m_position = {-3, 4, 1};
    other->m_radius = 1.0f;
    network.AddWaypoint(std::move(other));
    network.GetBounds(min, max);
    // The second waypoint takes over a side only where it reaches further. On x, -3 - 1 = -4 beats
    // 0.5, but on y, 4 - 1 = 3 loses to 1.5, and on z, 1 - 1 = 0 loses to -0.5.
    EXPECT_EQ(min, (Vector3{-4.0f, 1.5f, -0.5f}));
    EXPECT_EQ(max, (Vector3{1.5f, 5.0f, 2.0f}));
}

TEST(NetworkModel, NearestWaypointBreaksTiesByIdOrder) {
    cWaypointNetwork empty;
    UniqueId untouched = UniqueId::Generate();
    const UniqueId before = untouched;
    // A failed search returns false and must leave the caller's id as it was.
    EXPECT_FALSE(empty.FindNearestWaypoint({0, 0, 0}, kVisibility, untouched));
    EXPECT_EQ(untouched, before);

    // Many waypoints at the same distance, added in random id order: the smallest id wins.
    TestNetwork t;
    t.Add(0, 0, 5);  // farther than the ring
    for (int i = 0; i < 50; ++i) {
        t.Add(i % 2 == 0 ? 1.0f : -1.0f, 0, 0);
    }
    t.Add(0, 1, 0);
    t.Add(0, -1, 0);
    UniqueId smallest = t.ids[1];
    // Starts at 1 to skip the waypoint at distance 5; the other 52 all lie at distance 1 and tie.
    for (std::size_t i = 1; i < t.ids.size(); ++i) {
        smallest = std::min(smallest, t.ids[i]);
    }
    UniqueId found;
    ASSERT_TRUE(t.Network().FindNearestWaypoint({0, 0, 0}, kVisibility, found));
    EXPECT_EQ(found, smallest);

    // Radius plays no part: only the position counts.
    TestNetwork r;
    const int big = r.Add(3, 0);
    // Set before Network() is called, since that call hands the waypoints over and At() can't
    // reach them any more. A radius of 10 around (3, 0, 0) covers the origin, so this waypoint
    // would win if radius counted; by position it is 3 away and the other one 2.
    r.At(big).m_radius = 10.0f;
    const int near = r.Add(0, 2);
    ASSERT_TRUE(r.Network().FindNearestWaypoint({0, 0, 0}, kVisibility, found));
    EXPECT_EQ(found, r.ids[near]);
}

}  // namespace
