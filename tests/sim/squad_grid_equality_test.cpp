// The world's grid must not change a single bit of the simulation: two worlds built alike, one with
// the grid and one with the plain scans, run in lockstep and are compared after every tick. Both build
// every neighbour list, so that the lists are compared too; a third world leaves the lists to the
// behaviors that read them (the pathfind behavior reads none) and must move exactly like the others.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "sim/pathfind_behavior.h"
#include "tests/sim/sim_fixtures.h"

namespace {

bool SameBits(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
}

struct Twin {
    cWorld world;
    std::vector<cSquadMemberEntity*> members;  // in creation order, matching the other twin
    std::mt19937 random;
};

// A grid of waypoints 6 apart with random missing edges.
void BuildNetwork(TestNetwork& net, std::mt19937& random, int columns, int rows) {
    std::vector<UniqueId> ids(static_cast<std::size_t>(columns * rows));
    for (UniqueId& id : ids) {
        id = UniqueId::Generate();
    }
    std::bernoulli_distribution keep(0.85);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            std::vector<UniqueId> to;
            const int neighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& d : neighbours) {
                const int nc = c + d[0], nr = r + d[1];
                if (nc >= 0 && nc < columns && nr >= 0 && nr < rows && keep(random)) {
                    to.push_back(ids[static_cast<std::size_t>(nr * columns + nc)]);
                }
            }
            net.Add({static_cast<float>(c) * 6.0f, static_cast<float>(r) * 6.0f, 0}, 1.0f, {}, to,
                    ids[static_cast<std::size_t>(r * columns + c)]);
        }
    }
}

void SendSomewhere(cSquadMemberEntity& m, const cWaypointNetwork& network, std::mt19937& random, float size) {
    std::uniform_real_distribution<float> coordinate(0.0f, size);
    const Vector3 goal{coordinate(random), coordinate(random), 0};
    WaypointPath path;
    network.FindPath(m.m_position, goal, cWaypointVisibilityFunctor(), path);
    m.m_currentWaypoint = UniqueId{};
    m.m_path = std::move(path);
    m.m_goal = goal;
}

TEST(SquadGridEquality, GridAndPlainScansGiveIdenticalSimulations) {
    constexpr int kMembers = 160, kGroups = 2, kTicks = 250;
    constexpr float kSize = 48.0f;
    TestNetwork net;
    std::mt19937 netRandom(7);
    BuildNetwork(net, netRandom, 9, 9);
    cPathfindBehavior behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &net.network);

    // Update order and ties between neighbours follow the order of construction, which is the same in
    // both twins.
    Twin twins[3];
    std::map<const cEntity*, const cEntity*> partner;  // grid twin -> scan twin
    twins[1].world.GetNeighbourIndex().SetEnabled(false);
    twins[0].world.m_buildEveryNeighbourList = true;
    twins[1].world.m_buildEveryNeighbourList = true;
    for (int t = 0; t < 3; ++t) {
        Twin& twin = twins[t];
        twin.random.seed(11);
        std::vector<cGroup*> groups;
        for (int g = 0; g < kGroups; ++g) {
            groups.push_back(new cGroup(&twin.world));
            twin.world.AddGroup(groups.back());
        }
        std::uniform_real_distribution<float> coordinate(0.0f, kSize);
        for (int i = 0; i < kMembers; ++i) {
            // Some members with another id, so that the world lists fill for some of them.
            auto* m = new cSquadMemberEntity(&twin.world, i % 7 == 0 ? 2u : 1u, 20, 1, 5, 2, 1, 1, 0);
            // Half of them start in a crowd, so that separation has work to do.
            m->m_position =
                i % 2 == 0 ? Vector3(coordinate(twin.random), coordinate(twin.random), 0)
                           : Vector3(20 + coordinate(twin.random) / 8, 20 + coordinate(twin.random) / 8, 0);
            m->m_network = &net.network;
            m->AddBehavior(&behavior);
            groups[static_cast<std::size_t>(i % kGroups)]->AddEntity(m);
            SendSomewhere(*m, net.network, twin.random, kSize);
            twin.members.push_back(m);
        }
    }
    for (int i = 0; i < kMembers; ++i) {
        partner[twins[0].members[static_cast<std::size_t>(i)]] =
            twins[1].members[static_cast<std::size_t>(i)];
    }
    auto sameList = [&](const std::vector<NeighbourEntry>& a, const std::vector<NeighbourEntry>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (std::memcmp(&a[k].distance, &b[k].distance, sizeof(float)) != 0 ||
                partner[a[k].entity] != b[k].entity) {
                return false;
            }
        }
        return true;
    };

    int arrivals = 0;
    std::size_t worldEntries = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        for (Twin& twin : twins) {
            twin.world.Update(0.033f);
        }
        for (int i = 0; i < kMembers; ++i) {
            cSquadMemberEntity& a = *twins[0].members[static_cast<std::size_t>(i)];
            cSquadMemberEntity& b = *twins[1].members[static_cast<std::size_t>(i)];
            cSquadMemberEntity& c = *twins[2].members[static_cast<std::size_t>(i)];
            for (const cSquadMemberEntity* other : {&b, &c}) {
                ASSERT_TRUE(SameBits(a.m_position, other->m_position) &&
                            SameBits(a.m_velocity, other->m_velocity) &&
                            SameBits(a.m_steering, other->m_steering))
                    << "member " << i << " at tick " << tick << (other == &c ? " (lists left unbuilt)" : "");
                ASSERT_EQ(a.m_currentWaypoint, other->m_currentWaypoint);
                ASSERT_EQ(a.m_path, other->m_path);
            }
            ASSERT_TRUE(c.m_groupNeighbours.empty() && c.m_worldNeighbours.empty());
            ASSERT_TRUE(sameList(a.m_groupNeighbours, b.m_groupNeighbours))
                << "member " << i << " tick " << tick;
            ASSERT_TRUE(sameList(a.m_worldNeighbours, b.m_worldNeighbours))
                << "member " << i << " tick " << tick;
            worldEntries += a.m_worldNeighbours.size();
            if (a.GoalReached()) {
                ++arrivals;
                SendSomewhere(a, net.network, twins[0].random, kSize);
                SendSomewhere(b, net.network, twins[1].random, kSize);
                SendSomewhere(c, net.network, twins[2].random, kSize);
            }
        }
    }
    EXPECT_GT(arrivals, 0);
    EXPECT_GT(worldEntries, 0u);
}

}  // namespace
