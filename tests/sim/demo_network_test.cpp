/*
 * Loads demo.wpn and checks the resulting map: its size, coordinate and radius ranges, colour
 * bytes, edge targets, and the routes between points of interest. The fixture reads the file
 * afresh for each test, and both tests look up edges through EdgeBetween, one to count links
 * without a way back, the other to confirm each step of a route. The limits describe this
 * particular map, so editing the data file can mean changing them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "network/waypoint_network.h"
#include "sim/point_of_interest.h"

namespace {

class DemoNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(std::string(TRELLWICK_DATA_DIR) + "/demo.wpn");
        ASSERT_TRUE(in.is_open());
        ASSERT_TRUE(network.Read(in));
        // The points follow the network in the same stream, so this read has to come second.
        ASSERT_TRUE(ReadPointsOfInterest(points, in));
    }

    const cNetworkEdge* EdgeBetween(const cWaypoint& from, const UniqueId& to) const {
        for (const cNetworkEdge& e : from.m_edges) {
            if (e.m_destination == to) {
                return &e;
            }
        }
        return nullptr;
    }

    cWaypointNetwork network;
    PointOfInterestMap points;
};

TEST_F(DemoNetwork, LoadsCompletelyAsASmallTownWithDistinctColours) {
    EXPECT_GE(network.size(), 25u);
    EXPECT_LE(network.size(), 40u);
    EXPECT_GE(points.size(), 5u);
    std::set<std::string> colours;
    int oneWay = 0, closed = 0, costly = 0;
    for (const auto& [id, w] : network) {
        EXPECT_GE(w->m_position.x, 0.0f);
        EXPECT_LE(w->m_position.x, 60.0f);
        EXPECT_GE(w->m_position.y, 0.0f);
        EXPECT_LE(w->m_position.y, 40.0f);
        EXPECT_GE(w->m_radius, 0.5f);
        EXPECT_LE(w->m_radius, 1.5f);
        ASSERT_EQ(w->m_blindData.size(), 4u);
        EXPECT_EQ(w->m_blindData[3], 0);
        // Built from the iterator range, so the string keeps all four bytes, zeros included.
        colours.insert(std::string(w->m_blindData.begin(), w->m_blindData.end()));
        EXPECT_FALSE(w->m_edges.empty());
        for (const cNetworkEdge& e : w->m_edges) {
            const cWaypoint* to = network.GetWaypoint(e.m_destination);
            ASSERT_NE(to, nullptr);
            // An edge is one-way when its destination has no edge back to this waypoint; the
            // assertion above must come first, as the pointer is dereferenced here.
            if (EdgeBetween(*to, id) == nullptr) {
                ++oneWay;
            }
            closed += e.m_open ? 0 : 1;
            costly += e.m_costModifier > 1.0f ? 1 : 0;
        }
    }
    EXPECT_EQ(colours.size(), network.size());
    EXPECT_GE(oneWay, 3);
    EXPECT_GE(closed, 1);
    EXPECT_GE(costly, 1);
    for (const auto& [id, p] : points) {
        EXPECT_GE(p->m_position.x, 0.0f);
        EXPECT_LE(p->m_position.x, 60.0f);
        EXPECT_GE(p->m_position.y, 0.0f);
        EXPECT_LE(p->m_position.y, 40.0f);
    }
}

TEST_F(DemoNetwork, EveryPointOfInterestReachesEveryOther) {
    const cWaypointVisibilityFunctor functor;
    for (const auto& [fromId, from] : points) {
        for (const auto& [toId, to] : points) {
            if (fromId == toId) {
                continue;
            }
            WaypointPath path;
            ASSERT_TRUE(network.FindPath(from->m_position, to->m_position, functor, path))
                << fromId.ToString() << " -> " << toId.ToString();
            // This also keeps std::next valid on the first pass of the loop; a path of three
            // waypoints has two edges checked.
            ASSERT_GE(path.size(), 2u);  // the points lie near different waypoints
            // Every step of the route is an open edge.
            for (auto it = path.begin(); std::next(it) != path.end(); ++it) {
                const cNetworkEdge* e = EdgeBetween(*network.GetWaypoint(*it), *std::next(it));
                ASSERT_NE(e, nullptr);
                EXPECT_TRUE(e->m_open);
            }
        }
    }
}

}  // namespace
