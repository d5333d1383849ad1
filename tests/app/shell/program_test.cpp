#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "app/shell/about_dlg.h"
#include "app/shell/main_frame.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/resources.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/squad_view.h"
#include "app/views/waypoint_network_view.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/app/app_test_support.h"

namespace {

// The whole program on Qt's offscreen platform, with the interpreter the test process shares.
class ProgramTest : public ::testing::Test {
protected:
    // Takes the three scenario files in the order network, leader's machine, members' machine, and
    // brings the program up to the point where the first tick can run.
    void Start(CTrellwickDoc::ScenarioFiles scenario) {
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        // A settings file in the test's own folder starts out absent, so the recent file list is
        // empty and nothing carries over from one test to the next.
        options.settingsFile = settingsDir.filePath("settings.ini");
        options.scenario = std::move(scenario);
        app = std::make_unique<CTrellwickApp>(options);
        // Set before InitInstance so that errors met while the scenario is read land in the
        // recorder too; the start-up test looks there straight afterwards.
        app->SetReporter(&reporter);
        // The real About box is modal and would wait for a click, so the command is counted
        // instead. The box itself has a test of its own below.
        app->m_showAbout = [this] { ++aboutShown; };
        ASSERT_TRUE(app->InitInstance());
        // Each diagram as soon as it is asked for, as headless runs have it: what these tests look at is what
        // the diagram shows, not when (the views' own tests look at that).
        app->GetMainFrame()->GetDiagramView()->SetWaitForLayouts(true);
    }
    void StartScene() { Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("flipping.stm")}); }
    void StartDemo() {
        Start({ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    }

    CTrellwickDoc& Doc() const { return *app->GetDocument(); }
    CMainFrame& Frame() const { return *app->GetMainFrame(); }
    CWaypointNetworkView& NetworkView() const { return *Frame().GetNetworkView(); }
    CSquadView& Tree() const { return *Frame().GetSquadView(); }
    CSquadMemberStateMachineView& Diagram() const { return *Frame().GetDiagramView(); }
    // A copy of the list of the world's first group, leader included; it needs a world with at
    // least one group.
    std::vector<cEntity*> Entities() const { return Doc().GetWorld()->m_groups.front()->m_entities; }
    // Calls the timer handler directly, so a test gets exactly the ticks it asks for. The view's
    // real timer delivers through the event loop, which stands still while a test body runs.
    void Timer(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            NetworkView().OnTimer(CWaypointNetworkView::kTimerId);
        }
    }
    // Presses the left button where the entity is drawn, moved by offset pixels. The handler takes
    // pane coordinates, so the scroll position comes off the drawing coordinates: an entity at
    // (12, 4) is drawn at (300, 100), and with the view scrolled to (120, 60) the press goes to
    // (180, 40).
    void Click(const cEntity& entity, QPoint offset = {}) {
        const QPoint drawn(qRound(25 * entity.m_position.x), qRound(25 * entity.m_position.y));
        NetworkView().OnLButtonDown(drawn - NetworkView().GetScrollPosition() + offset);
    }
    // Paints the view's whole area without any scrolling, so a pixel's position is simply the
    // world position times 25.
    QImage PaintNetwork() const {
        QImage image(NetworkView().GetTotalSize(), QImage::Format_RGB32);
        // Black shows up any place the view leaves unpainted, because its own background is white.
        image.fill(Qt::black);
        QPainter painter(&image);
        NetworkView().OnDraw(painter);
        return image;
    }

    // Declared before app, like the reporter: members are destroyed in reverse order, so the
    // application goes first while its settings folder and its reporter still exist.
    QTemporaryDir settingsDir;
    RecordingReporter reporter;
    std::unique_ptr<CTrellwickApp> app;
    int aboutShown = 0;
};

TEST_F(ProgramTest, StartUpListsTheSquadAndLeavesTheDiagramEmpty) {
    StartDemo();
    // The streamed text is evaluated only when the assertion fails, so messages[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    // One leader and three members, each a root item, in the order in which the group lists its
    // entities.
    ASSERT_EQ(Tree().topLevelItemCount(), 4);
    int leaders = 0;
    for (int i = 0; i < 4; ++i) {
        QTreeWidgetItem* root = Tree().topLevelItem(i);
        const cEntity* entity = Entities()[i];
        EXPECT_EQ(CSquadView::GetItemEntity(root), entity);
        const bool isLeader = entity == Doc().GetLeader();
        leaders += isLeader;
        EXPECT_EQ(root->text(0), isLeader ? "Squad Leader" : "Squad Member");
        EXPECT_GT(root->childCount(), 0);
        EXPECT_FALSE(root->isExpanded());
    }
    EXPECT_EQ(leaders, 1);
    // Starting up does not draw the diagram, although an entity is already watched. It is first
    // built on a state change of that entity or on a new choice, and until then RenderDiagram
    // gives a null image.
    EXPECT_EQ(Diagram().GetRebuildCount(), 0);
    EXPECT_TRUE(Diagram().RenderDiagram().isNull());
    EXPECT_EQ(NetworkView().GetTimerId(), CWaypointNetworkView::kTimerId);
    EXPECT_TRUE(NetworkView().HasTimer(CWaypointNetworkView::kTimerId));
}

TEST_F(ProgramTest, TheTreeShowsStatesActionsAndTransitionsInOrder) {
    StartScene();
    const QTreeWidgetItem* member = nullptr;
    for (int i = 0; i < Tree().topLevelItemCount(); ++i) {
        if (Tree().topLevelItem(i)->text(0) == "Squad Member") {
            member = Tree().topLevelItem(i);
        }
    }
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(member->childCount(), 2);
    const QTreeWidgetItem* even = member->child(0);
    EXPECT_EQ(even->text(0), "Even");
    ASSERT_EQ(even->childCount(), 4);
    EXPECT_EQ(even->child(0)->text(0), "On Enter");
    EXPECT_EQ(even->child(0)->childCount(), 0);
    EXPECT_EQ(even->child(1)->text(0), "Iterate");
    ASSERT_EQ(even->child(1)->childCount(), 1);
    EXPECT_EQ(even->child(1)->child(0)->text(0), "Add 1.000 to Value");
    EXPECT_EQ(even->child(2)->text(0), "On Exit");
    EXPECT_EQ(even->child(2)->child(0)->text(0), "Multiply Value by 0.000");
    EXPECT_EQ(even->child(3)->text(0), "Transition To Odd when Value >= 3.000");
    EXPECT_EQ(CSquadView::GetItemEntity(even->child(2)->child(0)), CSquadView::GetItemEntity(member));

    // A hint other than 1024 leaves the tree alone.
    const QTreeWidgetItem* first = Tree().topLevelItem(0);
    Doc().UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
    EXPECT_EQ(Tree().topLevelItem(0), first);
}

TEST_F(ProgramTest, ScriptedTransitionsReadUsing) {
    StartDemo();
    bool sawUsing = false;
    // The iterator walks all levels, collapsed items included, so the roots need not be expanded
    // first.
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
        const QString text = (*it)->text(0);
        if (text.startsWith("Transition To ") && text.contains(" using ")) {
            sawUsing = true;
        }
    }
    EXPECT_TRUE(sawUsing);
}

TEST_F(ProgramTest, TheDiagramIsRebuiltOnceForEachStateChangeOfTheWatchedMember) {
    StartScene();
    Timer(2);
    EXPECT_EQ(Diagram().GetRebuildCount(), 0);
    Timer(1);  // Even -> Odd
    ASSERT_EQ(Diagram().GetRebuildCount(), 1) << Diagram().GetLayoutError();
    const QImage picture = Diagram().RenderDiagram();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(Diagram().GetTotalSize(), picture.size());
    EXPECT_GT(CountMostlyRed(picture), 20);                                // the current state's outline
    EXPECT_GT(CountColour(picture, picture.rect(), QColor(0, 0, 0)), 20);  // the other one, edges, text
    EXPECT_GT(CountColour(picture, picture.rect(), QColor(255, 255, 255)),
              picture.width() * picture.height() / 2);
    // Even is laid out above Odd; the red outline is on the lower node now.
    EXPECT_GT(MeanRedRow(picture), picture.height() / 2);
    Timer(3);
    EXPECT_EQ(Diagram().GetRebuildCount(), 2);
    const QImage second = Diagram().RenderDiagram();
    EXPECT_LT(MeanRedRow(second), second.height() / 2);
    // Back in Odd: the one layout of the machine, recoloured, gives the very same picture.
    Timer(3);
    EXPECT_EQ(Diagram().GetRebuildCount(), 3);
    EXPECT_EQ(Diagram().GetLayoutCacheSize(), 1u);
    EXPECT_EQ(Diagram().RenderDiagram(), picture);
}

TEST_F(ProgramTest, ClickingAnEntityWatchesIt) {
    StartScene();
    cSquadLeaderEntity* leader = Doc().GetLeader();
    Click(*leader);
    EXPECT_EQ(Doc().GetWatchedEntity(), leader);
    // Watching another entity rebuilds the diagram at once, without waiting for a state change.
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    Click(*leader);  // already watched: nothing happens
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    // 40 pixels are 1.6 world units, outside the leader's circle. A press that finds no entity
    // keeps the present choice and does not clear it.
    Click(*leader, QPoint(40, 0));  // beside it
    EXPECT_EQ(Doc().GetWatchedEntity(), leader);

    // After scrolling the view, the point under the pointer still finds the entity drawn there.
    NetworkView().ScrollToPosition(QPoint(120, 60));
    // Guards the rest of the test: in a view without room to scroll the position would stay at (0,
    // 0), and the press would prove nothing about scrolling.
    ASSERT_NE(NetworkView().GetScrollPosition(), QPoint(0, 0));
    cSquadEntity* member = leader->m_members[2];
    Click(*member, QPoint(0, 10));  // the lowest of the line of three, below its neighbour's circle
    EXPECT_EQ(Doc().GetWatchedEntity(), member);
    EXPECT_EQ(Diagram().GetRebuildCount(), 2);
}

TEST_F(ProgramTest, SelectingATreeItemOfTheSecondMemberShowsItsMachine) {
    StartScene();
    cSquadEntity* second = Doc().GetLeader()->m_members[1];
    QTreeWidgetItem* root = nullptr;
    for (int i = 0; i < Tree().topLevelItemCount(); ++i) {
        if (CSquadView::GetItemEntity(Tree().topLevelItem(i)) == second) {
            root = Tree().topLevelItem(i);
        }
    }
    ASSERT_NE(root, nullptr);
    // The second state's first transition, since children 0 to 2 are its action lists.
    QTreeWidgetItem* transition = root->child(1)->child(3);
    ASSERT_TRUE(transition->text(0).startsWith("Transition To "));
    // Changing the current item from code sends the same signal as a user's selection, so the path
    // from tree to document to diagram is run in full.
    Tree().setCurrentItem(transition);
    EXPECT_EQ(Doc().GetWatchedEntity(), second);
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    EXPECT_FALSE(Diagram().RenderDiagram().isNull());
    // Another item of the same entity notifies again.
    Tree().setCurrentItem(root);
    EXPECT_EQ(Diagram().GetRebuildCount(), 2);
}

TEST_F(ProgramTest, TheNetworkViewDrawsTheScene) {
    StartScene();
    const QImage image = PaintNetwork();
    const QColor white(255, 255, 255), green(0, 255, 0), red(255, 0, 0), grey(200, 200, 200);
    // Waypoint A at (4, 4) in purple, B at (12, 4) in (0, 128, 255), C at (12, 12) in orange: outline and
    // arrow.
    EXPECT_GT(CountColour(image, QRect(100 - 14, 100 - 14, 28, 28), QColor(128, 0, 128)), 30);
    EXPECT_GT(CountColour(image, QRect(300 - 14, 100 - 14, 28, 28), QColor(0, 128, 255)), 30);
    EXPECT_GT(CountColour(image, QRect(300 - 14, 300 - 14, 28, 28), QColor(255, 128, 0)), 30);
    // Green edge lines between A and B; the closed edge B -> A ends in a red arrow head at A's rim.
    EXPECT_GT(CountColour(image, QRect(190, 96, 20, 8), green), 10);
    // Columns 113 to 118 lie just right of A's rim. The box for the open edge is its mirror image,
    // 14 to 19 pixels left of B's centre.
    EXPECT_GT(CountColour(image, QRect(113, 94, 6, 12), red), 10);
    EXPECT_GT(CountColour(image, QRect(281, 94, 6, 12), green), 10);  // the open edge A -> B
    // The leader's goal point is filled light grey, the other point of interest white, both outlined red.
    const cPointOfInterest* goal = Doc().GetLeaderGoalPoint();
    ASSERT_NE(goal, nullptr);
    for (const auto& [id, point] : Doc().GetPointsOfInterest()) {
        const QPoint centre(qRound(25 * point->m_position.x), qRound(25 * point->m_position.y));
        const bool isGoal = &*point == goal;
        // Inside the point's circle, clear of the members standing at the start point and of the path.
        EXPECT_EQ(QColor(image.pixel(centre + QPoint(-21, -8))), isGoal ? grey : white);
        EXPECT_GT(CountColour(image, QRect(centre - QPoint(26, 2), QSize(4, 4)), red), 0);
    }
    // The watched member is filled light grey; it stands at the top of the line of three.
    const cEntity* watched = Doc().GetWatchedEntity();
    const QPoint centre(qRound(25 * watched->m_position.x), qRound(25 * watched->m_position.y));
    // Ten pixels above the centre is still inside the watched member's circle but clear of the
    // neighbour standing below. The blue rim follows at 16 to 21 pixels above.
    EXPECT_EQ(QColor(image.pixel(centre + QPoint(0, -10))), grey);
    EXPECT_GT(CountColour(image, QRect(centre.x() - 2, centre.y() - 21, 5, 6), QColor(0, 0, 255)), 0);
    // Everything else is white, as far as the picture goes.
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() - 1)), white);
}

TEST_F(ProgramTest, ANetworkReadAnewIsDrawnAnew) {
    StartScene();
    const QRect waypointA(100 - 14, 100 - 14, 28, 28);
    // This first painting also gives the view something to keep of the old network; reading the
    // new file has to drop it, or the purple would show again below.
    EXPECT_GT(CountColour(PaintNetwork(), waypointA, QColor(128, 0, 128)), 30);
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(TestData("scene_recoloured.wpn"))));
    const QImage image = PaintNetwork();
    EXPECT_EQ(CountColour(image, waypointA, QColor(128, 0, 128)), 0);
    EXPECT_GT(CountColour(image, waypointA, QColor(64, 224, 208)), 30);
}

TEST_F(ProgramTest, APaneScrolledALittleShowsExactlyThatPartOfTheDrawing) {
    StartDemo();
    // A fixed pane size, set before the client size is read, since the images and the cut-outs
    // below are all made to that size.
    NetworkView().resize(500, 400);
    const QSize client = NetworkView().GetClientSize();
    // Small steps reuse what the view kept of the network, larger ones draw it anew; both must show the same.
    const QPoint scrolls[] = {QPoint(0, 0), QPoint(40, 30), QPoint(100, 90), QPoint(700, 420),
                              QPoint(650, 400)};
    std::vector<QImage> panes;
    for (const QPoint scroll : scrolls) {
        NetworkView().ScrollToPosition(scroll);
        // Exact, because a position cut short at the end of the range would be compared with the
        // wrong part of the drawing.
        ASSERT_EQ(NetworkView().GetScrollPosition(), scroll);
        // Left unfilled on purpose of the check: PaintClient has to cover every pixel, or leftover
        // memory would differ from the whole drawing.
        QImage pane(client, QImage::Format_RGB32);
        QPainter painter(&pane);
        NetworkView().PaintClient(painter, pane.rect());
        panes.push_back(pane);
    }
    const QImage whole = PaintNetwork();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        // With the pane scrolled to (40, 30), its pixel (0, 0) must equal pixel (40, 30) of the
        // whole.
        EXPECT_EQ(panes[i], whole.copy(QRect(scrolls[i], client))) << scrolls[i].x() << ',' << scrolls[i].y();
    }
}

TEST_F(ProgramTest, TheScrollAreaIsAtLeastTwiceThePane) {
    StartScene();
    const QSize total = NetworkView().GetTotalSize();
    const QSize client = NetworkView().GetClientSize();
    EXPECT_GE(total.width(), 2 * client.width());
    EXPECT_GE(total.height(), 2 * client.height());
    // 31 world units at 25 pixels make 775, the least width however small the pane is.
    EXPECT_GE(total.width(), qCeil(25 * (34.0 - 3.0)));
}

TEST_F(ProgramTest, EnormousCoordinatesAreDrawnWithoutHarm) {
    Start({TestData("huge.wpn"), TestData("idle.stm"), TestData("flipping.stm")});
    const QSize total = NetworkView().GetTotalSize();
    // The drawing area is capped at 16,777,216 pixels each way, however far out the coordinates
    // lie.
    EXPECT_LE(total.width(), 1 << 24);
    EXPECT_LE(total.height(), 1 << 24);
    NetworkView().resize(400, 300);
    // Both ends of the area are painted. Nothing is compared; what counts is that painting comes
    // to an end.
    for (const QPoint scroll : {QPoint(0, 0), QPoint(total.width(), total.height())}) {
        NetworkView().ScrollToPosition(scroll);
        QImage image(NetworkView().GetClientSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        NetworkView().PaintClient(painter, image.rect());
    }
    Timer(3);
    // A failing tick would pause the simulation, so one still running has got through all three.
    EXPECT_FALSE(Doc().IsPaused());
}

TEST_F(ProgramTest, TheTimerDrivesTheSimulation) {
    StartScene();
    const float before = Doc().GetLeader()->m_members[0]->m_position.x;
    // Here the event loop really runs, so the ticks come from the view's own timer and not from
    // the Timer helper. The position is compared with its start after 400 ms, without assuming a
    // number of ticks.
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_NE(Doc().GetLeader()->m_members[0]->m_position.x, before);
}

TEST_F(ProgramTest, OpenReplacesTheNetworkAndRemembersTheFile) {
    StartDemo();
    // Stands in for the file dialog: it is given the filter and returns the chosen path, an empty
    // one meaning cancel. The check inside is an EXPECT, since an ASSERT cannot be used in a
    // function that returns a value.
    app->m_chooseFile = [](const QString& filter) {
        EXPECT_EQ(filter, "Waypoint Networks (*.wpn)");
        return QString::fromStdString(TestData("scene.wpn"));
    };
    app->OnFileOpen();
    EXPECT_FALSE(Doc().IsPaused());
    EXPECT_EQ(Doc().GetNetwork()->size(), 3u);
    // One entry: the network loaded at start-up is not listed, the one opened by command is.
    ASSERT_EQ(app->GetRecentFiles().GetFiles().size(), 1);
    QAction* recent = nullptr;
    // The File menu is searched by the command number kept in each action's data, so the test does
    // not depend on where the entry stands.
    for (QAction* action : Frame().menuBar()->actions().front()->menu()->actions()) {
        if (action->data().toInt() == res::ID_FILE_MRU_FILE1) {
            recent = action;
        }
    }
    ASSERT_NE(recent, nullptr);
    // The entry's number doubles as its mnemonic, and the file is named without its folder.
    EXPECT_EQ(recent->text(), "&1 scene.wpn");
    EXPECT_TRUE(recent->isEnabled());

    // Cancelling the dialog changes nothing and leaves the simulation running.
    app->m_chooseFile = [](const QString&) { return QString(); };
    app->OnFileOpen();
    EXPECT_FALSE(Doc().IsPaused());
    EXPECT_EQ(Doc().GetNetwork()->size(), 3u);

    // A recent file that has gone away leaves the list, and the simulation still runs.
    app->GetRecentFiles().Add(settingsDir.filePath("gone.wpn"));
    // The newest entry comes first, so index 0 is the file just added and scene.wpn has moved to
    // 1. Failing to open it takes the list from two entries back to one.
    app->OnOpenRecentFile(0);
    EXPECT_FALSE(Doc().IsPaused());
    EXPECT_EQ(app->GetRecentFiles().GetFiles().size(), 1);
}

TEST_F(ProgramTest, MenusToolbarAndStatusBarCarryTheirTexts) {
    StartScene();
    const QList<QAction*> menus = Frame().menuBar()->actions();
    // The study commands' own menu, between View and Help, and their File entries are checked with them; so
    // is the Debug menu, before Help.
    ASSERT_EQ(menus.size(), 6);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Edit");
    EXPECT_EQ(menus[2]->text(), "&View");
    EXPECT_EQ(menus[4]->text(), "&Debug");
    EXPECT_EQ(menus[5]->text(), "&Help");
    const QList<QAction*> file = menus[0]->menu()->actions();
    ASSERT_EQ(file.size(), 17);
    EXPECT_EQ(file[0]->text(), "&Open...\tCtrl+O");
    EXPECT_EQ(file[0]->data().toInt(), res::ID_FILE_OPEN);
    EXPECT_EQ(file[1]->text(), "Open Scenario &Folder...");
    EXPECT_EQ(file[2]->text(), "New &Scenario...");
    EXPECT_EQ(file[4]->data().toInt(), res::ID_FILE_SAVE_NETWORK);
    EXPECT_EQ(file[5]->data().toInt(), res::ID_FILE_SAVE_NETWORK_AS);
    EXPECT_TRUE(file[9]->isSeparator());
    EXPECT_EQ(file[10]->text(), "Open &Run...");
    EXPECT_EQ(file[11]->text(), "Save R&un...");
    EXPECT_EQ(file[12]->text(), "Export Re&cording...");
    EXPECT_EQ(file[12]->data().toInt(), res::ID_FILE_EXPORT_RECORDING);
    EXPECT_TRUE(file[13]->isSeparator());
    EXPECT_EQ(file[14]->text(), "Recent File");
    EXPECT_FALSE(file[14]->isEnabled());
    EXPECT_TRUE(file[15]->isSeparator());
    EXPECT_EQ(file[16]->text(), "E&xit");
    EXPECT_EQ(file[16]->data().toInt(), res::ID_APP_EXIT);
    QList<QAction*> view = menus[2]->menu()->actions();
    // The toggles of the bars and the docks first, then the window's own commands (their effects are the
    // window tests').
    ASSERT_EQ(view.size(), 24);
    EXPECT_EQ(view[0]->text(), "&Toolbar");
    EXPECT_EQ(view[1]->text(), "&Status Bar");
    EXPECT_EQ(view[2]->text(), "&Inspector");
    EXPECT_EQ(view[3]->text(), "Time&line");
    EXPECT_EQ(view[4]->text(), "&Breakpoints");
    EXPECT_EQ(view[5]->text(), "&Messages");
    EXPECT_EQ(view[6]->text(), "Scri&pt Debugger");
    EXPECT_EQ(view[7]->text(), "P&ython Console");
    EXPECT_EQ(view[8]->text(), "&Editor");
    view.remove(3, 3);
    view.remove(4, 1);
    EXPECT_TRUE(view[5]->isSeparator());
    EXPECT_EQ(view[6]->text(), "&Zoom In");
    EXPECT_EQ(view[7]->text(), "Zoom &Out");
    EXPECT_EQ(view[8]->text(), "&Fit Network");
    EXPECT_EQ(view[9]->text(), "&Actual Size");
    EXPECT_EQ(view[10]->text(), "Follow &Watched Entity");
    EXPECT_EQ(view[11]->text(), "Edit Networ&k");
    EXPECT_TRUE(view[11]->isCheckable());
    EXPECT_TRUE(view[12]->isSeparator());
    EXPECT_EQ(view[13]->text(), "Zoom I&n Diagram");
    EXPECT_EQ(view[14]->text(), "Zoom O&ut Diagram");
    EXPECT_EQ(view[15]->text(), "Fit &Diagram");
    EXPECT_EQ(view[16]->text(), "Diagram &100 %");
    EXPECT_EQ(view[17]->text(), "Follow &Current State");
    EXPECT_TRUE(view[17]->isCheckable());
    EXPECT_TRUE(view[18]->isSeparator());
    EXPECT_EQ(view[19]->text(), "&Reset Layout");
    const QList<QAction*> help = menus[5]->menu()->actions();
    ASSERT_EQ(help.size(), 5);
    EXPECT_EQ(help[0]->text(), "&Contents");
    EXPECT_EQ(help[1]->text(), "&Legend");
    EXPECT_EQ(help[2]->text(), "&Keyboard Shortcuts");
    EXPECT_TRUE(help[3]->isSeparator());
    EXPECT_EQ(help[4]->text(), "&About Trellwick...");
    help[4]->trigger();
    EXPECT_EQ(aboutShown, 1);

    // Accelerators.
    const struct {
        int id;
        QList<QKeySequence> keys;
    } accelerators[] = {
        {res::ID_FILE_OPEN, {QKeySequence("Ctrl+O")}},
        {res::ID_EDIT_COPY, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
        {res::ID_EDIT_CUT, {QKeySequence("Shift+Del"), QKeySequence("Ctrl+X")}},
        {res::ID_EDIT_PASTE, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
        {res::ID_EDIT_UNDO, {QKeySequence("Alt+Backspace"), QKeySequence("Ctrl+Z")}},
        {res::ID_NEXT_PANE, {QKeySequence("F6")}},
        {res::ID_PREV_PANE, {QKeySequence("Shift+F6")}},
    };
    for (const auto& accelerator : accelerators) {
        QAction* action = Frame().FindCommand(accelerator.id);
        ASSERT_NE(action, nullptr) << accelerator.id;
        EXPECT_EQ(action->shortcuts(), accelerator.keys) << accelerator.id;
    }
    Frame().FindCommand(res::ID_NEXT_PANE)->trigger();
    Frame().FindCommand(res::ID_NEXT_PANE)->trigger();

    // Toolbar: Open, a separator, About, at 16 x 15; the simulation's buttons follow.
    const QList<QAction*> buttons = Frame().GetToolBar()->actions();
    ASSERT_GE(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->data().toInt(), res::ID_FILE_OPEN);
    EXPECT_TRUE(buttons[1]->isSeparator());
    EXPECT_EQ(buttons[2]->data().toInt(), res::ID_APP_ABOUT);
    EXPECT_EQ(Frame().GetToolBar()->iconSize(), QSize(16, 15));
    Frame().FindCommand(res::ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(Frame().GetToolBar()->isVisible());

    // Status bar.
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Ready");
    ASSERT_EQ(Frame().GetIndicators().size(), 3u);
    EXPECT_EQ(Frame().GetIndicators()[0]->text(), "CAP");
    EXPECT_EQ(Frame().GetIndicators()[1]->text(), "NUM");
    EXPECT_EQ(Frame().GetIndicators()[2]->text(), "SCRL");

    // The panes: tree on the left, network above diagram on the right.
    EXPECT_EQ(Frame().GetOuterSplitter()->widget(0), &Tree());
    EXPECT_EQ(Frame().GetOuterSplitter()->widget(1), Frame().GetInnerSplitter());
    EXPECT_EQ(Frame().GetInnerSplitter()->widget(0), &NetworkView());
    EXPECT_EQ(Frame().GetInnerSplitter()->widget(1), &Diagram());
    EXPECT_LE(Frame().GetOuterSplitter()->sizes().front(), 370);
    EXPECT_EQ(Frame().windowTitle().contains("Trellwick"), true);
}

TEST(AboutBox, ShowsTheProgramsNameAndVersion) {
    // Made directly, without the program fixture, whose About command only counts.
    CAboutDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "About Trellwick");
    EXPECT_TRUE(dialog.isModal());
    bool sawText = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        sawText |= label->text() == "Trellwick Version 1.0";
    }
    EXPECT_TRUE(sawText);
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_TRUE(buttons[0]->isDefault());
    buttons[0]->click();
    // A dialog's result starts as Rejected, so Accepted shows that the button is connected. The
    // dialog is not shown or run for this.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ProgramTest, ADiagramTheLayoutRefusesLeavesThePreviousOneInPlace) {
    Start({TestData("scene.wpn"), TestData("unlayoutable.stm"), TestData("flipping.stm")});
    // A machine that can be laid out comes first, so that there is a picture to keep.
    Doc().SetWatchedEntity(Doc().GetLeader()->m_members[0]);
    ASSERT_EQ(Diagram().GetRebuildCount(), 1);
    const QImage before = Diagram().RenderDiagram();
    ASSERT_FALSE(before.isNull());
    Doc().SetWatchedEntity(Doc().GetLeader());  // its state's name is no DOT identifier
    // The document now watches the leader, but the rebuild did not succeed and is not counted; the
    // error text is what tells this from a view that was not notified.
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    EXPECT_FALSE(Diagram().GetLayoutError().empty());
    EXPECT_EQ(Diagram().RenderDiagram(), before);
}

}  // namespace
