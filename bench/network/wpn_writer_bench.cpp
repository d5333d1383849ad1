// Writing a network of 10^4 waypoints (about three edges each) with its points of interest as .wpn text:
// what a Save of the network editor costs, and what each of its edits costs to hand the world the edited
// network. The read of the same text stands beside it for scale.

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "network/waypoint_network.h"
#include "network/wpn_writer.h"
#include "tests/network/network_generator.h"

namespace {

struct Scene {
    cWaypointNetwork network;
    std::vector<wpn::PointRecord> points;
};

const Scene& TenThousand() {
    static Scene scene;
    if (scene.network.empty()) {
        const netgen::GeometricNetwork g = netgen::MakeGeometric(10000, 3, 7);
        netgen::Fill(scene.network, g);
        std::mt19937_64 rng(11);
        for (std::size_t i = 0; i < 200; ++i) {
            scene.points.push_back({netgen::RandomId(rng), g.positions[i * 50], 2.0f});
        }
    }
    return scene;
}

void BM_WriteNetwork10k(benchmark::State& state) {
    const Scene& scene = TenThousand();
    std::string text;
    std::string error;
    for (auto _ : state) {
        if (!wpn::WriteNetworkText(scene.network, scene.points, text, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadNetwork10k(benchmark::State& state) {
    std::string text;
    std::string error;
    wpn::WriteNetworkText(TenThousand().network, TenThousand().points, text, error);
    for (auto _ : state) {
        cWaypointNetwork network;
        std::istringstream in(text);
        benchmark::DoNotOptimize(network.Read(in));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_WriteNetwork10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNetwork10k)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
