// Drawing large laid-out graphs: the graph drawer onto a QImage through the QPainter surface, and onto a
// surface that does nothing, which shows what the drawer itself costs.
//
// The layouts come from Graphviz's own dot (10^3 and 10^4 nodes, each with a text label, and as many edges).
// A layout of 10^4 nodes takes dot some 20 s, so each is made once and kept beside the benchmark program.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/null_surface.h"
#include "plx/qt/painter_surface.h"

namespace {

std::filesystem::path CacheDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::temp_directory_path() : exe.parent_path();
}

// A tree-like digraph: node i hangs below one of the 30 nodes before it, and every 50th node is red.
std::string MakeDot(int nodes) {
    std::ostringstream dot;
    dot << "digraph G {\n";
    for (int i = 0; i < nodes; ++i) {
        dot << "n" << i << " [label=\"S" << i << "\"" << (i % 50 == 0 ? ", color=red" : "") << "];\n";
    }
    unsigned seed = 1;
    for (int i = 1; i < nodes; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int span = i < 30 ? i : 30;
        dot << "n" << i - 1 - static_cast<int>((seed >> 16) % static_cast<unsigned>(span)) << " -> n" << i
            << ";\n";
    }
    dot << "}\n";
    return dot.str();
}

// The laid-out text, made by dot on first use.
const std::string& Layout(int nodes) {
    static std::map<int, std::string> layouts;
    auto& text = layouts[nodes];
    if (!text.empty()) {
        return text;
    }
    const auto dir = CacheDir();
    const auto xdot = dir / ("plx_draw_bench_" + std::to_string(nodes) + ".xdot");
    if (!std::filesystem::exists(xdot)) {
        const auto dot = dir / ("plx_draw_bench_" + std::to_string(nodes) + ".dot");
        std::ofstream(dot) << MakeDot(nodes);
        // Cheaper crossing minimisation and ranking keep the large layout at seconds rather than minutes.
        const std::string command = "dot -Gmclimit=0.1 -Gnslimit=1 -Gnslimit1=1 -Txdot '" + dot.string() +
                                    "' > '" + xdot.string() + ".part' && mv '" + xdot.string() + ".part' '" +
                                    xdot.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "dot failed: %s\n", command.c_str());
            std::exit(1);
        }
    }
    std::ifstream in(xdot);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return text;
}

std::unique_ptr<plx::DrawGraph> ReadLayout(int nodes) {
    auto graph = std::make_unique<plx::DrawGraph>();
    std::istringstream in(Layout(nodes));
    if (!graph->Read(in)) {
        std::fprintf(stderr, "the layout of %d nodes did not read\n", nodes);
        std::exit(1);
    }
    return graph;
}

std::int64_t CommandCount(plx::DrawGraph& graph) {
    std::vector<plx::DrawInfo*> infos;
    return graph.CollectDrawInfos(infos);
}

void EnsureGui() {
    if (QGuiApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "plx_draw_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

void DrawOnImage(benchmark::State& state, bool firstDraw) {
    EnsureGui();
    const int nodes = static_cast<int>(state.range(0));
    auto graph = ReadLayout(nodes);
    const int zoom = static_cast<int>(state.range(1));
    plx::GraphDrawer sizer;
    sizer.m_scale = zoom;
    const plx::Extent size = sizer.GetSize(*graph);
    QImage image(size.cx, size.cy, QImage::Format_RGB32);
    for (auto _ : state) {
        if (firstDraw) {
            // A freshly read graph: every text is measured on its first draw.
            state.PauseTiming();
            graph = ReadLayout(nodes);
            state.ResumeTiming();
        }
        image.fill(Qt::white);
        QPainter painter(&image);
        plx::PainterSurface surface(painter);
        plx::GraphDrawer drawer;
        drawer.m_scale = zoom;
        drawer.Draw(surface, *graph);
    }
    state.counters["zoom"] = zoom;
    state.counters["megapixels"] = static_cast<double>(size.cx) * size.cy / 1e6;
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(CommandCount(*graph)),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DrawQImage(benchmark::State& state) {
    DrawOnImage(state, false);
}
void BM_FirstDrawQImage(benchmark::State& state) {
    DrawOnImage(state, true);
}

void BM_DrawNullSurface(benchmark::State& state) {
    auto graph = ReadLayout(static_cast<int>(state.range(0)));
    plx::NullSurface surface;
    for (auto _ : state) {
        plx::GraphDrawer drawer;
        drawer.Draw(surface, *graph);
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(CommandCount(*graph)),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// The program's own kind of diagram: the laid-out squad machine of the tests (three states, four
// transitions).
void BM_DrawSquadMachine(benchmark::State& state) {
    EnsureGui();
    plx::DrawGraph graph;
    std::ifstream in(std::string(TRELLWICK_DATA_DIR) + "/../tests/data/plx/draw/squad_machine.xdot");
    if (!graph.Read(in)) {
        state.SkipWithError("the squad machine layout did not read");
        return;
    }
    plx::GraphDrawer sizer;
    const plx::Extent size = sizer.GetSize(graph);
    QImage image(size.cx, size.cy, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        plx::PainterSurface surface(painter);
        plx::GraphDrawer drawer;
        drawer.Draw(surface, graph);
    }
}
BENCHMARK(BM_DrawSquadMachine)->Unit(benchmark::kMicrosecond);

// Arguments: nodes, zoom in percent. The 10^3 diagram is drawn whole at 100 % (23 megapixels, as the diagram
// view would) and at 25 %; the 10^4 one at 6 %, which keeps its bitmap near 2 megapixels while the drawer
// still issues every command.
BENCHMARK(BM_DrawQImage)
    ->Args({1000, 100})
    ->Args({1000, 25})
    ->Args({10000, 6})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstDrawQImage)
    ->Args({1000, 100})
    ->Args({1000, 25})
    ->Args({10000, 6})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_DrawNullSurface)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
