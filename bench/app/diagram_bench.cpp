// What the window's thread spends on a 4,000-state machine's diagram, one slice at a time: taking in its
// layout (the plx read of the helper's text and the states' boxes), a full repaint at Fit, a change of the
// current state (the pane's update and the repaint after it) at Fit, at 1:1 where the pane follows the
// state, and in focus view. Each iteration is one slice, timed by hand; "longest_ms" is the longest of them,
// which is what must stay under a frame (16 ms) for the window never to stall.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>

#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "app/views/squad_member_state_machine_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "plx/draw_graph.h"
#include "sim/squad_entity.h"

namespace {

const std::string kData = TRELLWICK_DATA_DIR;

class QuietReporter : public CUserReporter {
public:
    void ReportWarning(const std::string&, const std::string&) override {}
};

// A ring of n states, each also joined to the state seven on: n states, 2n labelled transitions.
std::string RingWithShortcuts(int n) {
    std::ostringstream out;
    out << "<states>\n";
    for (int i = 0; i < n; ++i) {
        out << "State" << i << '\n';
    }
    out << "</states>\n";
    for (int i = 0; i < n; ++i) {
        out << "<state>\nState" << i << " 0\n<iterate_action>\nAdd 1\n<trans>\n>= State" << (i + 1) % n
            << " 3\n<trans>\n< State" << (i + 7) % n << " -1\n<exit_action>\nMultiply 0\n</state>\n";
    }
    return out.str();
}

// The demonstration's document with its first member on the generated machine, and the diagram pane
// (shown, offscreen, 1280 x 720) with the whole machine laid out.
struct BigMachine {
    explicit BigMachine(int states) {
        doc.SetReporter(&reporter);
        doc.SetScenarioFiles({kData + "/demo.wpn", kData + "/SquadLeader.stm", kData + "/SquadMember.stm"});
        doc.NewDocument();
        diagram.resize(1280, 720);
        diagram.show();
        QApplication::processEvents();
        doc.AddView(&diagram);
        member = doc.GetWatchedEntity();
        machine = std::make_unique<cSquadStateMachine>(member);
        std::istringstream in(RingWithShortcuts(states));
        loaded = machine->Load(in);
        machine->Start();
        own = member->m_stateMachine;
        member->m_stateMachine = machine.get();
        // Laid out before the timing, and read as the window reads it; the slices then run as in the
        // window, where nothing waits.
        diagram.OnUpdate(nullptr, hints::kWatchedEntityChanged, nullptr);
        diagram.WaitForLayout();
    }
    ~BigMachine() {
        member->m_stateMachine = own;
        doc.RemoveView(&diagram);
    }
    bool Ready(benchmark::State& state) const {
        if (!loaded) {
            state.SkipWithError("the generated machine did not load");
            return false;
        }
        if (!diagram.GetLayoutError().empty() || diagram.GetDiagramSize().isEmpty()) {
            state.SkipWithError(("not laid out: " + diagram.GetLayoutError()).c_str());
            return false;
        }
        return true;
    }
    void MoveTo(std::size_t index) {
        machine->ShowCurrentState(machine->GetStates()[index % machine->GetStates().size()]);
    }
    void Update() { diagram.OnUpdate(nullptr, hints::kWatchedEntityChanged, nullptr); }
    void Paint() {
        QPainter painter(&picture);
        diagram.PaintClient(painter, picture.rect());
    }

    QuietReporter reporter;
    CTrellwickDoc doc;
    CSquadMemberStateMachineView diagram;
    cSquadEntity* member = nullptr;
    cSquadStateMachine* own = nullptr;
    std::unique_ptr<cSquadStateMachine> machine;
    bool loaded = false;
    QImage picture{1280, 720, QImage::Format_RGB32};
};

// The event loop's busy stretches on the window's thread: from waking up to going to sleep again.
class EventLoopSlices {
public:
    EventLoopSlices() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_context,
                         [this] { m_start = std::chrono::steady_clock::now(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_context, [this] { End(); });
    }
    // Runs the event loop until `busy` says the pane has nothing more under way.
    template <typename Busy>
    void Drain(Busy busy) {
        // A stretch starts where processEvents is entered or the dispatcher wakes, and ends where it goes to
        // sleep or processEvents returns.
        while (busy()) {
            m_start = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            End();
        }
        m_start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        End();
    }
    double Longest() const { return m_longest; }
    static double Since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void End() {
        if (m_start) {
            m_longest = std::max(m_longest, Since(*m_start));
            m_start.reset();
        }
    }
    QObject m_context;
    std::optional<std::chrono::steady_clock::time_point> m_start;
    double m_longest = 0;
};

// Runs `slice` once per iteration, timed alone, then the event loop until nothing is under way (a large
// layout read aside is taken in there); `prepare` before it, untimed. "longest_ms" is the longest of the
// slices and of the event loop's busy stretches after them.
template <typename Prepare, typename Slice>
void TimeSlices(benchmark::State& state, CSquadMemberStateMachineView& diagram, Prepare prepare,
                Slice slice) {
    double longest = 0;
    int iteration = 0;
    EventLoopSlices loop;
    for (auto _ : state) {
        prepare(iteration);
        loop.Drain([&] { return diagram.IsLayingOut() || diagram.ArePicturesPending(); });
        const auto start = std::chrono::steady_clock::now();
        slice(iteration);
        const double took = EventLoopSlices::Since(start);
        loop.Drain([&] { return diagram.IsLayingOut() || diagram.ArePicturesPending(); });
        state.SetIterationTime(took / 1000);
        longest = std::max(longest, took);
        ++iteration;
    }
    state.counters["longest_ms"] = std::max(longest, loop.Longest());
    state.counters["longest_event_ms"] = loop.Longest();
}

constexpr int kStates = 4000;

// Taking in the whole machine's layout: from the neighbourhood shown back to the whole (both kept by the
// layout service, so what is timed is the pane's own work on the helper's text). Range 1: the pane shown, so
// that the repaint after it falls in the same stretch of the event loop; 0: hidden, the taking in alone.
void BM_DiagramTakeLayout(benchmark::State& state) {
    BigMachine scene(kStates);
    if (!scene.Ready(state)) {
        return;
    }
    if (state.range(0) == 0) {
        scene.diagram.hide();
    }
    scene.diagram.SetWaitForLayouts(true);
    scene.diagram.SetFocus(true);  // the neighbourhood laid out once, kept from then on
    scene.diagram.SetWaitForLayouts(false);
    TimeSlices(
        state, scene.diagram, [&](int) { scene.diagram.SetFocus(true); },
        [&](int) { scene.diagram.SetFocus(false); });
    state.counters["states"] = static_cast<double>(scene.diagram.GetGraph().GetNodes().size());
}
BENCHMARK(BM_DiagramTakeLayout)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// A full repaint of the pane: at Fit (range 0) and at 1:1 (range 1, with the overview map, whose picture
// is drawn at the first paint only; "first_ms" is that paint).
void BM_DiagramRepaint(benchmark::State& state) {
    BigMachine scene(kStates);
    if (!scene.Ready(state)) {
        return;
    }
    if (state.range(0) == 0) {
        scene.diagram.FitDiagram();
    } else {
        scene.diagram.ActualSize();
        const auto start = std::chrono::steady_clock::now();
        scene.Paint();
        state.counters["first_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    TimeSlices(
        state, scene.diagram, [](int) {}, [&](int) { scene.Paint(); });
}
BENCHMARK(BM_DiagramRepaint)
    ->ArgName("actual")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A change of the current state, the pane's update and its repaint: the whole machine at Fit (range 0), at
// 1:1 following the state, which jumps out of sight every time (1), and in focus view (2, the
// neighbourhoods laid out beforehand, as the helper has them a moment after the change).
void BM_DiagramStateChange(benchmark::State& state) {
    BigMachine scene(kStates);
    if (!scene.Ready(state)) {
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    constexpr int kChanges = 20;
    constexpr std::size_t kJump = 397;  // far enough to leave the pane at 1:1
    if (mode == 0) {
        scene.diagram.FitDiagram();
    } else if (mode == 1) {
        scene.diagram.ActualSize();
        scene.diagram.SetFollow(true);
    } else {
        scene.diagram.SetWaitForLayouts(true);
        scene.diagram.SetFocus(true);
        for (int i = 1; i <= kChanges; ++i) {
            scene.MoveTo(static_cast<std::size_t>(i) * kJump);
            scene.Update();
        }
        scene.diagram.SetWaitForLayouts(false);
    }
    const QPoint scrolledFrom = scene.diagram.GetScrollPosition();
    TimeSlices(
        state, scene.diagram,
        [&](int i) { scene.MoveTo(static_cast<std::size_t>(i % kChanges + 1) * kJump); },
        [&](int) {
            scene.Update();
            scene.Paint();
        });
    if (scene.diagram.IsLayingOut()) {
        state.SkipWithError("a neighbourhood was not laid out beforehand");
    }
    state.counters["followed"] = scene.diagram.GetScrollPosition() != scrolledFrom ? 1 : 0;
}
BENCHMARK(BM_DiagramStateChange)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

}  // namespace
