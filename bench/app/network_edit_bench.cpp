// One gesture of the network editor on a network of 10^4 waypoints: the draft changed, written as .wpn text,
// read by the world as File / Open reads a file (with its journal entry), and the squad's routes planned
// again. Alternate iterations move one waypoint there and back, so the network stays the same size.
#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/network_edit_mode.h"
#include "network/waypoint_network.h"
#include "network/wpn_writer.h"
#include "tests/network/network_generator.h"

namespace {

// A generated network of `count` waypoints with points of interest on some of them, as a .wpn file.
std::string WriteNetworkFile(const QTemporaryDir& folder, std::uint32_t count) {
    cWaypointNetwork network;
    const netgen::GeometricNetwork g = netgen::MakeGeometric(count, 3, 5);
    netgen::Fill(network, g);
    std::mt19937_64 rng(9);
    std::vector<wpn::PointRecord> points;
    for (std::uint32_t i = 0; i < 20; ++i) {
        points.push_back({netgen::RandomId(rng), g.positions[(i * 7919u) % count], 2.0f});
    }
    std::string text;
    std::string error;
    if (!wpn::WriteNetworkText(network, points, text, error)) {
        return {};
    }
    const std::string path = folder.filePath("big.wpn").toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_EditNetwork10k(benchmark::State& state) {
    QTemporaryDir folder;
    const std::string file = folder.isValid() ? WriteNetworkFile(folder, 10000) : std::string();
    CommandLineOptions options;
    options.headless = true;
    options.seed = 1;
    options.networkFile = file;
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    if (file.empty() || run.Start() != kExitOk) {
        state.SkipWithError("the run did not start");
        return;
    }
    CNetworkEditMode& edit = *run.GetApp().GetMainFrame()->GetNetworkEditMode();
    const auto first = run.GetApp().GetDocument()->GetNetwork()->begin();
    const UniqueId id = first->first;
    const Vector3 home = first->second->m_position;
    bool away = false;
    for (auto _ : state) {
        away = !away;
        if (!edit.MoveWaypoint(id, away ? Vector3{home.x + 0.5f, home.y, home.z} : home)) {
            state.SkipWithError("the edit changed nothing");
            break;
        }
    }
}
BENCHMARK(BM_EditNetwork10k)->Unit(benchmark::kMillisecond);

}  // namespace
