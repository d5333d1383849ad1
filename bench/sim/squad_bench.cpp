// One world tick of a squad of members that walk a generated network with the pathfind behavior and
// run a state machine of built-in elements. The network's area grows with the member count (about
// one member per 100 square units), as in a real game level.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "bench/heap_in_use.h"
#include "fsm/squad_state_machine.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/pathfind_behavior.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

const char* const kMachine =
    "<states> Walking Resting </states>\n"
    "<state> Walking 0 <iterate_action> Add 0.033 <trans> >= Resting 4 <exit_action> Multiply 0 </state>\n"
    "<state> Resting 0 <iterate_action> Add 0.033 <trans> >= Walking 1 <exit_action> Multiply 0 </state>\n";

constexpr float kSpacing = 6.0f;

class Scene {
public:
    explicit Scene(int members, bool grid, bool everyNeighbourList = false)
        : m_size(10.0f * std::sqrt(static_cast<float>(members))),
          m_random(1234),
          m_behavior(0.2f, 1.0f, 1.5f, 5.0f, {0, 0, 1}, &m_network) {
        m_heapAtStart = HeapInUse();
        BuildNetwork();
        m_heapAfterNetwork = HeapInUse();
        m_world.GetNeighbourIndex().SetEnabled(grid);
        m_world.m_buildEveryNeighbourList = everyNeighbourList;
        auto* group = new cGroup(&m_world);
        m_world.AddGroup(group);
        std::uniform_real_distribution<float> coordinate(0.0f, m_size);
        // Entities first, then their machines, then their routes, as a level loader would make them:
        // the members of a group then lie together in memory, in their update order.
        for (int i = 0; i < members; ++i) {
            auto* m = new cSquadMemberEntity(&m_world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
            m->m_position = {coordinate(m_random), coordinate(m_random), 0.0f};
            m->m_network = &m_network;
            m->AddBehavior(&m_behavior);
            group->AddEntity(m);
            m_members.push_back(m);
        }
        for (cSquadMemberEntity* m : m_members) {
            auto machine = std::make_unique<cSquadStateMachine>(m);
            std::istringstream in(kMachine);
            machine->Load(in);
            machine->Start();
            m->m_stateMachine = machine.get();
            m_machines.push_back(std::move(machine));
        }
        for (cSquadMemberEntity* m : m_members) {
            SendOn(*m);
        }
        m_heapAfterMembers = HeapInUse();
    }

    void Tick() { m_world.Update(0.033f); }

    // Keeps the scene in its walking state: whoever arrived gets a new goal.
    void SendOnArrivals() {
        for (cSquadMemberEntity* m : m_members) {
            if (m->GoalReached()) {
                SendOn(*m);
            }
        }
    }

private:
    void BuildNetwork() {
        const int cells = std::max(2, static_cast<int>(m_size / kSpacing) + 1);
        std::vector<UniqueId> ids(static_cast<std::size_t>(cells * cells));
        for (UniqueId& id : ids) {
            id = UniqueId::Generate();
        }
        std::uniform_real_distribution<float> jitter(-1.5f, 1.5f), radius(1.0f, 1.5f);
        std::bernoulli_distribution keep(0.9);
        for (int r = 0; r < cells; ++r) {
            for (int c = 0; c < cells; ++c) {
                auto w = std::make_unique<cWaypoint>();
                w->m_id = ids[static_cast<std::size_t>(r * cells + c)];
                w->m_position = {static_cast<float>(c) * kSpacing + jitter(m_random),
                                 static_cast<float>(r) * kSpacing + jitter(m_random), 0.0f};
                w->m_radius = radius(m_random);
                w->m_blindData = {200, 180, 120, 0};
                const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& s : steps) {
                    const int nc = c + s[0], nr = r + s[1];
                    if (nc >= 0 && nc < cells && nr >= 0 && nr < cells && keep(m_random)) {
                        cNetworkEdge edge;
                        edge.m_destination = ids[static_cast<std::size_t>(nr * cells + nc)];
                        w->AddEdge(edge);
                    }
                }
                m_waypoints.push_back({w->m_position, w->m_id});
                m_network.AddWaypoint(std::move(w));
            }
        }
        // Buckets of one spacing for the nearest-waypoint look-up of SendOn; each waypoint lies within 1.5 of
        // its lattice point, so a bucket holds a handful.
        m_bucketOrigin = -kSpacing;
        m_buckets = cells + 2;
        m_bucketStart.assign(static_cast<std::size_t>(m_buckets * m_buckets) + 1, 0);
        for (const Placed& p : m_waypoints) {
            ++m_bucketStart[BucketOf(p.position) + 1];
        }
        for (std::size_t b = 1; b < m_bucketStart.size(); ++b) {
            m_bucketStart[b] += m_bucketStart[b - 1];
        }
        m_bucketed.resize(m_waypoints.size());
        std::vector<std::uint32_t> fill(m_bucketStart.begin(), m_bucketStart.end() - 1);
        for (std::uint32_t i = 0; i < m_waypoints.size(); ++i) {
            m_bucketed[fill[BucketOf(m_waypoints[i].position)]++] = i;
        }
    }

    long BucketCoordinate(float v) const {
        return std::clamp(static_cast<long>(std::floor((v - m_bucketOrigin) / kSpacing)), 0L, m_buckets - 1);
    }
    std::size_t BucketOf(const Vector3& p) const {
        return static_cast<std::size_t>(BucketCoordinate(p.y) * m_buckets + BucketCoordinate(p.x));
    }

    // The waypoint the network's FindNearestWaypoint gives (least squared distance, ties to the smaller id),
    // found ring by ring around the point's bucket instead of over every waypoint: the network's scan of
    // ~3·10^5 waypoints per route made the 10^5-member scene take minutes to set up, outside the timing.
    UniqueId NearestWaypoint(const Vector3& point) const {
        const long bx = BucketCoordinate(point.x), by = BucketCoordinate(point.y);
        float best = std::numeric_limits<float>::max();
        const Placed* found = nullptr;
        for (long ring = 0; ring < m_buckets; ++ring) {
            for (long y = by - ring; y <= by + ring; ++y) {
                for (long x = bx - ring; x <= bx + ring; ++x) {
                    const bool onRing = y == by - ring || y == by + ring || x == bx - ring || x == bx + ring;
                    if (!onRing || x < 0 || y < 0 || x >= m_buckets || y >= m_buckets) {
                        continue;
                    }
                    const auto b = static_cast<std::size_t>(y * m_buckets + x);
                    for (std::uint32_t k = m_bucketStart[b]; k < m_bucketStart[b + 1]; ++k) {
                        const Placed& p = m_waypoints[m_bucketed[k]];
                        const float d = LengthSq(point - p.position);
                        if (d < best || (d == best && found != nullptr && p.id < found->id)) {
                            best = d;
                            found = &p;
                        }
                    }
                }
            }
            // Every bucket beyond this ring lies at least ring spacings away from the point.
            const double reach = static_cast<double>(ring) * double{kSpacing};
            if (found != nullptr && reach * reach > double{best} * (1.0 + 1e-6) + 1e-6) {
                break;
            }
        }
        return found != nullptr ? found->id : UniqueId{};
    }

    // FindPath with the bucketed look-up; the first members' routes are checked against FindPath itself.
    void FindPath(const Vector3& start, const Vector3& goal, WaypointPath& path) {
        const UniqueId from = NearestWaypoint(start), to = NearestWaypoint(goal);
        path.clear();
        if (from != to) {
            m_network.Search(from, to, path);
        }
        if (m_checkedRoutes < 64) {
            ++m_checkedRoutes;
            WaypointPath expected;
            m_network.FindPath(start, goal, cWaypointVisibilityFunctor(), expected);
            m_routesAgree = m_routesAgree && expected == path;
        }
    }

    // A goal 30 to 80 units away (inside the map), reached along a planned path.
    void SendOn(cSquadMemberEntity& m) {
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), distance(30.0f, 80.0f);
        const float a = angle(m_random), d = distance(m_random);
        const Vector3 goal{std::clamp(m.m_position.x + d * std::cos(a), 0.0f, m_size),
                           std::clamp(m.m_position.y + d * std::sin(a), 0.0f, m_size), 0.0f};
        WaypointPath path;
        FindPath(m.m_position, goal, path);
        m.m_currentWaypoint = UniqueId{};
        m.m_path = std::move(path);
        m.m_goal = goal;
    }

public:
    const std::vector<cSquadMemberEntity*>& Members() const { return m_members; }
    bool RoutesAgree() const { return m_routesAgree; }
    // Heap bytes the network took, and those the members took with their machines and routes.
    std::size_t NetworkHeapBytes() const { return m_heapAfterNetwork - m_heapAtStart; }
    std::size_t MembersHeapBytes() const { return m_heapAfterMembers - m_heapAfterNetwork; }
    std::size_t WaypointCount() const { return m_waypoints.size(); }
    const cWorld& World() const { return m_world; }

private:
    struct Placed {
        Vector3 position;
        UniqueId id;
    };

    float m_size;
    std::mt19937 m_random;
    cWaypointNetwork m_network;
    cPathfindBehavior m_behavior;
    std::vector<std::unique_ptr<cSquadStateMachine>> m_machines;  // outlive the world's updates
    cWorld m_world;
    std::vector<cSquadMemberEntity*> m_members;
    std::vector<Placed> m_waypoints;
    float m_bucketOrigin = 0.0f;
    long m_buckets = 0;
    std::vector<std::uint32_t> m_bucketStart, m_bucketed;
    int m_checkedRoutes = 0;
    bool m_routesAgree = true;
    std::size_t m_heapAtStart = 0, m_heapAfterNetwork = 0, m_heapAfterMembers = 0;
};

void RunTicks(benchmark::State& state, bool grid) {
    const int members = static_cast<int>(state.range(0));
    Scene scene(members, grid);
    if (!scene.RoutesAgree()) {
        state.SkipWithError("the bucketed routes differ from the network's");
        return;
    }
    for (int i = 0; i < 30; ++i) {  // let the squad get moving
        scene.Tick();
    }
    int tick = 0;
    for (auto _ : state) {
        scene.Tick();
        if (++tick % 30 == 0) {
            state.PauseTiming();
            scene.SendOnArrivals();
            state.ResumeTiming();
        }
    }
    state.counters["per_member"] =
        benchmark::Counter(static_cast<double>(members),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SquadTick(benchmark::State& state) {
    RunTicks(state, true);
}

// Today's tick beside the same tick building every entity's neighbour lists, as every tick did before
// the lists were left to the behaviors that read them: the two scenes run in lockstep, are checked to
// stay bit for bit the same, and the ratio of their times is the counter.
void BM_SquadTickOverEveryNeighbourList(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    Scene lazy(members, true), every(members, true, true);
    double lazySeconds = 0.0, everySeconds = 0.0;
    int tick = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        lazy.Tick();
        auto t1 = std::chrono::steady_clock::now();
        every.Tick();
        auto t2 = std::chrono::steady_clock::now();
        lazySeconds += std::chrono::duration<double>(t1 - t0).count();
        everySeconds += std::chrono::duration<double>(t2 - t1).count();
        if (++tick % 30 == 0) {
            lazy.SendOnArrivals();
            every.SendOnArrivals();
        }
    }
    for (std::size_t i = 0; i < lazy.Members().size(); ++i) {
        const cSquadMemberEntity& a = *lazy.Members()[i];
        const cSquadMemberEntity& b = *every.Members()[i];
        if (std::memcmp(&a.m_position, &b.m_position, sizeof(Vector3)) != 0 ||
            std::memcmp(&a.m_velocity, &b.m_velocity, sizeof(Vector3)) != 0) {
            state.SkipWithError("the scenes went apart");
            return;
        }
    }
    state.counters["ratio"] = lazySeconds / everySeconds;
}

void BM_SquadTickPlainScans(benchmark::State& state) {
    RunTicks(state, false);
}

// What a member costs in memory: its entity, machine, states, elements, behavior list and route, as the
// heap counts them, and its share of the grid once the squad walks. The network's bytes per waypoint beside
// it.
void BM_SquadMemory(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    Scene scene(members, true);
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            scene.Tick();
        }
    }
    const double grid = static_cast<double>(scene.World().GetNeighbourIndex().ReservedBytes());
    state.counters["bytes_per_member"] = (static_cast<double>(scene.MembersHeapBytes()) + grid) / members;
    state.counters["grid_bytes_per_member"] = grid / members;
    state.counters["network_bytes_per_waypoint"] =
        static_cast<double>(scene.NetworkHeapBytes()) / static_cast<double>(scene.WaypointCount());
}

BENCHMARK(BM_SquadTick)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquadTickOverEveryNeighbourList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquadTickPlainScans)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquadMemory)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
