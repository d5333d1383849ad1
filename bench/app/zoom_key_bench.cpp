// A zoom key to the repainted frame in the whole window: the key goes to the focused network pane as a
// keyboard delivers it (the window's shortcut finds the View command), the event loop then paints and
// flushes the pane through Qt's backing store as it does on screen. The network is the 10^4-waypoint grid
// with the whole of it in the pane, the most the pane ever draws at once.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/waypoint_network_view.h"
#include "bench/app/grid_network.h"

namespace {

const std::string kProgramData = TRELLWICK_DATA_DIR;

class QuietReporter : public CUserReporter {
public:
    void ReportWarning(const std::string&, const std::string&) override {}
    void ReportProblem(const std::string&, const std::string&, const std::string&) override {}
    void ReportNotice(const std::string&) override {}
};

// Counts the pane's paints, so that a frame is known to have been painted.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

class ZoomWindow {
public:
    explicit ZoomWindow(const QSize& size) {
        const std::string network = m_dir.filePath("grid.wpn").toStdString();
        std::ofstream(network) << GridNetwork(100);
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        options.showMainWindow = false;
        options.settingsFile = m_dir.filePath("settings.ini");
        options.scenario = {network, kProgramData + "/SquadLeader.stm", kProgramData + "/SquadMember.stm"};
        options.seed = 1;
        options.watchStateMachineFiles = false;
        m_app = std::make_unique<CTrellwickApp>(options);
        m_app->SetReporter(&m_reporter);
        if (!m_app->InitInstance()) {
            return;
        }
        CMainFrame& frame = *m_app->GetMainFrame();
        frame.resize(size);
        frame.show();
        frame.activateWindow();
        if (!QTest::qWaitForWindowActive(&frame)) {
            return;
        }
        // The squad stands still: what is measured is the zoom, not the ticks.
        frame.GetSimulation()->SetPaused(true);
        View().setFocus();
        View().viewport()->installEventFilter(&m_paints);
        QApplication::processEvents();
        m_ready = View().hasFocus();
    }
    bool Ready() const { return m_ready; }
    CWaypointNetworkView& View() const { return *m_app->GetMainFrame()->GetNetworkView(); }
    int Paints() const { return m_paints.paints; }
    // The key, then the event loop until the pane's frame is painted and flushed.
    void Press(Qt::Key key) {
        QTest::keyClick(&View(), key, Qt::ControlModifier);
        QApplication::processEvents();
    }

private:
    QTemporaryDir m_dir;
    QuietReporter m_reporter;
    std::unique_ptr<CTrellwickApp> m_app;
    PaintCounter m_paints;
    bool m_ready = false;
};

// state.range(0): 0 Ctrl++ and 1 Ctrl+-, both from the zoom level just below the fitted network; 2 Ctrl+0
// from actual size; 3 Ctrl+1 from the fitted network. The key that goes back is pressed, and its frame painted, outside the
// measured time.
void BM_ZoomKeyToFrame(benchmark::State& state) {
    ZoomWindow window(state.range(1) == 0 ? QSize(1920, 1080) : QSize(3840, 2160));
    if (!window.Ready()) {
        state.SkipWithError("the window did not start or take the focus");
        return;
    }
    static constexpr Qt::Key kKeys[] = {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_0, Qt::Key_1};
    static constexpr Qt::Key kBack[] = {Qt::Key_Minus, Qt::Key_Plus, Qt::Key_1, Qt::Key_0};
    const auto which = static_cast<std::size_t>(state.range(0));
    if (which < 2) {
        // The zoom level of the ladder just below the fitted one, where the whole network is in the pane.
        window.Press(Qt::Key_0);
        window.Press(Qt::Key_Minus);
    } else {
        window.Press(kBack[which]);
    }
    const double before = window.View().GetZoom();
    window.Press(kKeys[which]);
    const double after = window.View().GetZoom();
    window.Press(kBack[which]);
    if (before == after || window.View().GetZoom() != before) {
        state.SkipWithError("the key did not change the zoom, or its opposite did not bring it back");
        return;
    }
    const int paintsBefore = window.Paints();
    for (auto _ : state) {
        window.Press(kKeys[which]);
        state.PauseTiming();
        window.Press(kBack[which]);
        state.ResumeTiming();
    }
    // Each key, measured or not, was followed by a frame of its own.
    if (window.Paints() - paintsBefore < 2 * static_cast<int>(state.iterations())) {
        state.SkipWithError("a key was not followed by a painted frame");
    }
    state.counters["waypoints"] = 10000;
    state.counters["zoom"] = after;
    state.counters["pane_w"] = window.View().GetClientSize().width();
    state.counters["pane_h"] = window.View().GetClientSize().height();
    state.counters["win_h"] = window.View().window()->height();
}
BENCHMARK(BM_ZoomKeyToFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 3, 1), {0, 1}})
    ->ArgNames({"key", "4k"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
