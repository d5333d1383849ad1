#include <gtest/gtest.h>

#include <cmath>

#include "sim/pathfind_behavior.h"
#include "tests/sim/sim_fixtures.h"

namespace {

void ExpectNear(const Vector3& actual, const Vector3& expected, float eps = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// The application's behavior: gain 0.2, arrival 1, separation 1.5, stuck after 5 s, up +z.
class Pathfind : public ::testing::Test {
protected:
    Pathfind() : behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &net.network) {}

    cSquadMemberEntity* Member(Vector3 position) {
        cSquadMemberEntity* e = scene.Add(position);
        e->m_network = &net.network;
        return e;
    }

    TestNetwork net;
    SquadWorld scene;
    cPathfindBehavior behavior;
};

TEST_F(Pathfind, ConstructorArgumentsAndName) {
    EXPECT_EQ(behavior.m_weight, 1.0f);
    EXPECT_EQ(behavior.m_gain, 0.2f);
    EXPECT_EQ(behavior.m_arrivalDistance, 1.0f);
    EXPECT_EQ(behavior.m_separationRadius, 1.5f);
    EXPECT_EQ(behavior.m_stuckTime, 5.0f);
    EXPECT_EQ(behavior.m_up, Vector3(0, 0, 1));
    EXPECT_EQ(behavior.m_network, &net.network);
    EXPECT_EQ(behavior.GetName(), "Pathfind Behavior");
}

TEST_F(Pathfind, TakesTheFirstIdOfThePathAndSeeksWithAccumulatingSteering) {
    const UniqueId w = net.Add({10, 0, 0}, 1);
    cSquadMemberEntity* e = Member({0, 0, 0});
    e->m_path = {w};
    e->m_goal = {20, 0, 0};
    e->m_steering = {0, 0.1f, 0};
    e->m_targetTime = 3;
    behavior.Update(0.5f, *e);
    EXPECT_EQ(e->m_currentWaypoint, w);
    EXPECT_TRUE(e->m_path.empty());
    EXPECT_EQ(e->m_targetTime, 0.5f);  // reset, then one step
    ExpectNear(e->m_steering, {0.2f, 0.1f, 0});
    behavior.Update(0.5f, *e);
    ExpectNear(e->m_steering, {0.4f, 0.1f, 0});
}

TEST_F(Pathfind, ExactlyOnTheRadiusHasNotArrivedAndInsideMovesOn) {
    const UniqueId w1 = net.Add({2, 0, 0}, 2);
    const UniqueId w2 = net.Add({2, 10, 0}, 1);
    cSquadMemberEntity* e = Member({0, 0, 0});
    e->m_currentWaypoint = w1;
    e->m_path = {w2};
    behavior.Update(0.1f, *e);
    EXPECT_EQ(e->m_currentWaypoint, w1);
    ExpectNear(e->m_steering, {0.2f, 0, 0});
    e->m_steering = {};
    e->m_position = {0.01f, 0, 0};
    e->m_targetTime = 4;
    behavior.Update(0.1f, *e);
    EXPECT_EQ(e->m_currentWaypoint, w2);
    EXPECT_TRUE(e->m_path.empty());
    EXPECT_FLOAT_EQ(e->m_targetTime, 0.1f);
    ExpectNear(e->m_steering, Normalize(Vector3(1.99f, 10, 0)) * 0.2f);  // already toward the next one
}

TEST_F(Pathfind, OnTheLastWaypointTheIdGoesNullAndTheSteeringPointsAtTheGoal) {
    const UniqueId w = net.Add({0, 0, 0}, 1);
    cSquadMemberEntity* e = Member({0.5f, 0, 0});
    e->m_currentWaypoint = w;
    e->m_goal = {0.5f, 8, 0};
    behavior.Update(0.1f, *e);
    EXPECT_TRUE(e->m_currentWaypoint.IsNull());
    ExpectNear(e->m_steering, {0, 0.2f, 0});
}

TEST_F(Pathfind, BrakesInsideTheArrivalDistanceAndTheEntityClampsTheBrake) {
    const UniqueId w = net.Add({0, 0, 0}, 1);
    cSquadMemberEntity* e = Member({0.2f, 0, 0});
    e->AddBehavior(&behavior);
    e->m_goal = {0.9f, 0, 0};
    // Path empty: brakes near the goal even with a current waypoint, which stays.
    e->m_currentWaypoint = w;
    e->m_targetTime = 2;
    e->m_velocity = {0, 3, 0};
    behavior.Update(0.1f, *e);
    EXPECT_EQ(e->m_currentWaypoint, w);
    EXPECT_EQ(e->m_steering, Vector3(0, -3, 0));
    EXPECT_EQ(e->m_targetTime, 0.0f);
    // Taking the last id and standing inside it already: the id goes null and it brakes.
    e->m_currentWaypoint = UniqueId{};
    e->m_path = {w};
    e->m_targetTime = 2;
    e->m_steering = {};
    behavior.Update(0.1f, *e);
    EXPECT_TRUE(e->m_currentWaypoint.IsNull());
    EXPECT_TRUE(e->m_path.empty());
    EXPECT_EQ(e->m_steering, Vector3(0, -3, 0));
    EXPECT_EQ(e->m_targetTime, 0.0f);

    // With neither waypoint nor path it steers at the goal until within 1, then brakes.
    e->m_velocity = {0, 3, 0};
    e->m_position = {-0.1f, 0, 0};
    e->m_steering = {};
    e->Update(0.0f);  // at exactly 1: still seeking
    ExpectNear(e->m_steering, {0.2f, 0, 0});
    e->m_position = {0, 0, 0};
    e->m_velocity = {0, 3, 0};
    e->Update(0.0f);
    EXPECT_EQ(e->m_steering, Vector3(0, -1, 0));  // -velocity, clamped to the maximum steering of 1
    EXPECT_EQ(e->m_velocity, Vector3(0, 2, 0));
}

TEST_F(Pathfind, TurnsTheSteeringClockwiseAfterStrictlyMoreThanTheStuckTime) {
    const UniqueId w = net.Add({0, 100, 0}, 1);
    cSquadMemberEntity* e = Member({0, 0, 0});
    e->m_currentWaypoint = w;
    e->m_path = {net.Add({50, 50, 0}, 1)};
    for (int i = 0; i < 5; ++i) {
        e->m_steering = {};
        behavior.Update(1.0f, *e);
    }
    EXPECT_EQ(e->m_targetTime, 5.0f);  // exactly the stuck time: not yet
    ExpectNear(e->m_steering, {0, 0.2f, 0});
    e->m_steering = {0, 0.8f, 0};
    behavior.Update(1.0f, *e);
    ExpectNear(e->m_steering, {1.0f, 0, 0});  // (0, 1, 0) turned to (1, 0, 0)
    EXPECT_EQ(e->m_targetTime, 0.0f);
    EXPECT_EQ(e->m_currentWaypoint, w);
}

TEST_F(Pathfind, AnIdThatNamesNoWaypointNeverAdvancesAndCoastsOnTheSteering) {
    cSquadMemberEntity* e = Member({0, 0, 0});
    const UniqueId gone = UniqueId::Generate();
    const UniqueId next = net.Add({5, 0, 0}, 1);
    e->m_currentWaypoint = gone;
    e->m_path = {next};
    e->m_steering = {0.3f, 0.4f, 0};
    behavior.Update(0.1f, *e);
    EXPECT_EQ(e->m_currentWaypoint, gone);
    EXPECT_EQ(e->m_steering, Vector3(0.3f, 0.4f, 0));
}

// The member keeps where its waypoint stood from the last tick; whatever the network does in between (a
// waypoint added under the id it steers to, the network emptied and filled anew, another network) it must
// steer to where the id stands now, exactly as a fresh look-up would.
TEST_F(Pathfind, SteersToWhereItsWaypointStandsAfterTheNetworkChanges) {
    const UniqueId id = UniqueId::Generate();
    cSquadMemberEntity* e = Member({0, 0, 0});
    e->m_currentWaypoint = id;
    e->m_goal = {0, 50, 0};
    const auto steeringAfterOneUpdate = [&] {
        e->m_steering = {};
        e->m_targetTime = 0;
        behavior.Update(0.1f, *e);
        return e->m_steering;
    };
    // No such waypoint (yet): the path is empty, so it seeks the goal.
    ExpectNear(steeringAfterOneUpdate(), {0, 0.2f, 0});
    net.Add({10, 0, 0}, 1, {}, {}, id);
    ExpectNear(steeringAfterOneUpdate(), {0.2f, 0, 0});
    net.network.Clear();
    net.Add({0, -10, 0}, 1, {}, {}, id);
    ExpectNear(steeringAfterOneUpdate(), {0, -0.2f, 0});
    net.network.Clear();
    ExpectNear(steeringAfterOneUpdate(), {0, 0.2f, 0});

    TestNetwork other;
    other.Add({-10, 0, 0}, 1, {}, {}, id);
    behavior.m_network = &other.network;
    ExpectNear(steeringAfterOneUpdate(), {-0.2f, 0, 0});
    // A waypoint reached hands over to the next one of the path, which must be looked up afresh too.
    const UniqueId next = other.Add({0, 10, 0}, 1);
    e->m_position = {-10, 0, 0};
    e->m_path = {next};
    ExpectNear(steeringAfterOneUpdate(), {0.2f * 10 / std::sqrt(200.0f), 0.2f * 10 / std::sqrt(200.0f), 0});
    EXPECT_EQ(e->m_currentWaypoint, next);
}

TEST_F(Pathfind, SeparationTurnsTheSteeringTowardEachCloseNeighbour) {
    cSquadMemberEntity* e = Member({0, 0, 0});
    cSquadMemberEntity* above = Member({0, 1, 0});
    e->m_steering = {1, 0, 0};
    behavior.Separate(*e);
    ExpectNear(e->m_steering, {0.8f, 0.2f, 0});

    above->m_position = {1.4f, 0, 0};  // along +x: angle 0 leaves it unchanged
    e->m_steering = {1, 0, 0};
    behavior.Separate(*e);
    ExpectNear(e->m_steering, {1, 0, 0});

    above->m_position = {0, 1.5f, 0};  // exactly the separation radius: not close
    e->m_steering = {1, 0, 0};
    behavior.Separate(*e);
    EXPECT_EQ(e->m_steering, Vector3(1, 0, 0));
}

TEST_F(Pathfind, OneInstanceServesManyEntitiesAndOthersAreLeftAlone) {
    const UniqueId w1 = net.Add({10, 0, 0}, 1);
    const UniqueId w2 = net.Add({-10, 0, 0}, 1);
    cSquadMemberEntity* a = Member({0, 0, 0});
    cSquadMemberEntity* b = Member({0, 5, 0});
    a->m_path = {w1};
    b->m_path = {w2};
    a->AddBehavior(&behavior);
    b->AddBehavior(&behavior);
    scene.world.Update(0.033f);
    EXPECT_EQ(a->m_currentWaypoint, w1);
    EXPECT_EQ(b->m_currentWaypoint, w2);
    EXPECT_GT(a->m_velocity.x, 0.0f);
    EXPECT_LT(b->m_velocity.x, 0.0f);

    cEntity plain(&scene.world, 1, 20, 1, 5, 2, 1, 1, 0);
    plain.m_steering = {0.5f, 0, 0};
    behavior.Update(0.033f, plain);
    EXPECT_EQ(plain.m_steering, Vector3(0.5f, 0, 0));
}

}  // namespace
