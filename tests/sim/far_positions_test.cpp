// Entities far out on the map, or whose position is no longer a number: nothing they do may reach the
// others, on the grid's path or on the plain scans, and the squad does not wait for a member that can never
// arrive.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sim/behavior.h"
#include "sim/pathfind_behavior.h"
#include "tests/sim/sim_fixtures.h"

namespace {

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

bool SameBits(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
}

struct Stray {
    const char* name;
    Vector3 position;
    Vector3 goal;  // an overflowing difference to it turns the position into NaN along the way
};

void PrintTo(const Stray& stray, std::ostream* out) {
    *out << stray.name;
}

class StrayEntity : public testing::TestWithParam<Stray> {};

// Notes whether the grid answers during the entity's update.
class GridProbe : public cBehavior {
public:
    void Update(float, cEntity& entity) override {
        ++calls;
        active += entity.m_world->GetNeighbourIndex().IsActive() ? 1 : 0;
    }
    bool ReadsNeighbourLists() const override { return false; }
    int calls = 0;
    int active = 0;
};

// A crowd of members walking a small network, with the grid (there are more than enough of them) or with
// the plain scans; `strays` more members made after them stand at the stray position.
struct Crowd {
    Crowd(TestNetwork& net, cPathfindBehavior& behavior, bool grid, const Stray* stray, int strays) {
        world.GetNeighbourIndex().SetEnabled(grid);
        auto* group = new cGroup(&world);
        world.AddGroup(group);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> coordinate(0.0f, 30.0f);
        for (int i = 0; i < 64; ++i) {
            auto* m = MakeSquadEntity(&world);
            m->m_position = {coordinate(random) / 4 + 10, coordinate(random) / 4 + 10, 0};
            m->m_network = &net.network;
            m->AddBehavior(&behavior);
            const Vector3 goal{coordinate(random), coordinate(random), 0};
            net.network.FindPath(m->m_position, goal, cWaypointVisibilityFunctor(), m->m_path);
            m->m_goal = goal;
            group->AddEntity(m);
            members.push_back(m);
        }
        for (int i = 0; stray != nullptr && i < strays; ++i) {
            auto* m = MakeSquadEntity(&world);
            m->m_position = stray->position;
            m->m_velocity = {1, -1, 0};
            m->m_network = &net.network;
            m->AddBehavior(&behavior);
            m->m_goal = stray->goal;
            group->AddEntity(m);
            strayMembers.push_back(m);
        }
    }
    cWorld world;
    std::vector<cSquadMemberEntity*> members;
    std::vector<cSquadMemberEntity*> strayMembers;
};

TEST_P(StrayEntity, ChangesNothingForTheOthersWithTheGridOrWithout) {
    TestNetwork net;
    const UniqueId a = UniqueId::Generate(), b = UniqueId::Generate(), c = UniqueId::Generate();
    net.Add({0, 0, 0}, 1.0f, {}, {b}, a);
    net.Add({30, 0, 0}, 1.0f, {}, {a, c}, b);
    net.Add({30, 30, 0}, 1.0f, {}, {b}, c);
    cPathfindBehavior behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &net.network);

    Crowd alone(net, behavior, true, nullptr, 0);
    Crowd withGrid(net, behavior, true, &GetParam(), 3);
    Crowd withScans(net, behavior, false, &GetParam(), 3);
    GridProbe probe;
    withGrid.members.front()->AddBehavior(&probe);
    for (int tick = 0; tick < 300; ++tick) {
        for (Crowd* crowd : {&alone, &withGrid, &withScans}) {
            crowd->world.Update(0.033f);
        }
        for (std::size_t i = 0; i < alone.members.size(); ++i) {
            for (const Crowd* other : {&withGrid, &withScans}) {
                const cSquadMemberEntity& x = *alone.members[i];
                const cSquadMemberEntity& y = *other->members[i];
                ASSERT_TRUE(SameBits(x.m_position, y.m_position) && SameBits(x.m_velocity, y.m_velocity) &&
                            SameBits(x.m_steering, y.m_steering))
                    << "member " << i << " at tick " << tick << (other == &withScans ? " (plain scans)" : "");
            }
        }
    }
    EXPECT_EQ(probe.calls, 300);
    EXPECT_EQ(probe.active, probe.calls) << "the grid should have answered";
    // The strays went the same way on both paths.
    for (std::size_t i = 0; i < withGrid.strayMembers.size(); ++i) {
        const Vector3 p = withGrid.strayMembers[i]->m_position, q = withScans.strayMembers[i]->m_position;
        EXPECT_TRUE(SameBits(p, q) || (std::isnan(p.x) && std::isnan(q.x))) << "stray " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, StrayEntity,
                         testing::Values(Stray{"Far", {1e12f, 1e12f, 0}, {0, 0, 0}},
                                         Stray{"Largest", {kMax, kMax, 0}, {0, 0, 0}},
                                         Stray{"MostNegative", {-kMax, 0, 0}, {-kMax, 5, 0}},
                                         Stray{"OverflowsOnTheWay", {-kMax, 0, 0}, {kMax, 0, 0}},
                                         Stray{"Infinite", {kInf, 0, 0}, {0, 0, 0}},
                                         Stray{"MinusInfinite", {0, -kInf, 0}, {0, 0, 0}},
                                         Stray{"NotANumber", {kNaN, 0, 0}, {0, 0, 0}},
                                         Stray{"NaNHeight", {3, 4, kNaN}, {0, 0, 0}}),
                         [](const testing::TestParamInfo<Stray>& param) {
                             return std::string(param.param.name);
                         });

TEST(LostMember, TheLeaderStopsWaitingForAMemberThatCanNeverArrive) {
    const struct {
        Vector3 position;
        bool waitedFor;
    } cases[] = {
        {{kNaN, 0, 0}, false}, {{0, kInf, 0}, false}, {{-kInf, 0, 0}, false},
        {{0, 0, kNaN}, false}, {{kMax, 0, 0}, true},  {{1e12f, 0, 0}, true},
    };
    for (const auto& row : cases) {
        SquadWorld scene;
        auto* leader = scene.Add<cSquadLeaderEntity>();
        cSquadMemberEntity* members[] = {scene.Add({4, 4, 0}), scene.Add(), scene.Add({9, 9, 0})};
        for (cSquadMemberEntity* member : members) {
            member->m_goal = member->m_position;
            leader->AddMember(member);
        }
        members[1]->m_position = row.position;
        EXPECT_EQ(leader->SquadArrivedAtGoal(), !row.waitedFor)
            << row.position.x << " " << row.position.y << " " << row.position.z;
        // The others still count: one of them on its way keeps the squad waiting.
        members[2]->m_goal = {20, 20, 0};
        EXPECT_FALSE(leader->SquadArrivedAtGoal());
    }
}

}  // namespace
