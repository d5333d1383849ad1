// Path queries on random geometric networks, ours beside Boost Graph Library's astar_search on
// the same graph and queries, and beside the plain sorted-list search at the small sizes; and
// reading a generated .wpn file of 10^5 waypoints.

#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "network/waypoint_network.h"
#include "tests/network/literal_search.h"
#include "tests/network/network_generator.h"

namespace {

constexpr int kDegree = 5;
constexpr int kQueries = 32;

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// One graph per size for the whole process: the million-waypoint one takes seconds to build.
struct Scenario {
    netgen::GeometricNetwork geometry;
    cWaypointNetwork network;
    std::optional<Graph> graph;  // built in place: copying one draws a false warning from Boost
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;
    bool agree = false;  // ours and BGL agree on every query; also warms both before timing
};

bool Agree(const Scenario& s);

Scenario& GetScenario(std::uint32_t size) {
    static std::map<std::uint32_t, std::unique_ptr<Scenario>> scenarios;
    auto& slot = scenarios[size];
    if (!slot) {
        slot = std::make_unique<Scenario>();
        slot->geometry = netgen::MakeGeometric(size, kDegree, 1000 + size);
        netgen::Fill(slot->network, slot->geometry);
        slot->graph.emplace(size);
        for (std::uint32_t u = 0; u < size; ++u) {
            for (const auto& [v, modifier] : slot->geometry.edges[u]) {
                const float cost =
                    Length(slot->geometry.positions[u] - slot->geometry.positions[v]) * modifier;
                boost::add_edge(u, v, cost, *slot->graph);
            }
        }
        std::mt19937_64 rng(size);
        std::uniform_int_distribution<std::uint32_t> pick(0, size - 1);
        for (int i = 0; i < kQueries; ++i) {
            slot->queries.emplace_back(pick(rng), pick(rng));
        }
        slot->agree = Agree(*slot);
    }
    return *slot;
}

struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(Vertex goal) : m_goal(goal) {}
    void examine_vertex(Vertex u, const Graph&) const {
        if (u == m_goal) {
            throw FoundGoal{};
        }
    }

private:
    Vertex m_goal;
};

class Distance : public boost::astar_heuristic<Graph, float> {
public:
    Distance(const std::vector<Vector3>& positions, Vertex goal) : m_positions(&positions), m_goal(goal) {}
    float operator()(Vertex v) const { return Length((*m_positions)[v] - (*m_positions)[m_goal]); }

private:
    const std::vector<Vector3>* m_positions;
    Vertex m_goal;
};

// Route cost of a BGL search, or a negative number when the goal is unreachable.
float BglQuery(const Scenario& s, Vertex from, Vertex to, std::vector<Vertex>& route) {
    const std::size_t n = boost::num_vertices(*s.graph);
    std::vector<Vertex> predecessor(n);
    std::vector<float> distance(n);
    const auto index = boost::get(boost::vertex_index, *s.graph);
    route.clear();
    try {
        boost::astar_search(
            *s.graph, from, Distance(s.geometry.positions, to),
            boost::predecessor_map(boost::make_iterator_property_map(predecessor.begin(), index))
                .distance_map(boost::make_iterator_property_map(distance.begin(), index))
                .visitor(GoalVisitor(to)));
    } catch (const FoundGoal&) {
        for (Vertex v = to;; v = predecessor[v]) {
            route.push_back(v);
            if (v == from) {
                break;
            }
        }
        return distance[to];
    }
    return -1.0f;
}

// Both searches must agree on reachability and (up to rounding) cost before any figure counts.
bool Agree(const Scenario& s) {
    std::vector<Vertex> route;
    for (const auto& [from, to] : s.queries) {
        WaypointPath path;
        const bool found = s.network.Search(s.geometry.ids[from], s.geometry.ids[to], path);
        const float bgl = BglQuery(s, from, to, route);
        if (found != (bgl >= 0.0f)) {
            return false;
        }
        if (found && std::abs(netgen::RouteCost(s.network, path) - bgl) > 1e-3f * (1.0f + bgl)) {
            return false;
        }
    }
    return true;
}

void BM_SearchOurs(benchmark::State& state) {
    Scenario& s = GetScenario(static_cast<std::uint32_t>(state.range(0)));
    if (!s.agree) {
        state.SkipWithError("our search and BGL disagree");
        return;
    }
    std::size_t q = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto& [from, to] = s.queries[q++ % s.queries.size()];
        WaypointPath path;
        found += s.network.Search(s.geometry.ids[from], s.geometry.ids[to], path);
        benchmark::DoNotOptimize(path);
    }
    state.counters["found"] = static_cast<double>(found);
}

// The query the squad makes: two nearest-waypoint scans, then the search.
void BM_FindPathOurs(benchmark::State& state) {
    Scenario& s = GetScenario(static_cast<std::uint32_t>(state.range(0)));
    const cWaypointVisibilityFunctor functor;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& [from, to] = s.queries[q++ % s.queries.size()];
        const Vector3 offset{0.1f, -0.1f, 0.0f};
        WaypointPath path;
        benchmark::DoNotOptimize(s.network.FindPath(s.geometry.positions[from] + offset,
                                                    s.geometry.positions[to] + offset, functor, path));
    }
}

void BM_SearchBgl(benchmark::State& state) {
    Scenario& s = GetScenario(static_cast<std::uint32_t>(state.range(0)));
    std::size_t q = 0;
    std::vector<Vertex> route;
    for (auto _ : state) {
        const auto& [from, to] = s.queries[q++ % s.queries.size()];
        benchmark::DoNotOptimize(BglQuery(s, from, to, route));
    }
}

void BM_SearchSortedList(benchmark::State& state) {
    Scenario& s = GetScenario(static_cast<std::uint32_t>(state.range(0)));
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& [from, to] = s.queries[q++ % s.queries.size()];
        WaypointPath path;
        benchmark::DoNotOptimize(literal::Search(s.network, s.geometry.ids[from], s.geometry.ids[to], path));
    }
}

// Every query of the list once, in the same order, for each of the three.
void Sizes(benchmark::internal::Benchmark* b, int largest) {
    for (int size = 1000; size <= largest; size *= 10) {
        b->Arg(size);
    }
    b->Iterations(kQueries)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_SearchOurs)->Apply([](auto* b) { Sizes(b, 1000000); });
BENCHMARK(BM_SearchBgl)->Apply([](auto* b) { Sizes(b, 1000000); });
BENCHMARK(BM_SearchSortedList)->Apply([](auto* b) { Sizes(b, 10000); });
BENCHMARK(BM_FindPathOurs)->Apply([](auto* b) { Sizes(b, 1000000); });

std::string WpnText(std::uint32_t size) {
    const auto g = netgen::MakeGeometric(size, kDegree, 7);
    std::ostringstream out;
    out << "<waypointnetwork>\n<waypoints>\n" << size << "\n";
    char hex[16];
    for (std::uint32_t i = 0; i < size; ++i) {
        const Vector3& p = g.positions[i];
        out << "<waypoint>\n\t<id> " << g.ids[i].ToString() << " </id>\n\t<position> " << p.x << ' ' << p.y
            << ' ' << p.z
            << " </position>\n\t<orientation> 0 0 0.7071068 0.7071068 </orientation>\n\t<radius> 0.5 "
            << "</radius>\n\t<edges> " << g.edges[i].size() << "\n";
        for (const auto& [to, modifier] : g.edges[i]) {
            out << "\t\t<networkedge> <destination> " << g.ids[to].ToString()
                << " </destination> <costmodifier> " << modifier
                << " </costmodifier> <open> 1 </open> </networkedge>\n";
        }
        std::snprintf(hex, sizeof hex, "%02X%02X%02X00", i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF);
        out << "\t</edges>\n\t<blinddata> 4 <data> " << hex << " </data> </blinddata>\n</waypoint>\n";
    }
    out << "</waypoints>\n</waypointnetwork>\n<pointsofinterest>\n0\n</pointsofinterest>\n";
    return out.str();
}

void BM_ReadWpn(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::string path = "/tmp/trellwick_bench_" + std::to_string(size) + ".wpn";
    {
        std::ofstream file(path);
        file << WpnText(size);
    }
    for (auto _ : state) {
        std::ifstream in(path);
        cWaypointNetwork network;
        if (!network.Read(in) || network.size() != size) {
            state.SkipWithError("generated file did not read completely");
            break;
        }
        benchmark::DoNotOptimize(network);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadWpn)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
