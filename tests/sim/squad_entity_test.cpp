#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/point_of_interest.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "tests/sim/sim_fixtures.h"

namespace {

TEST(SquadEntity, StartsBlackWithoutRouteAndTheLeaderIsMagenta) {
    cWorld world;
    const cSquadMemberEntity member(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    EXPECT_EQ(member.m_colour, 0u);
    EXPECT_TRUE(member.m_currentWaypoint.IsNull());
    EXPECT_TRUE(member.m_path.empty());
    EXPECT_EQ(member.m_stateMachine, nullptr);
    EXPECT_EQ(member.m_maxSpeed, 5.0f);
    const cSquadLeaderEntity leader(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    // Red sits in the lowest byte, then green, then blue, so the value is 0x00D806EB.
    EXPECT_EQ(leader.m_colour, 235u | (6u << 8) | (216u << 16));
    EXPECT_TRUE(leader.SquadArrivedAtGoal());  // no members
}

// What a reader keeps of a world's squad is kept while the generation stays put, so every change of the
// squad's make-up must move it, a tick must not, and a world that is gone must be told from a new one.
TEST(WorldGeneration, MovesWithEveryChangeOfTheSquadAndOnlyThen) {
    SquadWorld s;
    std::uint64_t seen = s.world.Generation();
    const auto moved = [&] {
        const bool did = s.world.Generation() != seen;
        seen = s.world.Generation();
        return did;
    };
    auto* leader = s.Add<cSquadLeaderEntity>();
    EXPECT_TRUE(moved()) << "an entity joining a group";
    auto* member = s.Add();
    EXPECT_TRUE(moved());
    leader->AddMember(member);
    EXPECT_TRUE(moved()) << "a leader given a member";
    s.world.Update(0.033f);
    EXPECT_FALSE(moved()) << "a tick";
    s.world.AddGroup(new cGroup(&s.world));
    EXPECT_TRUE(moved()) << "a group joining the world";

    // A leader made without a world of its own still lies in this world's group, which is where the squad
    // is read from.
    auto* stray = MakeSquadEntity<cSquadLeaderEntity>(nullptr);
    s.group->AddEntity(stray);
    EXPECT_TRUE(moved());
    stray->AddMember(member);
    EXPECT_TRUE(moved()) << "a leader without a world pointer given a member";

    auto other = std::make_unique<cWorld>();
    const std::weak_ptr<const void> life = other->LifeToken();
    EXPECT_FALSE(life.expired());
    other.reset();
    EXPECT_TRUE(life.expired());
}

TEST(SquadEntity, WaypointReachedWidensTheRadiusByThreeQuartersStrictly) {
    TestNetwork net;
    const UniqueId w = net.Add({0, 0, 0}, 1.0f);
    cSquadMemberEntity e(nullptr, 1, 20, 1, 5, 2, 1, 1, 0);
    e.m_currentWaypoint = w;
    e.m_position = {1.7f, 0, 0};
    EXPECT_FALSE(e.WaypointReached());  // no network
    e.m_network = &net.network;
    EXPECT_TRUE(e.WaypointReached());
    e.m_position = {1.75f, 0, 0};
    EXPECT_FALSE(e.WaypointReached());
    e.m_position = {0, 0, 0};
    e.m_currentWaypoint = UniqueId::Generate();  // names no waypoint
    EXPECT_FALSE(e.WaypointReached());
    e.m_currentWaypoint = UniqueId{};
    EXPECT_FALSE(e.WaypointReached());
    EXPECT_FALSE(e.HasValidWaypoint());
}

// The distance from 8.5 to 10 is 1.5 exactly and does not count, while 8.51 leaves about 1.49 and
// does. The last case matches the goal in x and y and misses it by 1.6 in z alone.
TEST(SquadEntity, GoalReachedIsStrictAtOneAndAHalf) {
    cSquadMemberEntity e(nullptr, 1, 20, 1, 5, 2, 1, 1, 0);
    e.m_goal = {10, 0, 0};
    e.m_position = {8.5f, 0, 0};
    EXPECT_FALSE(e.GoalReached());
    e.m_position = {8.51f, 0, 0};
    EXPECT_TRUE(e.GoalReached());
    e.m_position = {10, 0, 1.6f};  // a 3-D distance
    EXPECT_FALSE(e.GoalReached());
}

// The first four blind bytes form the colour with the first byte lowest, so {1, 2, 3, 4, 5} gives
// 0x04030201 and the fifth byte is ignored. Fewer than four bytes, or no waypoint, give 0.
TEST(SquadEntity, ColoursComeFromTheScriptOperationsAndTheWaypointsBlindData) {
    TestNetwork net;
    const UniqueId red = net.Add({0, 0, 0}, 1, {255, 0, 0, 0});
    const UniqueId full = net.Add({5, 0, 0}, 1, {1, 2, 3, 4, 5});
    const UniqueId shortData = net.Add({9, 0, 0}, 1, {1, 2, 3});
    cSquadMemberEntity e(nullptr, 1, 20, 1, 5, 2, 1, 1, 0);
    e.m_network = &net.network;
    e.m_currentWaypoint = red;
    e.OnWaypointReached();
    EXPECT_EQ(e.m_colour, 0x000000FFu);
    e.m_currentWaypoint = full;
    e.OnWaypointReached();
    EXPECT_EQ(e.m_colour, 0x04030201u);
    // Leaves a colour other than 0 behind, so that the 0 expected after the short data must have
    // been written by that call. OnGoalReached does the same for the null waypoint below.
    e.OnWaitingForCommand();
    EXPECT_EQ(e.m_colour, MakeColour(150, 255, 150));
    e.m_currentWaypoint = shortData;
    e.OnWaypointReached();
    EXPECT_EQ(e.m_colour, 0u);
    e.OnGoalReached();
    EXPECT_EQ(e.m_colour, MakeColour(255, 150, 150));
    e.m_currentWaypoint = UniqueId{};
    e.OnWaypointReached();
    EXPECT_EQ(e.m_colour, 0u);
}

// Counting starts at 0, adds 1 in each step and goes over to Done once its value is at least 2.
// One update therefore leaves it in Counting with 1, and the second ends in Done.
const char* const kCountingMachine =
    "<states> Counting Done </states>\n"
    "<state> Counting 0 <iterate_action> Add 1 <trans> >= Done 2 </state>\n"
    "<state> Done 0 </state>\n";

TEST(SquadEntity, UpdateStepsTheMachineThenMovesThenFacesAlongTheVelocityInThePlane) {
    SquadWorld scene;
    cSquadMemberEntity* e = scene.Add();
    cSquadStateMachine machine(e);
    std::istringstream in(kCountingMachine);
    ASSERT_TRUE(machine.Load(in));
    machine.Start();
    e->m_stateMachine = &machine;
    // At 2 units a second along y, half a second moves the entity to y = 1. The facing is then a
    // quarter turn about z with no x or y part, unlike the yaw and pitch of a plain cEntity.
    e->m_velocity = {0, 2, 0};
    scene.world.Update(0.5f);
    EXPECT_EQ(machine.GetCurrentState()->GetValue(), 1.0f);
    EXPECT_EQ(e->m_position, Vector3(0, 1, 0));
    const Quaternion q = QuaternionFromYawPitchRoll(0, 0, std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(e->m_orientation.z, q.z);
    EXPECT_FLOAT_EQ(e->m_orientation.w, q.w);
    EXPECT_EQ(e->m_orientation.x, 0.0f);
    EXPECT_EQ(e->m_orientation.y, 0.0f);
    scene.world.Update(0.5f);
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "Done");

    // At rest the orientation is kept.
    e->m_velocity = {};
    // A half turn about z, which is neither the starting orientation nor the quarter turn from
    // above, so a reset or a recomputed facing would be noticed.
    e->m_orientation = {0, 0, 1, 0};
    scene.world.Update(0.5f);
    EXPECT_EQ(e->m_orientation, (Quaternion{0, 0, 1, 0}));
}

// The waypoint being steered to is taken out of the path and kept in m_currentWaypoint. On the
// last leg the path is empty while the waypoint is valid, so an entity still on its way needs both
// questions.
TEST(SquadEntity, HasValidPathIsFalseWhileSteeringToTheLastWaypoint) {
    cSquadMemberEntity e(nullptr, 1, 20, 1, 5, 2, 1, 1, 0);
    const UniqueId last = UniqueId::Generate();
    e.m_path = {last};
    EXPECT_TRUE(e.HasValidPath());
    e.m_currentWaypoint = e.m_path.front();
    e.m_path.pop_front();
    EXPECT_FALSE(e.HasValidPath());
    EXPECT_TRUE(e.HasValidWaypoint());
}

// Three points of interest on a line of three joined waypoints, and an island no route reaches.
class SquadCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The ids are made before any waypoint because the edges point both ways: a needs the id
        // of b before b has been added.
        a = UniqueId::Generate();
        b = UniqueId::Generate();
        c = UniqueId::Generate();
        net.Add({0, 0, 0}, 1, {}, {b}, a);
        net.Add({10, 0, 0}, 1, {}, {a, c}, b);
        net.Add({20, 0, 0}, 1, {}, {b}, c);
        island = net.Add({10, 50, 0}, 1);
        // Each point lies 1 unit from its own waypoint and about 10 from the next, so it is clear
        // where a route to it ends.
        for (const Vector3 p : {Vector3(0, 1, 0), Vector3(10, 1, 0), Vector3(20, 1, 0)}) {
            auto poi = std::make_unique<cPointOfInterest>();
            poi->m_position = p;
            points.emplace(poi->m_id, std::move(poi));
        }
        leader = scene.Add<cSquadLeaderEntity>({34, 10, 0});
        leader->m_network = &net.network;
        leader->m_pointsOfInterest = &points;
        for (int i = 0; i < 3; ++i) {
            // The members get no network of their own. They stand at y = 0, 1 and 2, with waypoint
            // a nearest to all three.
            members.push_back(scene.Add({0, static_cast<float>(i), 0}));
            leader->AddMember(members.back());
        }
    }

    // The network and the points come before the scene, so they outlive the entities that point to
    // them.
    TestNetwork net;
    UniqueId a, b, c, island;
    PointOfInterestMap points;
    SquadWorld scene;
    cSquadLeaderEntity* leader = nullptr;
    std::vector<cSquadEntity*> members;
};

TEST_F(SquadCommand, NeverSendsTheSquadToThePointNearestTheFirstMembersGoal) {
    const cPointOfInterest* last = nullptr;
    for (int i = 0; i < 60; ++i) {
        // Read before the squad is sent, since sending overwrites the goal from which the excluded
        // point follows.
        const UniqueId excluded = FindNearestPointOfInterest(points, members[0]->m_goal);
        // Set again in each pass, so that the null check below shows that sending clears it.
        members[1]->m_currentWaypoint = b;
        leader->SendSquadToRandomPoi();
        ASSERT_NE(leader->m_goalPoint, nullptr);
        EXPECT_NE(leader->m_goalPoint->m_id, excluded);
        EXPECT_NE(leader->m_goalPoint, last);  // the squad never stays where it is heading
        last = leader->m_goalPoint;
        for (const cSquadEntity* m : members) {
            EXPECT_EQ(m->m_goal, leader->m_goalPoint->m_position);
            EXPECT_TRUE(m->m_currentWaypoint.IsNull());
        }
    }
}

TEST_F(SquadCommand, PlansFromEachMembersPositionWithTheLeadersNetwork) {
    // Leaves just the point beside c. With the first member's goal nearest to it, that point is
    // excluded, so there is nothing to pick and the paths stay untouched.
    std::erase_if(points, [](const auto& p) { return p.second->m_position.x != 20.0f; });
    members[0]->m_goal = {100, 100, 0};  // nearest to the one remaining point: no other to pick
    leader->SendSquadToRandomPoi();
    EXPECT_EQ(leader->m_goalPoint, nullptr);
    EXPECT_TRUE(members[0]->m_path.empty());

    // The goal is now nearest to the point added below at (0, -1, 0). That one is excluded, and
    // the random pick has the point at x = 20 as its one candidate.
    members[0]->m_goal = {0, 0, 0};
    auto poi = std::make_unique<cPointOfInterest>();
    poi->m_position = {0, -1, 0};
    points.emplace(poi->m_id, std::move(poi));
    members[1]->m_position = {10, 0.5f, 0};
    members[2]->m_position = {10, 48, 0};  // nearest to the island: no route
    // A leftover path, so that the empty path expected later proves that the old route was
    // dropped.
    members[2]->m_path = {island};
    leader->SendSquadToRandomPoi();
    ASSERT_NE(leader->m_goalPoint, nullptr);
    EXPECT_EQ(leader->m_goalPoint->m_position, Vector3(20, 1, 0));
    EXPECT_EQ(members[0]->m_path, (WaypointPath{a, b, c}));
    EXPECT_EQ(members[1]->m_path, (WaypointPath{b, c}));
    EXPECT_TRUE(members[2]->m_path.empty());
    EXPECT_EQ(members[2]->m_goal, Vector3(20, 1, 0));  // heads straight for it
}

TEST_F(SquadCommand, WithoutPointsOrMembersNothingHappens) {
    leader->m_pointsOfInterest = nullptr;
    leader->SendSquadToRandomPoi();
    EXPECT_EQ(leader->m_goalPoint, nullptr);
    // Has points to choose from but no members. It lives on the stack and is not added to the
    // group, which would delete it.
    cSquadLeaderEntity alone(&scene.world, 1, 20, 1, 5, 2, 1, 1, 0);
    alone.m_pointsOfInterest = &points;
    alone.SendSquadToRandomPoi();
    EXPECT_EQ(alone.m_goalPoint, nullptr);
}

TEST_F(SquadCommand, SquadArrivedWhenEveryMemberIsStrictlyWithinOneAndAHalf) {
    for (cSquadEntity* m : members) {
        m->m_goal = m->m_position + Vector3(1.4f, 0, 0);
    }
    EXPECT_TRUE(leader->SquadArrivedAtGoal());
    // One member at exactly 1.5 is enough to hold the whole squad back, though the other two are
    // still at 1.4.
    members[2]->m_goal = members[2]->m_position + Vector3(0, 1.5f, 0);
    EXPECT_FALSE(leader->SquadArrivedAtGoal());
}

TEST_F(SquadCommand, TheSquadIsWalkedLeaderFirstThenMembersInTheLeadersOrder) {
    // Built in another order than the leader was given them, with one member the leader does not know and
    // an entity that is no squad entity at all.
    SquadWorld shuffled;
    cSquadEntity* third = shuffled.Add();
    cSquadEntity* stranger = shuffled.Add();
    auto* plain = new cEntity(&shuffled.world, 1, 20, 1, 5, 2, 1, 1, 0);
    shuffled.group->AddEntity(plain);
    auto* chief = shuffled.Add<cSquadLeaderEntity>();
    cSquadEntity* first = shuffled.Add();
    chief->AddMember(first);
    chief->AddMember(third);
    // The leader's list decides the order of its members, so first comes before third although it
    // was made last. The stranger follows them, and the plain entity is left out.
    EXPECT_EQ(SquadOf(shuffled.world), (std::vector<cSquadEntity*>{chief, first, third, stranger}));
    EXPECT_EQ(SquadOf(scene.world), (std::vector<cSquadEntity*>{leader, members[0], members[1], members[2]}));

    // The role follows from the kind of entity and not from the leader's list, which is why the
    // stranger counts as a member too.
    const std::vector<std::pair<const cEntity*, SquadRole>> roles = {{chief, SquadRole::kLeader},
                                                                     {first, SquadRole::kMember},
                                                                     {stranger, SquadRole::kMember},
                                                                     {plain, SquadRole::kNone}};
    for (const auto& [entity, role] : roles) {
        EXPECT_EQ(SquadRoleOf(*entity), role);
        EXPECT_EQ(AsSquadEntity(entity) != nullptr, role != SquadRole::kNone);
    }
    EXPECT_STREQ(SquadRoleName(SquadRole::kLeader), "Squad Leader");
    EXPECT_STREQ(SquadRoleName(SquadRole::kMember), "Squad Member");
    EXPECT_STREQ(SquadRoleName(SquadRole::kNone), "Unknown");
}

TEST_F(SquadCommand, SentToAGoalWithoutARouteAMemberHeadsStraightOrKeepsItsRouteAsAsked) {
    members[2]->m_position = {10, 48, 0};  // nearest to the island: no route
    for (const NoRoute noRoute : {NoRoute::kHeadStraight, NoRoute::kKeepRoute}) {
        // Path, goal and waypoint are set afresh for each mode, because the kHeadStraight pass
        // overwrites all three and the kKeepRoute pass must find them in place.
        members[2]->m_path = {island};
        members[2]->m_goal = {10, 50, 0};
        members[2]->m_currentWaypoint = island;
        SendSquadTo(members, &net.network, {20, 1, 0}, noRoute);
        EXPECT_EQ(members[0]->m_path, (WaypointPath{a, b, c}));
        EXPECT_EQ(members[0]->m_goal, Vector3(20, 1, 0));
        if (noRoute == NoRoute::kHeadStraight) {
            EXPECT_TRUE(members[2]->m_path.empty());
            EXPECT_EQ(members[2]->m_goal, Vector3(20, 1, 0));
            EXPECT_TRUE(members[2]->m_currentWaypoint.IsNull());
        } else {
            EXPECT_EQ(members[2]->m_path, (WaypointPath{island}));
            EXPECT_EQ(members[2]->m_goal, Vector3(10, 50, 0));
            EXPECT_EQ(members[2]->m_currentWaypoint, island);
        }
    }
    // Stopping makes a member's own position its goal, so its distance to the goal is 0 and
    // GoalReached holds at once.
    StopSquad(members);
    for (const cSquadEntity* member : members) {
        EXPECT_TRUE(member->m_path.empty());
        EXPECT_TRUE(member->m_currentWaypoint.IsNull());
        EXPECT_EQ(member->m_goal, member->m_position);
    }
}

}  // namespace
