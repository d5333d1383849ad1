// The diagram pane in the window, where layouts come from the helper while everything else goes on: the
// window never waits, a stale answer is not shown, a text is laid out once, a helper that crashes costs one
// diagram. The helper here is the tests' misbehaving one (tests/layout/test_helper.cpp): it takes 600 ms over
// a machine with a state LayoutTakesItsTime and crashes over one with a state LayoutCrashes.
#include <QTest>
#include <cstdlib>

#include "layout/layout_service.h"
#include "plx/draw_graph.h"
#include "tests/app/study_support.h"

namespace {

class DiagramViewTest : public StudyTest {
protected:
    void SetUp() override { setenv("TRELLWICK_LAYOUT_HELPER", TRELLWICK_LAYOUT_TEST_HELPER, 1); }
    void TearDown() override {
        app.reset();
        unsetenv("TRELLWICK_LAYOUT_HELPER");
    }
    void StartWith(const char* memberMachine) {
        Start({TestData("scene.wpn"), TestData("idle.stm"), TestData(memberMachine)});
        Diagram().SetWaitForLayouts(false);  // as in the window
        // The ticks are the test's own: while it lets the event loop run, the simulation's clock stays still.
        NetworkView().KillTimer(CWaypointNetworkView::kTimerId);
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

TEST_F(DiagramViewTest, AnAnswerForATextNoLongerWantedIsNotShown) {
    StartWith("slow_layout.stm");
    Timer(3);  // wants LayoutTakesItsTime red
    ASSERT_TRUE(Diagram().IsLayingOut());
    QTest::qWait(100);  // its layout under way (or not: either way its answer must not be shown)
    Timer(3);           // wants Even red now
    ASSERT_TRUE(Diagram().IsLayingOut());
    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    const QImage picture = Diagram().RenderDiagram();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LT(MeanRedRow(picture), picture.height() / 2);  // the first state is current, above the second
    QTest::qWait(50);
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);

    // Each text is laid out once: after one more visit of the second state, every change is shown at once.
    Timer(3);
    ASSERT_TRUE(AnswerArrives());
    EXPECT_EQ(Diagram().GetRebuildCount(), 2);
    EXPECT_GT(MeanRedRow(Diagram().RenderDiagram()), picture.height() / 2);
    for (int change = 0; change < 4; ++change) {
        Timer(3);
        EXPECT_FALSE(Diagram().IsLayingOut());
        EXPECT_EQ(Diagram().GetRebuildCount(), 3 + change);
    }
    EXPECT_EQ(Diagram().GetLayoutCacheSize(), 2u);
}

TEST_F(DiagramViewTest, WhileTheSameMachineIsLaidOutAgainItsLastDiagramStays) {
    StartWith("slow_layout.stm");
    Timer(3);
    ASSERT_TRUE(AnswerArrives());
    const QImage shown = Diagram().RenderDiagram();
    Timer(3);  // a new text of the same machine
    ASSERT_TRUE(Diagram().IsLayingOut());
    EXPECT_EQ(Diagram().GetPaneMessage(), "");
    EXPECT_EQ(Diagram().RenderDiagram(), shown);
    ASSERT_TRUE(AnswerArrives());
    EXPECT_NE(Diagram().RenderDiagram(), shown);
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

}  // namespace
