// The demonstration scenario without the scripts: the loop below does what the leader's script does
// (send the squad on whenever it has arrived), over 10,000 ticks on data/demo.wpn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "network/waypoint_network.h"
#include "sim/pathfind_behavior.h"
#include "sim/point_of_interest.h"
#include "tests/sim/sim_fixtures.h"

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(SquadEndToEnd, MembersKeepReachingTheirGoalsOnTheDemoNetwork) {
    // Seeded before the first pick, so that whatever draws on std::rand follows the same sequence
    // in each run.
    std::srand(2024);
    cWaypointNetwork network;
    PointOfInterestMap points;
    {
        // One stream serves both reads: the points of interest begin where the network ends, so
        // the network has to be read first.
        std::ifstream in(std::string(TRELLWICK_DATA_DIR) + "/demo.wpn");
        ASSERT_TRUE(network.Read(in));
        ASSERT_TRUE(ReadPointsOfInterest(points, in));
    }
    // The behavior, the network and the points are declared before the scene. Locals are destroyed
    // in reverse order, so the world and its entities go first, while what they point to still
    // exists.
    cPathfindBehavior behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &network);
    SquadWorld scene;

    const cPointOfInterest* start =
        FindPointOfInterest(points, PickRandomPointOfInterest(points, UniqueId{}));
    // The start's id is passed as the one to leave out, so that the first journey has a distance
    // to cover.
    const cPointOfInterest* goal =
        FindPointOfInterest(points, PickRandomPointOfInterest(points, start->m_id));
    ASSERT_NE(goal, nullptr);
    auto* leader = scene.Add<cSquadLeaderEntity>({34, 10, 0});
    leader->m_network = &network;
    leader->m_pointsOfInterest = &points;
    leader->m_goalPoint = const_cast<cPointOfInterest*>(goal);
    std::vector<cSquadEntity*> members;
    for (int i = 0; i < 3; ++i) {
        auto* m = scene.Add(start->m_position + Vector3(0, static_cast<float>(i), 0));
        m->m_network = &network;
        m->AddBehavior(&behavior);
        leader->AddMember(m);
        // The first route is planned from the start point for all three, though they stand 0, 1
        // and 2 units from it in y. Later routes come from SendSquadToRandomPoi.
        WaypointPath path;
        ASSERT_TRUE(
            network.FindPath(start->m_position, goal->m_position, cWaypointVisibilityFunctor(), path));
        m->m_path = path;
        m->m_goal = goal->m_position;
        members.push_back(m);
    }

    int squadArrivals = 0, longestJourney = 0, journey = 0;
    std::vector<int> memberArrivals(3, 0);
    // GoalReached can hold for many ticks while a member waits for the others. This flag counts it
    // once for each journey and is cleared when the squad sets off again.
    std::vector<bool> arrivedThisJourney(3, false);
    for (int tick = 0; tick < 10000; ++tick) {
        scene.world.Update(0.033f);
        ++journey;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const cSquadEntity& m = *members[i];
            ASSERT_TRUE(Finite(m.m_position) && Finite(m.m_velocity) && Finite(m.m_steering))
                << "tick " << tick;
            ASSERT_GT(m.m_position.x, -5.0f);
            ASSERT_LT(m.m_position.x, 65.0f);
            ASSERT_GT(m.m_position.y, -5.0f);
            ASSERT_LT(m.m_position.y, 45.0f);
            ASSERT_EQ(m.m_position.z, 0.0f);
            if (m.GoalReached() && !arrivedThisJourney[i]) {
                arrivedThisJourney[i] = true;
                ++memberArrivals[i];
            }
        }
        // Comes after the member loop, because sending the squad on replaces the goals that
        // GoalReached compares against.
        if (leader->SquadArrivedAtGoal()) {
            ++squadArrivals;
            longestJourney = std::max(longestJourney, journey);
            journey = 0;
            std::fill(arrivedThisJourney.begin(), arrivedThisJourney.end(), false);
            leader->SendSquadToRandomPoi();
        }
    }
    EXPECT_EQ(leader->m_position, Vector3(34, 10, 0));  // the leader never moves
    // 330 simulated seconds; a journey across the town takes well under a minute.
    EXPECT_GE(squadArrivals, 15);
    EXPECT_LT(longestJourney, 1500);
    // The journey still under way at the end is not part of longestJourney, so a squad that got
    // stuck would show up just here. 1500 ticks are 49.5 simulated seconds.
    EXPECT_LT(journey, 1500) << "the squad stopped arriving";
    for (const int n : memberArrivals) {
        // The squad has arrived when all its members are at their goals in the same tick, so each
        // squad arrival implies one for each member. A member may be ahead in the last, unfinished
        // journey, hence at least and not equal.
        EXPECT_GE(n, squadArrivals);
    }
    RecordProperty("squad_arrivals", squadArrivals);
    RecordProperty("longest_journey_ticks", longestJourney);
}

}  // namespace
