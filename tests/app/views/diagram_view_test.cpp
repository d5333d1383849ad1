// The diagram pane in the window, where layouts come from the helper while everything else goes on: the
// window never waits, a stale answer is not shown, a text is laid out once, a helper that crashes costs one
// diagram. The helper here is the tests' misbehaving one (tests/layout/test_helper.cpp): it takes 600 ms over
// a machine with a state LayoutTakesItsTime and crashes over one with a state LayoutCrashes.
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/layout/dot_lib.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "layout/layout_service.h"
#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"
#include "tests/app/study_support.h"

namespace {

class DiagramViewTest : public StudyTest {
protected:
    void SetUp() override { setenv("TRELLWICK_LAYOUT_HELPER", TRELLWICK_LAYOUT_TEST_HELPER, 1); }
    void TearDown() override {
        app.reset();
        unsetenv("TRELLWICK_LAYOUT_HELPER");
    }
    // The program with the member's machine given; unless `laidOutAhead`, the layout the view makes of the
    // watched machine at start is forgotten, so that its first change of state has to wait for one.
    void StartWith(const char* memberMachine, bool laidOutAhead = false) {
        Start({TestData("scene.wpn"), TestData("idle.stm"), TestData(memberMachine)});
        Diagram().SetWaitForLayouts(false);  // as in the window
        // The ticks are the test's own: while it lets the event loop run, the simulation's clock stays still.
        NetworkView().KillTimer(CWaypointNetworkView::kTimerId);
        if (!laidOutAhead) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return Diagram().GetLayoutCacheSize() == 1; }, 20000));
            Diagram().ClearLayoutCache();
        }
    }
    // Lets the event loop run until the diagram has its answer.
    bool AnswerArrives() {
        return QTest::qWaitFor([this] { return !Diagram().IsLayingOut(); }, 20000);
    }
};

TEST_F(DiagramViewTest, ASlowLayoutLeavesTheWindowGoingAndIsShownWhenItArrives) {
    StartWith("slow_layout.stm");
    Timer(3);  // Even -> LayoutTakesItsTime: 600 ms in the helper
    ASSERT_TRUE(Diagram().IsLayingOut());
    EXPECT_EQ(Diagram().GetRebuildCount(), 0);
    EXPECT_EQ(Diagram().GetPaneMessage(), QString::fromUtf8("Laying out slow_layout.stm\u2026"));
    // The simulation goes on meanwhile, tick after tick.
    const cSquadEntity& member = *Members()[0];
    const float before = member.m_position.x + member.m_position.y;
    Timer(2);
    EXPECT_NE(member.m_position.x + member.m_position.y, before);

    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    EXPECT_EQ(Diagram().GetPaneMessage(), "");
    const QImage picture = Diagram().RenderDiagram();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(MeanRedRow(picture), picture.height() / 2);  // the second state is current, below the first
}

TEST_F(DiagramViewTest, TheWatchedMachineIsLaidOutBeforeItsFirstChangeOfState) {
    StartWith("slow_layout.stm", true);
    EXPECT_EQ(Diagram().GetRebuildCount(), 0);
    EXPECT_TRUE(Diagram().RenderDiagram().isNull());  // the pane stays empty until the first notice
    ASSERT_TRUE(QTest::qWaitFor([this] { return Diagram().GetLayoutCacheSize() == 1; }, 20000));
    EXPECT_EQ(Diagram().GetRebuildCount(), 0);
    Timer(3);
    EXPECT_FALSE(Diagram().IsLayingOut());
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    EXPECT_FALSE(Diagram().RenderDiagram().isNull());
}

TEST_F(DiagramViewTest, AChangeOfStateRecoloursTheLayoutShown) {
    StartWith("slow_layout.stm");
    Timer(3);
    ASSERT_TRUE(AnswerArrives());
    const QImage first = Diagram().RenderDiagram();
    EXPECT_GT(MeanRedRow(first), first.height() / 2);
    // The machine's one layout serves every state: the changes are shown at once, without the helper.
    for (int change = 0; change < 4; ++change) {
        Timer(3);
        EXPECT_FALSE(Diagram().IsLayingOut());
        EXPECT_EQ(Diagram().GetRebuildCount(), 2 + change);
        const QImage picture = Diagram().RenderDiagram();
        EXPECT_EQ(MeanRedRow(picture) > picture.height() / 2, change % 2 == 1) << change;
    }
    EXPECT_EQ(Diagram().GetRebuildCount(), 5);
    EXPECT_EQ(Diagram().GetLayoutCacheSize(), 1u);
    EXPECT_EQ(Diagram().RenderDiagram(), first);
}

TEST_F(DiagramViewTest, AnAnswerForAMachineNoLongerWatchedIsNotShown) {
    StartWith("slow_layout.stm");
    Timer(3);  // the member's machine: 600 ms
    ASSERT_TRUE(Diagram().IsLayingOut());
    Doc().SetWatchedEntity(Doc().GetLeader());  // a quick one, asked for last and so laid out first
    EXPECT_EQ(Diagram().GetPaneMessage(), QString::fromUtf8("Laying out idle.stm\u2026"));
    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetPaneMessage(), "");
    const QImage leader = Diagram().RenderDiagram();
    ASSERT_FALSE(leader.isNull());
    const int rebuilds = Diagram().GetRebuildCount();
    // The member's layout still comes, into the cache, and the pane goes on showing the leader's machine.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Diagram().GetLayoutCacheSize() == 2; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(Diagram().GetRebuildCount(), rebuilds);
    EXPECT_EQ(Diagram().RenderDiagram(), leader);
    // Watched again, the member's machine is shown at once.
    Doc().SetWatchedEntity(Members()[0]);
    EXPECT_FALSE(Diagram().IsLayingOut());
    EXPECT_NE(Diagram().RenderDiagram(), leader);
}

TEST_F(DiagramViewTest, WhileAnotherMachineIsLaidOutThePaneSaysWhich) {
    Start({TestData("scene.wpn"), TestData("slow_layout.stm"), TestData("flipping.stm")});
    Diagram().SetWaitForLayouts(false);
    NetworkView().KillTimer(CWaypointNetworkView::kTimerId);
    Timer(3);  // the member's quick machine
    ASSERT_TRUE(AnswerArrives());
    const QImage member = Diagram().RenderDiagram();
    Doc().SetWatchedEntity(Doc().GetLeader());  // 600 ms
    ASSERT_TRUE(Diagram().IsLayingOut());
    // Not the member's diagram as if it were the leader's: the pane names what it waits for.
    EXPECT_EQ(Diagram().GetPaneMessage(), QString::fromUtf8("Laying out slow_layout.stm\u2026"));
    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetPaneMessage(), "");
    EXPECT_NE(Diagram().RenderDiagram(), member);
}

TEST_F(DiagramViewTest, AHelperThatCrashesCostsTheDiagramAndNothingElse) {
    StartWith("crashing_layout.stm");
    const pid_t first = Diagram().GetLayoutService().GetHelperPid();
    Timer(3);
    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetLayoutError(), "the layout program ended with signal 11");
    EXPECT_EQ(Diagram().GetPaneMessage(),
              "The diagram could not be laid out: the layout program ended with signal 11");
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_FALSE(Doc().IsPaused());
    const cSquadEntity& member = *Members()[0];
    const float before = member.m_position.x + member.m_position.y;
    Timer(3);
    EXPECT_NE(member.m_position.x + member.m_position.y, before);

    // A machine the helper can lay out is laid out by its replacement.
    Doc().SetWatchedEntity(Doc().GetLeader());
    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetLayoutError(), "");
    EXPECT_EQ(Diagram().GetPaneMessage(), "");
    EXPECT_FALSE(Diagram().RenderDiagram().isNull());
    EXPECT_NE(Diagram().GetLayoutService().GetHelperPid(), first);
}

TEST_F(DiagramViewTest, APictureTakenMeanwhileWaitsForTheDiagramOfItsMoment) {
    StartWith("slow_layout.stm");
    Timer(3);
    ASSERT_TRUE(Diagram().IsLayingOut());
    Diagram().WaitForLayout();
    EXPECT_FALSE(Diagram().IsLayingOut());
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    EXPECT_FALSE(Diagram().RenderDiagram().isNull());
    // The answer the event loop would have brought is not shown a second time.
    QTest::qWait(50);
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
}

// The picture of a diagram text laid out as it is, painted as the view paints its diagram.
QImage PictureOf(std::string text) {
    CDotLib dotLib;
    if (!dotLib.Execute(text)) {
        return {};
    }
    plx::DrawGraph graph;
    std::istringstream in(std::string(dotLib.GetResult(), dotLib.GetResultLength()));
    graph.Read(in);
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(graph);
    QImage picture(size.cx, size.cy, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.cx, size.cy), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);  // as the pane draws
    plx::PainterSurface surface(painter);
    drawer.Draw(surface, graph);
    return picture;
}

using DiagramRecolourTest = StudyTest;

// Every state the squad passes through, drawn red into its machine's one layout, is drawn exactly as the
// layout of the machine's text with that state current draws it.
TEST_F(DiagramRecolourTest, DrawsWhatTheLayoutOfTheStateItselfDraws) {
    StartDemo(7);
    NetworkView().KillTimer(CWaypointNetworkView::kTimerId);
    for (cSquadEntity* watched : {static_cast<cSquadEntity*>(Doc().GetLeader()), Members()[0]}) {
        Doc().SetWatchedEntity(watched);
        std::set<std::string> seen;
        for (int tick = 0; tick < 3000 && seen.size() < 3; ++tick) {
            const int before = Diagram().GetRebuildCount();
            Timer(1);
            if (Diagram().GetRebuildCount() == before) {
                continue;
            }
            std::string text;
            watched->m_stateMachine->WriteDot(text);
            EXPECT_EQ(Diagram().RenderDiagram(), PictureOf(text)) << text;
            seen.insert(watched->m_stateMachine->GetCurrentState()->GetName());
        }
        EXPECT_EQ(seen.size(), 3u);
    }
    EXPECT_EQ(Diagram().GetLayoutCacheSize(), 2u);  // one layout for each machine
}

}  // namespace
