// Path queries on random geometric networks, ours beside Boost Graph Library's astar_search and a
// textbook binary-heap A* on the same graph and queries, and beside the plain sorted-list search
// at the small sizes; BM_SearchRatio times the three in turn on every query and prints the
// ratios. Reading generated .wpn files of 10^3 to 10^6 waypoints, ours beside the reader it
// replaced and beside the floor (the file's bytes into memory); BM_ReadRatio prints the ratios.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/heap_in_use.h"
#include "network/waypoint_network.h"
#include "tests/network/legacy_reader.h"
#include "tests/network/literal_search.h"
#include "tests/network/network_compare.h"
#include "tests/network/network_generator.h"

namespace {

constexpr int kDegree = 5;

// The time this thread has run, in the kernel too: a ratio taken with it stays true when other
// work shares the core.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadClock>;
    static constexpr bool is_steady = true;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<rep>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};
constexpr int kQueries = 32;

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// One graph per size for the whole process: the million-waypoint one takes seconds to build.
struct Scenario {
    netgen::GeometricNetwork geometry;
    cWaypointNetwork network;
    std::optional<Graph> graph;  // built in place: copying one draws a false warning from Boost
    // The same edges with their costs, in the generator's order, for the textbook search.
    std::vector<std::uint32_t> edgeStart;
    std::vector<std::pair<std::uint32_t, float>> edges;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;
    bool agree = false;         // all three agree on every query; also warms them before timing
    std::size_t samePaths = 0;  // queries where the textbook search took our very route
    double networkBytes = 0.0;  // heap per waypoint: the network with its index
    double searchBytes = 0.0;   // heap per waypoint: the search's numbering, steps and working memory
};

bool Agree(Scenario& s);

Scenario& GetScenario(std::uint32_t size) {
    static std::map<std::uint32_t, std::unique_ptr<Scenario>> scenarios;
    auto& slot = scenarios[size];
    if (!slot) {
        slot = std::make_unique<Scenario>();
        slot->geometry = netgen::MakeGeometric(size, kDegree, 1000 + size);
        const std::size_t empty = HeapInUse();
        netgen::Fill(slot->network, slot->geometry);
        const std::size_t filled = HeapInUse();
        {
            WaypointPath path;  // the first query lays out the search's own numbering and memory
            slot->network.Search(slot->geometry.ids[0], slot->geometry.ids[0], path);
        }
        slot->networkBytes = static_cast<double>(filled - empty) / size;
        slot->searchBytes = static_cast<double>(HeapInUse() - filled) / size;
        slot->graph.emplace(size);
        for (std::uint32_t u = 0; u < size; ++u) {
            slot->edgeStart.push_back(static_cast<std::uint32_t>(slot->edges.size()));
            for (const auto& [v, modifier] : slot->geometry.edges[u]) {
                const float cost =
                    Length(slot->geometry.positions[u] - slot->geometry.positions[v]) * modifier;
                boost::add_edge(u, v, cost, *slot->graph);
                slot->edges.emplace_back(v, cost);
            }
        }
        slot->edgeStart.push_back(static_cast<std::uint32_t>(slot->edges.size()));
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

// The A* of the textbooks, as anyone would write it: a binary heap of (f, vertex) whose stale
// entries are skipped when they come up, g and parent in flat arrays reset for every query.
class TextbookAStar {
public:
    // Route cost, or a negative number when the goal is unreachable; route from goal to start.
    float Query(const Scenario& s, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& route) {
        const std::size_t n = s.geometry.positions.size();
        m_g.assign(n, std::numeric_limits<float>::infinity());
        m_parent.assign(n, from);
        m_closed.assign(n, 0);
        using Item = std::pair<float, std::uint32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
        const Vector3 goal = s.geometry.positions[to];
        m_g[from] = 0.0f;
        open.emplace(Length(s.geometry.positions[from] - goal), from);
        route.clear();
        while (!open.empty()) {
            const std::uint32_t u = open.top().second;
            open.pop();
            if (m_closed[u]) {
                continue;
            }
            m_closed[u] = 1;
            if (u == to) {
                for (std::uint32_t v = to; v != from; v = m_parent[v]) {
                    route.push_back(v);
                }
                route.push_back(from);
                return m_g[to];
            }
            for (std::uint32_t e = s.edgeStart[u]; e < s.edgeStart[u + 1]; ++e) {
                const auto [v, cost] = s.edges[e];
                const float g = m_g[u] + cost;
                if (!m_closed[v] && g < m_g[v]) {
                    m_g[v] = g;
                    m_parent[v] = u;
                    open.emplace(g + Length(s.geometry.positions[v] - goal), v);
                }
            }
        }
        return -1.0f;
    }

private:
    std::vector<float> m_g;
    std::vector<std::uint32_t> m_parent;
    std::vector<std::uint8_t> m_closed;
};

// Our route as generator numbers, goal first like the peers' routes.
std::vector<std::uint32_t> Numbers(const Scenario& s, const WaypointPath& path) {
    std::vector<std::uint32_t> numbers;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const auto at = std::find(s.geometry.ids.begin(), s.geometry.ids.end(), *it);
        numbers.push_back(static_cast<std::uint32_t>(at - s.geometry.ids.begin()));
    }
    return numbers;
}

// All three searches must agree on reachability and (up to rounding) cost before any figure
// counts; with random costs the textbook search's routes are ours exactly unless two routes tie.
bool Agree(Scenario& s) {
    std::vector<Vertex> route;
    std::vector<std::uint32_t> textbookRoute;
    TextbookAStar textbook;
    for (const auto& [from, to] : s.queries) {
        WaypointPath path;
        const bool found = s.network.Search(s.geometry.ids[from], s.geometry.ids[to], path);
        const float bgl = BglQuery(s, from, to, route);
        const float heap = textbook.Query(s, from, to, textbookRoute);
        if (found != (bgl >= 0.0f) || found != (heap >= 0.0f)) {
            return false;
        }
        if (!found) {
            continue;
        }
        const auto ours = static_cast<float>(netgen::RouteCost(s.network, path));
        if (std::abs(ours - bgl) > 1e-3f * (1.0f + bgl) || std::abs(ours - heap) > 1e-3f * (1.0f + heap)) {
            return false;
        }
        s.samePaths += Numbers(s, path) == textbookRoute;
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
    state.counters["network_bytes_per_waypoint"] = s.networkBytes;
    state.counters["search_bytes_per_waypoint"] = s.searchBytes;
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

void BM_SearchHeap(benchmark::State& state) {
    Scenario& s = GetScenario(static_cast<std::uint32_t>(state.range(0)));
    std::size_t q = 0;
    std::vector<std::uint32_t> route;
    TextbookAStar textbook;
    for (auto _ : state) {
        const auto& [from, to] = s.queries[q++ % s.queries.size()];
        benchmark::DoNotOptimize(textbook.Query(s, from, to, route));
    }
}

// The three searches in turn on each query, so that all of them meet the same machine state;
// prints our time over each peer's.
void BM_SearchRatio(benchmark::State& state) {
    Scenario& s = GetScenario(static_cast<std::uint32_t>(state.range(0)));
    if (!s.agree) {
        state.SkipWithError("the searches disagree");
        return;
    }
    using Clock = ThreadClock;
    Clock::duration ours{};
    Clock::duration bgl{};
    Clock::duration heap{};
    std::vector<Vertex> route;
    std::vector<std::uint32_t> textbookRoute;
    TextbookAStar textbook;
    for (auto _ : state) {
        for (const auto& [from, to] : s.queries) {
            auto t0 = Clock::now();
            WaypointPath path;
            benchmark::DoNotOptimize(s.network.Search(s.geometry.ids[from], s.geometry.ids[to], path));
            auto t1 = Clock::now();
            benchmark::DoNotOptimize(BglQuery(s, from, to, route));
            auto t2 = Clock::now();
            benchmark::DoNotOptimize(textbook.Query(s, from, to, textbookRoute));
            auto t3 = Clock::now();
            ours += t1 - t0;
            bgl += t2 - t1;
            heap += t3 - t2;
        }
    }
    state.counters["ours/bgl"] = std::chrono::duration<double>(ours) / bgl;
    state.counters["ours/heap"] = std::chrono::duration<double>(ours) / heap;
    state.counters["same_paths"] = static_cast<double>(s.samePaths) / static_cast<double>(s.queries.size());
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
BENCHMARK(BM_SearchHeap)->Apply([](auto* b) { Sizes(b, 1000000); });
BENCHMARK(BM_SearchRatio)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSortedList)->Apply([](auto* b) { Sizes(b, 10000); });
BENCHMARK(BM_FindPathOurs)->Apply([](auto* b) { Sizes(b, 1000000); });

// A generated .wpn file of `size` waypoints (five edges each, numbers as a program writes them),
// written once per process and removed at exit.
void WriteWpn(std::ostream& out, std::uint32_t size) {
    const auto g = netgen::MakeGeometric(size, kDegree, 7);
    out.imbue(std::locale::classic());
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
}

struct WpnFile {
    std::string path;
    std::uintmax_t bytes = 0;
    ~WpnFile() { std::remove(path.c_str()); }
};

const WpnFile& GetWpnFile(std::uint32_t size) {
    static std::map<std::uint32_t, std::unique_ptr<WpnFile>> files;
    auto& slot = files[size];
    if (!slot) {
        slot = std::make_unique<WpnFile>();
        slot->path = "/tmp/trellwick_bench_" + std::to_string(getpid()) + "_" + std::to_string(size) + ".wpn";
        {
            std::ofstream file(slot->path);
            WriteWpn(file, size);
        }
        slot->bytes = std::filesystem::file_size(slot->path);
    }
    return *slot;
}

bool ReadOurs(const WpnFile& file, cWaypointNetwork& network) {
    std::ifstream in(file.path);
    return network.Read(in);
}

bool ReadFirst(const WpnFile& file, cWaypointNetwork& network) {
    std::ifstream in(file.path);
    return legacy::ReadNetwork(in, network);
}

// The floor: the file's bytes into memory, nothing made of them.
std::size_t ReadBytes(const WpnFile& file, std::vector<char>& buffer) {
    std::ifstream in(file.path, std::ios::binary);
    buffer.resize(file.bytes);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return static_cast<std::size_t>(in.gcount());
}

void BM_ReadWpn(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const WpnFile& file = GetWpnFile(size);
    std::size_t heap = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        cWaypointNetwork network;
        if (!ReadOurs(file, network) || network.size() != size) {
            state.SkipWithError("generated file did not read completely");
            break;
        }
        heap = HeapInUse() - before;
        benchmark::DoNotOptimize(network);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
    state.counters["file_bytes_per_waypoint"] = static_cast<double>(file.bytes) / size;
    state.counters["heap_bytes_per_waypoint"] = static_cast<double>(heap) / size;
}

void BM_ReadWpnFirstReader(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const WpnFile& file = GetWpnFile(size);
    for (auto _ : state) {
        cWaypointNetwork network;
        benchmark::DoNotOptimize(ReadFirst(file, network));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
}

void BM_ReadWpnBytes(benchmark::State& state) {
    const WpnFile& file = GetWpnFile(static_cast<std::uint32_t>(state.range(0)));
    std::vector<char> buffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadBytes(file, buffer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
}

// How long one read takes, without taking the network down again.
ThreadClock::duration Timed(bool (*read)(const WpnFile&, cWaypointNetwork&), const WpnFile& file) {
    cWaypointNetwork network;
    const auto start = ThreadClock::now();
    benchmark::DoNotOptimize(read(file, network));
    return ThreadClock::now() - start;
}

// Ours, the first reader and the floor in turn on the same file, after checking that the two
// readers build the very same network; prints how many times faster ours is than the first
// reader, and how far it stands above the floor.
void BM_ReadRatio(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const WpnFile& file = GetWpnFile(size);
    {
        cWaypointNetwork ours;
        cWaypointNetwork first;
        if (!ReadOurs(file, ours) || !ReadFirst(file, first) || !netcmp::Difference(ours, first).empty()) {
            state.SkipWithError("the readers disagree");
            return;
        }
    }
    using Clock = ThreadClock;
    Clock::duration ours{};
    Clock::duration first{};
    Clock::duration bytes{};
    std::vector<char> buffer;
    for (auto _ : state) {
        ours += Timed(ReadOurs, file);
        first += Timed(ReadFirst, file);
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ReadBytes(file, buffer));
        bytes += Clock::now() - t0;
    }
    state.counters["first/ours"] = std::chrono::duration<double>(first) / ours;
    state.counters["ours/bytes"] = std::chrono::duration<double>(ours) / bytes;
}

BENCHMARK(BM_ReadWpn)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWpnFirstReader)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWpnBytes)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRatio)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
