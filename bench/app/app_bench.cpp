// Paint of the network view and rebuild of the state machine diagram, with the real data files, the real
// interpreter and real Graphviz layout, on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "app/layout/dot_lib.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"
#include "bench/app/grid_network.h"
#include "fsm/squad_state_machine.h"
#include "layout/layout_service.h"
#include "script/script_engine.h"
#include "sim/squad_entity.h"

namespace {

const std::string kData = TRELLWICK_DATA_DIR;

CTrellwickDoc::ScenarioFiles DemoFiles() {
    return {kData + "/demo.wpn", kData + "/SquadLeader.stm", kData + "/SquadMember.stm"};
}

class QuietReporter : public CUserReporter {
public:
    void ReportWarning(const std::string&, const std::string&) override {}
};

// A chain of n states, each counting up and moving on to the next at a threshold, the last back to the first.
std::string ChainMachine(int n) {
    std::ostringstream out;
    out << "<states>\n";
    for (int i = 0; i < n; ++i)
        out << "State" << i << '\n';
    out << "</states>\n";
    for (int i = 0; i < n; ++i) {
        out << "<state>\nState" << i << " 0\n<iterate_action>\nAdd 1\n<trans>\n>= State" << (i + 1) % n << ' '
            << (i % 5 + 1) << "\n";
        if (i % 3 == 0)
            out << "<trans>\n< State" << (i + 7) % n << " -1\n";
        out << "<exit_action>\nMultiply 0\n</state>\n";
    }
    return out.str();
}

struct Scene {
    explicit Scene(const std::string& network = {}) {
        doc.SetReporter(&reporter);
        doc.SetScenarioFiles(DemoFiles());
        doc.NewDocument();
        if (!network.empty()) {
            doc.OpenDocument(network);
        }
        // Shown (offscreen), so that the pane has its size when the view sizes its drawing area.
        view.resize(1920, 1080);
        view.show();
        QApplication::processEvents();
        doc.AddView(&view);
        doc.AddView(&diagram);
        // Every rebuild with its layout, as a headless run has it.
        diagram.SetWaitForLayouts(true);
        view.OnInitialUpdate();
        diagram.OnInitialUpdate();
        for (int i = 0; i < 3 && view.GetClientSize() != QSize(1920, 1080); ++i) {
            view.resize(view.size() + QSize(1920, 1080) - view.GetClientSize());
            QApplication::processEvents();
        }
    }
    QuietReporter reporter;
    CTrellwickDoc doc;
    CWaypointNetworkView view;
    CSquadMemberStateMachineView diagram;
};

// state.range(0) == 1: the steady state of a tick, the pane where it was; 0: the pane jumps by 600 pixels
// before every paint, further than the view's kept drawing of the network reaches, so that is drawn anew.
void PaintClient(benchmark::State& state, Scene& scene) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    const bool still = state.range(0) != 0;
    int frame = 0;
    for (auto _ : state) {
        if (!still) {
            scene.view.ScrollToPosition(QPoint(600 * (frame % 2), 600 * (frame % 2)));
            ++frame;
        }
        QPainter painter(&image);
        scene.view.PaintClient(painter, image.rect());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["waypoints"] = static_cast<double>(scene.doc.GetNetwork()->size());
    state.counters["client_w"] = scene.view.GetClientSize().width();
    state.counters["client_h"] = scene.view.GetClientSize().height();
}

void BM_PaintNetworkDemo(benchmark::State& state) {
    Scene scene;
    PaintClient(state, scene);
}
BENCHMARK(BM_PaintNetworkDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaintNetworkGrid10k(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("grid.wpn").toStdString();
    std::ofstream(path) << GridNetwork(100);
    Scene scene(path);
    PaintClient(state, scene);
}
BENCHMARK(BM_PaintNetworkGrid10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The 10^4-waypoint grid at each zoom level from 1/64 to 64 (state.range(0) is the level: zoom 2^level), the
// whole scene fitted first and then zoomed about the middle. state.range(1) == 1: a pan of 16 pixels per
// paint, back and forth, as dragging at 60 frames a second goes; 0: the zoom changes before every paint (to
// the level and back from its neighbour), so the kept drawing of the network is always drawn anew.
void BM_PaintNetworkGrid10kZoom(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("grid.wpn").toStdString();
    std::ofstream(path) << GridNetwork(100);
    Scene scene(path);
    scene.view.SetFollow(false);
    const double zoom = std::pow(2.0, static_cast<double>(state.range(0)));
    const bool pan = state.range(1) != 0;
    scene.view.FitNetwork();
    scene.view.SetZoom(zoom);
    const QPoint start = scene.view.GetScrollPosition();
    QImage image(1920, 1080, QImage::Format_RGB32);
    int frame = 0;
    for (auto _ : state) {
        if (pan) {
            const int step = frame % 32 < 16 ? frame % 16 : 16 - frame % 16;
            scene.view.ScrollToPosition(start + QPoint(16 * step, 9 * step));
        } else {
            scene.view.SetZoom(frame % 2 == 0 ? zoom : zoom * 1.5);
            scene.view.SetZoom(zoom);
        }
        ++frame;
        QPainter painter(&image);
        scene.view.PaintClient(painter, image.rect());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = zoom;
}
BENCHMARK(BM_PaintNetworkGrid10kZoom)
    ->ArgsProduct({benchmark::CreateDenseRange(-6, 6, 1), {0, 1}})
    ->ArgNames({"level", "pan"})
    ->Unit(benchmark::kMillisecond);

// The whole scroll area at once (at least four times the pane), for comparison with the pane-sized paint.
void BM_PaintNetworkDemoWholeArea(benchmark::State& state) {
    Scene scene;
    QImage image(scene.view.GetTotalSize(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        scene.view.OnDraw(painter);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["pixels"] = image.width() * image.height();
}
BENCHMARK(BM_PaintNetworkDemoWholeArea)->Unit(benchmark::kMillisecond);

// state.range(0) == 0: every rebuild lays the text out anew; 1: the view's kept layout serves it.
void Rebuild(benchmark::State& state, Scene& scene) {
    const bool keepLayouts = state.range(0) != 0;
    if (keepLayouts) {
        scene.diagram.OnUpdate(nullptr, hints::kWatchedEntityChanged, nullptr);
    }
    for (auto _ : state) {
        if (!keepLayouts) {
            scene.diagram.ClearLayoutCache();
        }
        scene.diagram.OnUpdate(nullptr, hints::kWatchedEntityChanged, nullptr);
        const QImage picture = scene.diagram.RenderDiagram();
        benchmark::DoNotOptimize(picture.constBits());
    }
    if (!scene.diagram.GetLayoutError().empty()) {
        state.SkipWithError(scene.diagram.GetLayoutError().c_str());
    }
    state.counters["px"] = scene.diagram.GetTotalSize().width() * scene.diagram.GetTotalSize().height();
}

void BM_DiagramRebuildMember(benchmark::State& state) {
    Scene scene;
    Rebuild(state, scene);
}
BENCHMARK(BM_DiagramRebuildMember)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DiagramRebuildLeader(benchmark::State& state) {
    Scene scene;
    scene.doc.SetWatchedEntity(scene.doc.GetLeader());
    Rebuild(state, scene);
}
BENCHMARK(BM_DiagramRebuildLeader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DiagramRebuild100States(benchmark::State& state) {
    Scene scene;
    cSquadEntity* member = scene.doc.GetWatchedEntity();
    cSquadStateMachine machine(member);
    std::istringstream in(ChainMachine(100));
    if (!machine.Load(in)) {
        state.SkipWithError("the generated machine did not load");
        return;
    }
    machine.Start();
    cSquadStateMachine* own = member->m_stateMachine;
    member->m_stateMachine = &machine;
    Rebuild(state, scene);
    member->m_stateMachine = own;
}
BENCHMARK(BM_DiagramRebuild100States)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The layout alone, to see where a rebuild's time goes.
void Layout(benchmark::State& state, const cStateMachine& machine) {
    std::string text;
    machine.WriteDot(text);
    for (auto _ : state) {
        CDotLib::GetSharedService().ClearCache();  // the layout itself, not the kept one
        CDotLib dotLib;
        benchmark::DoNotOptimize(dotLib.Execute(text));
    }
}

void BM_LayoutMember(benchmark::State& state) {
    Scene scene;
    Layout(state, *scene.doc.GetWatchedEntity()->m_stateMachine);
}
BENCHMARK(BM_LayoutMember)->Unit(benchmark::kMillisecond);

void BM_Layout100States(benchmark::State& state) {
    Scene scene;
    cSquadStateMachine machine(scene.doc.GetWatchedEntity());
    std::istringstream in(ChainMachine(100));
    machine.Load(in);
    machine.Start();
    Layout(state, machine);
}
BENCHMARK(BM_Layout100States)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless a platform is asked for (the zoom keys can be measured on an X server too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    GetScriptEngine().Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GetScriptEngine().Shutdown();
    return 0;
}
