// The window says what the simulation does: the clock's button after a script error, the tree's highlight
// at a first start, the leader's route.
#include <QTreeWidgetItem>

#include "app/shell/resources.h"
#include "app/views/watched_entity_view.h"
#include "tests/app/study_support.h"

namespace {

TEST_F(StudyTest, AfterAScriptErrorTheClocksButtonShowsTheRunStopped) {
    Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    EXPECT_TRUE(Command(res::ID_SIMULATION_PAUSE)->isEnabled());
    Timer(6);
    ASSERT_TRUE(Doc().IsStoppedByScriptError());
    EXPECT_FALSE(Clock().IsPaused());  // the user did not pause it
    EXPECT_FALSE(Command(res::ID_SIMULATION_PAUSE)->isEnabled());
    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->text(), "&Resume\tSpace");
    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->toolTip(), "Resume");
}

TEST_F(StudyTest, AtAFirstStartTheTreeHighlightsTheWatchedMember) {
    StartDemo(3);
    ASSERT_EQ(Doc().GetWatchedEntity(), Members()[0]);
    ASSERT_NE(Tree().currentItem(), nullptr);
    EXPECT_EQ(CSquadView::GetItemEntity(Tree().currentItem()), Members()[0]);
    EXPECT_EQ(Tree().currentItem()->parent(), nullptr);
    // Highlighting is no choice of the user's: the member stays watched.
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[0]);
}

TEST_F(StudyTest, TheLeaderWalksNoRouteAndShowsNone) {
    StartDemo(3);
    // An opened network plans a route for every entity, the leader's included; nothing walks it.
    ASSERT_TRUE(app->OpenDocumentFile(ProgramData("demo.wpn")));
    Doc().SetWatchedEntity(Doc().GetLeader());
    CWatchedEntityView& inspector = *Frame().GetInspector();
    EXPECT_EQ(inspector.ValueOf("Route", "Goal"), "none (the leader stays)");
    EXPECT_EQ(inspector.ValueOf("Route", "Remaining length"), "none");
    EXPECT_EQ(inspector.ValueOf("Route", "Waypoints"), "0");
    EXPECT_EQ(inspector.ValueOf("Route", "Next waypoint"), "none");
    Doc().SetWatchedEntity(Members()[0]);
    EXPECT_NE(inspector.ValueOf("Route", "Remaining length"), "none");
}

}  // namespace
