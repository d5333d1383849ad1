// A change of current state in a laid-out state machine: recolour the two states concerned and repaint the
// diagram into a 1080p view, against reading the laid-out text of the new state again and repainting (what a
// new layout per state costs past the layout itself). The machine has 200 states in a ring, every tenth with
// a transition across, in the diagram text of a squad machine (Courier 8, minimum edge length 2); libgvc lays
// it out once per process, with no state current and with state 1 current.

#include <benchmark/benchmark.h>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"

namespace {

constexpr int kStates = 200;
constexpr plx::Color kRed = plx::MakeColor(255, 0, 0);
constexpr plx::Color kBlack = plx::MakeColor(0, 0, 0);

std::string StateName(int i) {
    return "State" + std::to_string(i);
}

// The diagram text, with the given state current (-1: none).
std::string MachineText(int current) {
    std::ostringstream dot;
    dot << "digraph StateMachine { \n";
    for (int i = 0; i < kStates; ++i) {
        dot << '\t' << StateName(i) << "[label = \"" << StateName(i) << "\"][fontsize=8][fontname=Courier]"
            << (i == current ? "[color=red]" : "") << ";\n";
    }
    for (int i = 0; i < kStates; ++i) {
        dot << '\t' << StateName(i) << "->" << StateName((i + 1) % kStates)
            << "[label = \"> 5.000\"][minlen=2][fontname=Courier][fontsize=8]\n;";
        if (i % 10 == 0) {
            dot << '\t' << StateName(i) << "->" << StateName((i + kStates / 2) % kStates)
                << "[label = \"jump\"][minlen=2][fontname=Courier][fontsize=8]\n;";
        }
    }
    dot << "}\n";  // Graphviz reads no semicolon after the graph, which the program's layout drops
    return dot.str();
}

std::string LayOut(const std::string& text) {
    // One context for the process: Graphviz 2.43's text layout reads freed memory after a context has gone.
    static GVC_t* const context = gvContext();
    Agraph_t* graph = agmemread(text.c_str());
    std::string result;
    if (graph != nullptr && gvLayout(context, graph, "dot") == 0) {
        char* data = nullptr;
        unsigned length = 0;
        if (gvRenderData(context, graph, "xdot", &data, &length) == 0 && data != nullptr) {
            result.assign(data, length);
        }
        gvFreeRenderData(data);
        gvFreeLayout(context, graph);
    }
    if (graph != nullptr) {
        agclose(graph);
    }
    if (result.empty()) {
        std::fprintf(stderr, "the %d-state machine did not lay out\n", kStates);
        std::exit(1);
    }
    return result;
}

const std::string& Layout(int current) {
    static const std::string none = LayOut(MachineText(-1));
    static const std::string first = LayOut(MachineText(1));
    return current < 0 ? none : first;
}

void Read(plx::DrawGraph& graph, const std::string& text) {
    std::istringstream in(text);
    if (!graph.Read(in)) {
        std::fprintf(stderr, "the laid-out machine did not read\n");
        std::exit(1);
    }
}

void EnsureGui() {
    if (QGuiApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "plx_recolor_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

// The diagram view's paint: a 1920 x 1080 view scrolled so that the given state is in sight, white under the
// diagram, the whole diagram drawn (the painter clips what lies outside the view).
class View {
public:
    View() : m_image(1920, 1080, QImage::Format_RGB32) {}

    void Paint(plx::DrawGraph& graph, const std::string& state) {
        plx::GraphDrawer drawer;
        const plx::Extent size = drawer.GetSize(graph);
        QPoint scroll(0, 0);
        for (plx::Node* node : graph.GetNodes()) {
            if (node->GetAttributes().Get("_plx_id") == state) {
                const auto& info = dynamic_cast<plx::DrawNode&>(*node).GetDrawInfo(0);
                const plx::Point p = drawer.ToDevice(info.m_bounds.left, info.m_bounds.bottom);
                scroll = QPoint(std::clamp(p.x - 960, 0, std::max(0, size.cx - 1920)),
                                std::clamp(p.y - 540, 0, std::max(0, size.cy - 1080)));
            }
        }
        m_image.fill(Qt::lightGray);
        QPainter painter(&m_image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-scroll);
        painter.fillRect(QRect(0, 0, size.cx, size.cy), Qt::white);
        plx::PainterSurface surface(painter);
        drawer.Draw(surface, graph);
    }
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
};

// Recolouring the no-state layout for state 1 must draw what the layout with state 1 current draws.
bool RecolourAgreesWithRelayout() {
    static const bool agrees = [] {
        plx::DrawGraph recoloured, laidOut;
        Read(recoloured, Layout(-1));
        Read(laidOut, Layout(1));
        recoloured.RecolorNode(StateName(1), {kRed, kRed, std::nullopt});
        View a, b;
        a.Paint(recoloured, StateName(1));
        b.Paint(laidOut, StateName(1));
        return a.Image() == b.Image();
    }();
    return agrees;
}

// One change of state: the old current state back to black, the new one red, and the repaint.
void BM_RecolourAndRepaint(benchmark::State& state) {
    EnsureGui();
    if (!RecolourAgreesWithRelayout()) {
        state.SkipWithError("the recoloured diagram differs from the laid-out one");
        return;
    }
    plx::DrawGraph graph;
    Read(graph, Layout(-1));
    View view;
    view.Paint(graph, StateName(0));  // texts are measured on the first paint, as in the view
    int current = 0;
    for (auto _ : state) {
        const int next = (current + 1) % kStates;
        graph.RecolorNode(StateName(current), {kBlack, kBlack, std::nullopt});
        graph.RecolorNode(StateName(next), {kRed, kRed, std::nullopt});
        view.Paint(graph, StateName(next));
        current = next;
    }
}

// The repaint alone, the floor of a change of state.
void BM_Repaint(benchmark::State& state) {
    EnsureGui();
    plx::DrawGraph graph;
    Read(graph, Layout(-1));
    View view;
    view.Paint(graph, StateName(0));
    for (auto _ : state) {
        view.Paint(graph, StateName(1));
    }
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(graph);
    state.counters["diagram_width"] = size.cx;
    state.counters["diagram_height"] = size.cy;
}

// The recolouring alone.
void BM_Recolour(benchmark::State& state) {
    plx::DrawGraph graph;
    Read(graph, Layout(-1));
    int current = 0;
    for (auto _ : state) {
        const int next = (current + 1) % kStates;
        graph.RecolorNode(StateName(current), {kBlack, kBlack, std::nullopt});
        graph.RecolorNode(StateName(next), {kRed, kRed, std::nullopt});
        current = next;
    }
}

// What a change cost with a layout per state, past the layout: reading the laid-out text again and painting
// it (its texts measured afresh).
void BM_ReadAgainAndRepaint(benchmark::State& state) {
    EnsureGui();
    plx::DrawGraph graph;
    View view;
    for (auto _ : state) {
        Read(graph, Layout(1));
        view.Paint(graph, StateName(1));
    }
}

BENCHMARK(BM_RecolourAndRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recolour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAgainAndRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
