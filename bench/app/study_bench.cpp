// The study commands on the demonstration: a reload of the squad's state machines (four machines, their
// scripts run again in the interpreter, the tree and the diagram rebuilt), and pictures of the diagram and of
// the network view's whole drawing area as PNG and SVG files.
#include <benchmark/benchmark.h>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include "app/document/state_machine_reload.h"
#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/picture_export.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"

namespace {

// The demonstration a while into its run, with the window and its panes at their headless size.
class Demonstration {
public:
    Demonstration() : m_run(Options(), /*manageScriptEngine=*/false) {
        m_started = m_run.Start() == kExitOk;
        for (int i = 0; m_started && i < 100; ++i) {
            m_started = m_run.Step(false);
        }
        if (m_started) {
            Doc().SetWatchedEntity(Doc().GetWatchedEntity());  // the diagram
        }
    }
    bool Started() const { return m_started; }
    CTrellwickDoc& Doc() const { return *m_run.GetApp().GetDocument(); }
    CMainFrame& Frame() const { return *m_run.GetApp().GetMainFrame(); }

private:
    static CommandLineOptions Options() {
        CommandLineOptions options;
        options.headless = true;
        options.seed = 1;
        return options;
    }
    CHeadlessRun m_run;
    bool m_started = false;
};

void BM_ReloadStateMachines(benchmark::State& state) {
    Demonstration demo;
    if (!demo.Started()) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    for (auto _ : state) {
        const StateMachineReloadReport report = ReloadStateMachines(demo.Doc());
        if (!report.Succeeded()) {
            state.SkipWithError("a state-machine file failed to load");
            break;
        }
    }
}
BENCHMARK(BM_ReloadStateMachines)->Unit(benchmark::kMillisecond);

void Export(benchmark::State& state, bool diagram) {
    Demonstration demo;
    QTemporaryDir folder;
    if (!demo.Started() || !folder.isValid()) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    const QString path = folder.filePath(state.range(0) == 0 ? "picture.png" : "picture.svg");
    std::string error;
    for (auto _ : state) {
        const bool written = diagram ? ExportDiagram(*demo.Frame().GetDiagramView(), path, error)
                                     : ExportWorld(*demo.Frame().GetNetworkView(), path, error);
        if (!written) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["file_kB"] = static_cast<double>(QFileInfo(path).size()) / 1024.0;
    const QSize size = diagram ? demo.Frame().GetDiagramView()->GetDiagramSize()
                               : demo.Frame().GetNetworkView()->GetWorldPictureSize();
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}

void BM_ExportDiagram(benchmark::State& state) {
    Export(state, true);
}
BENCHMARK(BM_ExportDiagram)->ArgName("svg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExportWorld(benchmark::State& state) {
    Export(state, false);
}
BENCHMARK(BM_ExportWorld)->ArgName("svg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
