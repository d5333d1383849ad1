// A dock opened on a small window takes its room from the tree and the other docks, not from the network
// and the diagram; on a large window nothing needs to give way.
#include <QApplication>
#include <QDockWidget>
#include <QSplitter>

#include "app/debug/script_debugger_pane.h"
#include "app/editor/editor_dock.h"
#include "app/shell/resources.h"
#include "tests/app/study_support.h"

namespace {

enum class Opened { kEditorFromViewMenu, kEditorAtAFileLine, kScriptDebugger };

struct DockRoomCase {
    const char* name;
    QSize window;
    Opened opened;
    bool inspectorTabbed;  // the new dock shares the inspector's place as a tab
};

void PrintTo(const DockRoomCase& row, std::ostream* out) {
    *out << row.name;
}

class DockRoomTest : public StudyTest, public ::testing::WithParamInterface<DockRoomCase> {
protected:
    void SetUp() override { StartDemo(7); }
    // The window's layout and what the dock does when first shown each take a round of the event loop.
    static void Settle() {
        for (int round = 0; round < 4; ++round) {
            QApplication::processEvents();
        }
    }
    QDockWidget* Open(Opened opened) {
        switch (opened) {
            case Opened::kEditorFromViewMenu:
                app->GetEditor()->toggleViewAction()->trigger();
                return app->GetEditor();
            case Opened::kEditorAtAFileLine:
                app->GetEditor()->OpenFileAt(ProgramData("SquadMember.stm"), 20);
                return app->GetEditor();
            case Opened::kScriptDebugger: {
                auto* debugger = Frame().findChild<QDockWidget*>(QStringLiteral("scriptDebuggerDock"));
                debugger->show();
                return debugger;
            }
        }
        return nullptr;
    }
};

TEST_P(DockRoomTest, TheNetworkAndTheDiagramKeepTheirRoomWhenADockOpens) {
    const DockRoomCase& row = GetParam();
    Frame().showNormal();
    Frame().resize(row.window);
    QApplication::processEvents();
    Trigger(res::ID_VIEW_RESET_LAYOUT);
    QApplication::processEvents();

    QDockWidget* dock = Open(row.opened);
    ASSERT_NE(dock, nullptr);
    Settle();
    ASSERT_TRUE(dock->isVisible());
    const int width = row.window.width();
    const int height = row.window.height();
    EXPECT_GE(NetworkView().width(), (width + 2) / 3);
    EXPECT_GE(Diagram().height(), (height + 3) / 4);
    // The new dock is itself of use: not squeezed to a strip.
    EXPECT_GE(dock->width(), 200);
    EXPECT_GE(dock->height(), 100);
    // The inspector stays at hand: beside the new dock where there is room, a tab behind it where not.
    EXPECT_EQ(Frame().tabifiedDockWidgets(Frame().GetInspectorDock()).contains(dock), row.inspectorTabbed);
    EXPECT_FALSE(Frame().GetInspectorDock()->isHidden());
    // The window's size changing again keeps the dock open.
    Frame().resize(row.window + QSize(16, 16));
    Settle();
    EXPECT_TRUE(dock->isVisible());

    // Each splitter still gives either of its panes nearly all of its room when dragged to its end.
    for (QSplitter* splitter : {Frame().GetOuterSplitter(), Frame().GetInnerSplitter()}) {
        const int room = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
        for (int pane = 0; pane < 2; ++pane) {
            splitter->setSizes(pane == 0 ? QList<int>{room, 0} : QList<int>{0, room});
            EXPECT_GE(splitter->sizes()[pane], room - 100) << pane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DockRoomTest,
    ::testing::Values(DockRoomCase{"EditorAt800x600", {800, 600}, Opened::kEditorFromViewMenu, true},
                      DockRoomCase{"EditorLinkAt800x600", {800, 600}, Opened::kEditorAtAFileLine, true},
                      DockRoomCase{"DebuggerAt800x600", {800, 600}, Opened::kScriptDebugger, false},
                      DockRoomCase{"EditorAt1024x768", {1024, 768}, Opened::kEditorFromViewMenu, true},
                      DockRoomCase{"DebuggerAt1024x768", {1024, 768}, Opened::kScriptDebugger, false},
                      DockRoomCase{"EditorAt1920x1080", {1920, 1080}, Opened::kEditorFromViewMenu, false},
                      DockRoomCase{"DebuggerAt1920x1080", {1920, 1080}, Opened::kScriptDebugger, false}),
    [](const ::testing::TestParamInfo<DockRoomCase>& param) { return std::string(param.param.name); });

// On a first start the layout follows the window's size (a window manager maximises it late); a dock the
// user opened meanwhile stays open, with its room, through that.
TEST_F(DockRoomTest, ADockOpenedOnAFirstStartStaysOpenWhileTheLayoutFollowsTheWindow) {
    Frame().showNormal();
    Frame().resize({800, 600});
    Settle();
    ASSERT_TRUE(Frame().IsFollowingWindowSize());
    QDockWidget* editor = Open(Opened::kEditorFromViewMenu);
    Settle();
    ASSERT_TRUE(editor->isVisible());
    Frame().resize({1024, 768});
    Settle();
    EXPECT_TRUE(Frame().IsFollowingWindowSize());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_GE(editor->width(), 300);
    EXPECT_GE(NetworkView().width(), 1024 / 3);
    // Closed again, it stays closed.
    editor->toggleViewAction()->trigger();
    Frame().resize({800, 600});
    Settle();
    EXPECT_FALSE(editor->isVisible());
}

}  // namespace
