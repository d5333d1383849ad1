// Whether a walking squad entity can still reach its goal with the steps its largest speed allows.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/pathfind_behavior.h"
#include "tests/sim/sim_fixtures.h"

namespace {

struct ReachCase {
    const char* name;
    Vector3 position;
    Vector3 goal;
    bool walks;  // carries a behavior
    bool cannotReach;
};

const ReachCase kReachCases[] = {
    {"NearTheOrigin", {0, 0, 0}, {500, 0, 0}, true, false},
    {"FarButStepsStillCount", {1e5f, 0, 0}, {1e5f + 500, 0, 0}, true, false},
    {"StepsBelowTheSpacing", {1e8f, 0, 0}, {1e8f + 800, 0, 0}, true, true},
    {"StepsBelowTheSpacingAlongY", {0, -1e8f, 0}, {0, -1e8f - 800, 0}, true, true},
    {"FrozenAxisAlreadyThere", {1e8f, 0, 0}, {1e8f, 300, 0}, true, false},
    {"AtTheGoal", {1e8f, 0, 0}, {1e8f, 1, 0}, true, false},
    {"StandsWithoutBehavior", {1e8f, 0, 0}, {1e8f + 800, 0, 0}, false, false},
    {"NotANumberIsLostNotStuck", {NAN, 0, 0}, {0, 0, 0}, true, false},
    {"GoalFurtherThanAFloatIsLostNotStuck", {-3e38f, 0, 0}, {3e38f, 0, 0}, true, false},
};

TEST(SquadEntityGoalReach, OnlyAFrozenCoordinateShortOfTheGoalCannotReachIt) {
    TestNetwork net;
    cPathfindBehavior behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &net.network);
    for (const ReachCase& row : kReachCases) {
        SquadWorld scene;
        cSquadMemberEntity* member = scene.Add(row.position);
        member->SetGoal(row.goal);
        if (row.walks) {
            member->AddBehavior(&behavior);
        }
        EXPECT_EQ(member->CannotReachGoal(0.033f), row.cannotReach) << row.name;
    }
}

// What the check claims holds in the simulation itself: the stuck member never moves, the free one does.
TEST(SquadEntityGoalReach, AStuckMemberNeverMovesWhileAFreeOneDoes) {
    TestNetwork net;
    cPathfindBehavior behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &net.network);
    SquadWorld scene;
    cSquadMemberEntity* stuck = scene.Add({1e8f, 0, 0});
    cSquadMemberEntity* free = scene.Add({1e5f, 0, 0});
    stuck->SetGoal({1e8f + 800, 0, 0});
    free->SetGoal({1e5f + 800, 0, 0});
    stuck->AddBehavior(&behavior);
    free->AddBehavior(&behavior);
    for (int tick = 0; tick < 100; ++tick) {
        scene.world.Update(0.033f);
    }
    EXPECT_EQ(stuck->m_position.x, 1e8f);
    EXPECT_GT(stuck->m_velocity.x, 4.0f) << "it tries at full speed";
    EXPECT_GT(free->m_position.x, 1e5f + 10);
    EXPECT_TRUE(stuck->CannotReachGoal(0.033f));
    EXPECT_FALSE(free->CannotReachGoal(0.033f));
}

}  // namespace
