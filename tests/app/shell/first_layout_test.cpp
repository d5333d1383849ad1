#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <map>

#include "app/shell/first_layout.h"
#include "app/shell/resources.h"
#include "tests/app/study_support.h"

namespace {

class FirstLayoutTest : public StudyTest {
protected:
    void SetUp() override { StartDemo(7); }
    void Resize(const QSize& size) {
        Frame().showNormal();
        Frame().resize(size);
        QApplication::processEvents();
    }
    void Reset() {
        Trigger(res::ID_VIEW_RESET_LAYOUT);
        QApplication::processEvents();
    }
    QRect Place(const QWidget* widget) const {
        return widget->isVisible() ? QRect(widget->mapTo(&Frame(), QPoint(0, 0)), widget->size()) : QRect();
    }
    std::map<std::string, QRect> Places() const {
        std::map<std::string, QRect> places{{"tree", Place(&Tree())},
                                            {"network", Place(&NetworkView())},
                                            {"diagram", Place(&Diagram())},
                                            {"toolbar", Place(Frame().GetToolBar())}};
        for (const QDockWidget* dock : Frame().findChildren<QDockWidget*>()) {
            places[dock->objectName().toStdString()] = Place(dock);
        }
        return places;
    }
};

// Screens from a small laptop's to 4K, and the logical sizes of 1920 x 1080, 2560 x 1440 and 3840 x 2160 at
// a device pixel ratio of 2 (the layout works in logical pixels).
TEST_F(FirstLayoutTest, EveryPaneHasItsShareAtEveryScreenSize) {
    const struct {
        QSize size;
        bool firstSizesFit;
    } screens[] = {{{800, 600}, false},   {{1024, 768}, false}, {{1280, 720}, false}, {{1366, 768}, false},
                   {{1920, 1080}, false}, {{2560, 1440}, true}, {{3840, 2160}, true}, {{960, 540}, false},
                   {{1280, 720}, false},  {{1920, 1080}, false}};
    for (const auto& screen : screens) {
        const int width = screen.size.width();
        const int height = screen.size.height();
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Resize(screen.size);
        Reset();
        ASSERT_EQ(Frame().size(), screen.size);
        EXPECT_GE(NetworkView().width(), (width + 1) / 2);
        EXPECT_GE(Diagram().height(), (height + 2) / 3);
        EXPECT_GE(NetworkView().height(), 100);
        EXPECT_GE(Tree().width(), 150);
        EXPECT_GE(Frame().GetInspectorDock()->width(), 150);
        for (const QDockWidget* dock : Frame().GetPaneDocks()) {
            // The Messages pane waits for its first message, the debugger's for a stop.
            if (dock->objectName() != QStringLiteral("messagesDock") &&
                dock->objectName() != QStringLiteral("scriptDebuggerDock")) {
                EXPECT_TRUE(dock->isVisible()) << dock->objectName().toStdString();
                EXPECT_GE(dock->height(), dock->minimumSizeHint().height());
            }
        }
        if (screen.firstSizesFit) {
            EXPECT_EQ(Tree().width(), kFirstTreeWidth);
            EXPECT_EQ(Frame().GetInspectorDock()->width(), res::kInspectorWidth);
            EXPECT_EQ(NetworkView().height(), kFirstNetworkHeight);
        }

        // Each splitter gives either of its panes nearly all of its room when dragged to its end.
        for (QSplitter* splitter : {Frame().GetOuterSplitter(), Frame().GetInnerSplitter()}) {
            const int room =
                splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
            for (int pane = 0; pane < 2; ++pane) {
                splitter->setSizes(pane == 0 ? QList<int>{room, 0} : QList<int>{0, room});
                EXPECT_GE(splitter->sizes()[pane], room - 100) << pane;
            }
        }
        // Hiding the inspector gives its width to the panes.
        Reset();
        const int before = NetworkView().width();
        Frame().GetInspectorDock()->hide();
        QApplication::processEvents();
        EXPECT_GT(NetworkView().width(), before + res::kInspectorWidth / 2);
    }
}

TEST_F(FirstLayoutTest, AFirstStartFollowsTheSizeAWindowManagerGivesTheWindowUntilTheUserArrangesIt) {
    // A window manager maximises the window after it is shown: the layout is for the size it ends up with.
    ASSERT_TRUE(Frame().IsFollowingWindowSize());
    Resize({1920, 1080});
    EXPECT_GE(NetworkView().width(), 960);
    EXPECT_GE(Diagram().height(), 360);
    EXPECT_EQ(Tree().width(), kFirstTreeWidth);
    // Once the user drags a splitter, the window's size changes nothing but what stretches.
    Frame().GetInnerSplitter()->handle(1)->setFocus();
    Q_EMIT Frame().GetInnerSplitter()->splitterMoved(100, 1);
    EXPECT_FALSE(Frame().IsFollowingWindowSize());
    const int tree = Tree().width();
    Resize({1280, 720});
    EXPECT_EQ(Tree().width(), tree);
}

TEST_F(FirstLayoutTest, ResetLayoutGivesExactlyTheFirstStartsLayout) {
    // The first start, shown maximised on the screen there is.
    const std::map<std::string, QRect> first = Places();
    ASSERT_GE(first.size(), 7u);
    EXPECT_TRUE(first.at("messagesDock").isNull());  // the Messages pane opens when there is a message
    // Everything moved that can be.
    QDockWidget* timeline = Frame().findChild<QDockWidget*>("TimelineDock");
    QDockWidget* breakpoints = Frame().findChild<QDockWidget*>("BreakpointsDock");
    ASSERT_TRUE(timeline && breakpoints);
    Frame().addDockWidget(Qt::LeftDockWidgetArea, timeline);
    breakpoints->setFloating(true);
    Frame().GetInspectorDock()->hide();
    Frame().findChild<QDockWidget*>("messagesDock")->show();
    Frame().addToolBar(Qt::LeftToolBarArea, Frame().GetToolBar());
    Frame().GetOuterSplitter()->setSizes({500, 100});
    Frame().GetInnerSplitter()->setSizes({60, 500});
    QApplication::processEvents();
    EXPECT_NE(Places(), first);
    Reset();
    const std::map<std::string, QRect> reset = Places();
    for (const auto& [name, place] : first) {
        EXPECT_EQ(reset.at(name), place) << name;
    }
}

TEST_F(FirstLayoutTest, EveryDockHasItsToggleInTheViewMenu) {
    QMenu* view = nullptr;
    for (QAction* action : Frame().menuBar()->actions()) {
        if (action->text() == QStringLiteral("&View")) {
            view = action->menu();
        }
    }
    ASSERT_NE(view, nullptr);
    const QList<QDockWidget*> docks = Frame().findChildren<QDockWidget*>();
    ASSERT_GE(docks.size(), 4);
    for (QDockWidget* dock : docks) {
        SCOPED_TRACE(dock->objectName().toStdString());
        QAction* toggle = nullptr;
        for (QAction* entry : view->actions()) {
            const bool own = entry == dock->toggleViewAction() ||
                             (dock == Frame().GetInspectorDock() && entry == Command(res::ID_VIEW_INSPECTOR));
            if (own) {
                toggle = entry;
            }
        }
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->text().contains(QLatin1Char('&')));
        const bool shown = !dock->isHidden();
        toggle->trigger();
        EXPECT_EQ(dock->isHidden(), shown);
        EXPECT_EQ(toggle->isChecked(), !shown);
        toggle->trigger();
        EXPECT_EQ(dock->isHidden(), !shown);
    }
}

TEST(FirstLayoutPlan, TheFirstSizesStayWhereTheyFitAndGiveWayWhereTheyDoNot) {
    FirstLayoutInput input;
    input.chromeHeight = 76;
    input.dockSeparator = 6;
    input.splitterHandle = 5;
    input.paneFrame = 2;
    input.bottomDockHeight = 129;
    const struct {
        QSize window;
        FirstLayout expected;
    } cases[] = {
        // 3840 - 11 across: the tree and the inspector at their first widths; the network's row too.
        {{3840, 2160}, {370, 320, 3139, 550, 2160 - 76 - 13 - 129 - 550, 129}},
        // 800 across: the network takes 402 (half, and its frame), the tree and inspector share 387.
        {{800, 600}, {207, 180, 402, 600 - 76 - 13 - 129 - 200, 200, 129}},
    };
    for (const auto& c : cases) {
        input.window = c.window;
        input.frameHeight = c.window.height();
        const FirstLayout plan = PlanFirstLayout(input);
        SCOPED_TRACE(c.window.width());
        EXPECT_EQ(plan.treeWidth, c.expected.treeWidth);
        EXPECT_EQ(plan.inspectorWidth, c.expected.inspectorWidth);
        EXPECT_EQ(plan.networkWidth, c.expected.networkWidth);
        EXPECT_EQ(plan.networkHeight, c.expected.networkHeight);
        EXPECT_EQ(plan.diagramHeight, c.expected.diagramHeight);
        EXPECT_EQ(plan.bottomDockHeight, c.expected.bottomDockHeight);
    }
    // A frame's title bar counts: the diagram's third is of what the user sees of the window.
    input.window = {800, 578};
    input.frameHeight = 600;
    EXPECT_GE(PlanFirstLayout(input).diagramHeight, 200);
}

}  // namespace
