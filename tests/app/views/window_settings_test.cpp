#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>

#include "app/shell/recent_file_list.h"
#include "app/shell/resources.h"
#include "app/shell/window_settings.h"
#include "app/views/watched_entity_view.h"
#include "tests/app/study_support.h"

namespace {

// Adds an orderly exit and a start without a window to the shared fixture. Both work on the
// fixture's one application pointer.
class WindowSettingsTest : public StudyTest {
protected:
    // The same path throughout a test, so a second start reads what the first one left.
    QString SettingsFile() const { return dir.filePath("settings.ini"); }
    // Ends the program as closing its window does, so it writes what it keeps.
    void Exit() {
        // ExitInstance has to come before the reset, while the window and its views still exist to
        // be read. After this, Frame(), NetworkView() and the like may not be used until the next
        // start.
        app->ExitInstance();
        app.reset();
    }
    void StartHeadlessLike() {
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        options.showMainWindow = false;
        options.settingsFile = SettingsFile();
        options.scenario = {TestData("scene.wpn"), TestData("idle.stm"), TestData("flipping.stm")};
        app = std::make_unique<CTrellwickApp>(options);
        // Set before InitInstance, so that messages from loading the scenario reach the test as
        // well.
        app->SetReporter(&reporter);
        ASSERT_TRUE(app->InitInstance());
    }
    QStatusBar& Bar() const { return *Frame().statusBar(); }
};

TEST_F(WindowSettingsTest, WhatTheUserSetIsThereAgainAtTheNextStart) {
    StartScene();
    Frame().showNormal();
    Frame().setGeometry(60, 50, 1100, 760);
    QApplication::processEvents();
    NetworkView().SetZoom(4.0);
    NetworkView().SetFollow(false);
    NetworkView().ScrollToPosition({130, 90});
    const QPoint scrolled = NetworkView().GetScrollPosition();
    Frame().GetOuterSplitter()->setSizes({250, 600});
    const QList<int> outer = Frame().GetOuterSplitter()->sizes();
    Frame().GetInspectorDock()->hide();
    ASSERT_TRUE(Clock().SetSpeed(2.0));
    Exit();

    StartScene();
    EXPECT_NEAR(NetworkView().GetZoom(), 4.0, 1e-9);
    EXPECT_FALSE(NetworkView().IsFollowing());
    EXPECT_FALSE(Command(res::ID_VIEW_FOLLOW)->isChecked());
    EXPECT_EQ(NetworkView().GetScrollPosition(), scrolled);
    EXPECT_EQ(Frame().GetOuterSplitter()->sizes().front(), outer.front());
    EXPECT_FALSE(Frame().GetInspectorDock()->isVisible());
    EXPECT_FALSE(Command(res::ID_VIEW_INSPECTOR)->isChecked());
    EXPECT_EQ(Clock().GetSpeed(), 2.0);
    EXPECT_EQ(Frame().size(), QSize(1100, 760));

    // Reset Layout: the panes, docks and view as a first start has them; the speed is not layout.
    Trigger(res::ID_VIEW_RESET_LAYOUT);
    EXPECT_EQ(NetworkView().GetZoom(), 1.0);
    EXPECT_TRUE(NetworkView().IsFollowing());
    EXPECT_TRUE(Command(res::ID_VIEW_FOLLOW)->isChecked());
    EXPECT_TRUE(Frame().GetInspectorDock()->isVisible());
    EXPECT_TRUE(Frame().GetToolBar()->isVisible());
    // 1100 pixels are too few for the tree's first width beside the inspector and half the window.
    EXPECT_LT(Frame().GetOuterSplitter()->sizes().front(), res::kTreePaneWidth);
    EXPECT_GE(NetworkView().width(), 1100 / 2);
    EXPECT_EQ(Frame().dockWidgetArea(Frame().GetInspectorDock()), Qt::RightDockWidgetArea);
    EXPECT_EQ(Clock().GetSpeed(), 2.0);
}

TEST_F(WindowSettingsTest, TheZoomKeptForOneNetworkIsNotGivenToAnother) {
    StartScene();
    NetworkView().SetFollow(false);
    NetworkView().SetZoom(4.0);
    NetworkView().ScrollToPosition({130, 90});
    // Opened in the window: the other network starts at actual size from its corner.
    WriteFile(Path("other.wpn"), ReadFile(TestData("scene.wpn")));
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(Path("other.wpn"))));
    EXPECT_EQ(NetworkView().GetZoom(), 1.0);
    EXPECT_EQ(NetworkView().GetScrollPosition(), QPoint(0, 0));
    NetworkView().SetZoom(4.0);
    Exit();
    // The next start reads the scenario's own network, not the one the zoom was kept for.
    StartScene();
    EXPECT_EQ(NetworkView().GetZoom(), 1.0);
    NetworkView().SetZoom(2.0);
    Exit();
    StartScene();  // and the same network again gets its zoom back
    EXPECT_EQ(NetworkView().GetZoom(), 2.0);
}

// Seeds the file with values that differ from a first start's, then checks both directions: the
// run must not take them up, and must leave them as they were.
TEST_F(WindowSettingsTest, ARunWithoutAWindowNeitherReadsNorWritesThem) {
    {
        // The inner block ends the store's life before the application starts; QSettings writes
        // its pending changes when it is destroyed.
        QSettings store(SettingsFile(), QSettings::IniFormat);
        store.setValue(settings::kGeometry, QByteArray("not a geometry"));
        store.setValue(settings::kNetworkZoom, 8.0);
        store.setValue(settings::kFollow, false);
    }
    StartHeadlessLike();
    EXPECT_EQ(NetworkView().GetZoom(), 1.0);
    EXPECT_TRUE(NetworkView().IsFollowing());
    EXPECT_TRUE(Frame().GetInspectorDock()->isHidden());  // the snapshot shows the three panes alone
    // Differs from both the default 1.0 and the stored 8.0, so a zoom written at exit would show
    // up in the file.
    NetworkView().SetZoom(2.0);
    Exit();
    QSettings store(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(store.value(settings::kGeometry).toByteArray(), QByteArray("not a geometry"));
    EXPECT_EQ(store.value(settings::kNetworkZoom).toDouble(), 8.0);
    EXPECT_FALSE(store.value(settings::kFollow).toBool());
    // These keys were not seeded, so finding one would mean that the run had written it.
    for (const char* key :
         {settings::kState, settings::kOuterSplitter, settings::kNetworkScroll, settings::kSpeed}) {
        EXPECT_FALSE(store.contains(key)) << key;
    }
}

TEST_F(WindowSettingsTest, DamagedEntriesLeaveAFirstStartsLayout) {
    {
        QSettings store(SettingsFile(), QSettings::IniFormat);
        // The length is given because these are raw bytes: two control bytes and seven letters
        // make nine. The second escape ends before the "g", which is no hexadecimal digit.
        store.setValue(settings::kGeometry, QByteArray("\x01\x02garbage", 9));
        store.setValue(settings::kState, QByteArray("nonsense"));
        store.setValue(settings::kOuterSplitter, QByteArray("x"));
        store.setValue(settings::kNetworkZoom, QStringLiteral("huge"));
        // A proper number this time, but not a speed that is taken up: the clock must start at 1.0
        // all the same.
        store.setValue(settings::kSpeed, 3.5);
    }
    StartScene();
    EXPECT_EQ(NetworkView().GetZoom(), 1.0);
    EXPECT_EQ(Clock().GetSpeed(), 1.0);
    EXPECT_TRUE(Frame().GetInspectorDock()->isVisible());
    // A zoom past the ends reads as the nearest end.
    Exit();
    {
        // Written after Exit, since the ending run stores its own zoom and would replace this one.
        QSettings store(SettingsFile(), QSettings::IniFormat);
        store.setValue(settings::kNetworkZoom, 1e9);
    }
    StartScene();
    // A number out of range is brought to the nearest limit, unlike the word above, which gave the
    // default of 1.0.
    EXPECT_EQ(NetworkView().GetZoom(), CWaypointNetworkView::kMaxZoom);
}

// Needs no application: the two functions work on any QSettings, here one in a temporary folder.
TEST(ScriptTimeLimitSetting, ReadsTheUsersSecondsOrTheDefault) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(ReadScriptTimeLimit(store), settings::kDefaultScriptTimeLimit);
    // Zero is a limit in its own right and is kept, and a number stored as text counts as that
    // number. Negative values and words give the default. So does "nan", which Qt converts to a
    // double without reporting failure, so a check on the conversion alone would let it through.
    const struct {
        QVariant stored;
        double read;
    } cases[] = {{0.5, 0.5},
                 {0.0, 0.0},
                 {QStringLiteral("7"), 7.0},
                 {-1.0, settings::kDefaultScriptTimeLimit},
                 {QStringLiteral("soon"), settings::kDefaultScriptTimeLimit},
                 {QStringLiteral("nan"), settings::kDefaultScriptTimeLimit}};
    for (const auto& c : cases) {
        store.setValue(settings::kScriptTimeLimit, c.stored);
        EXPECT_EQ(ReadScriptTimeLimit(store), c.read) << c.stored.toString().toStdString();
    }
    WriteScriptTimeLimit(store, 3.25);
    store.sync();
    QSettings again(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(ReadScriptTimeLimit(again), 3.25);
}

// Four paths are opened but they lead to two files, since three of them are ways to reach the same
// scene.wpn. Removing the other file then shows how the menu and the list treat an entry that has
// gone.
TEST_F(WindowSettingsTest, ARecentFileIsListedOnceHoweverItWasReachedAndAMissingOneIsMarked) {
    StartScene();
    namespace fs = std::filesystem;
    const std::string folder = Path("nets");
    // The subfolder has to exist for the path through "sub/.." to resolve.
    fs::create_directories(folder + "/sub");
    fs::copy_file(TestData("scene.wpn"), folder + "/scene.wpn");
    fs::create_symlink(folder + "/scene.wpn", folder + "/link.wpn");
    // A copy is a file of its own, whatever its contents, so it gets its own entry.
    fs::copy_file(TestData("scene.wpn"), folder + "/gone.wpn");
    for (const std::string& path :
         {folder + "/scene.wpn", folder + "/sub/../scene.wpn", folder + "/link.wpn", folder + "/gone.wpn"}) {
        ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(path))) << path;
    }
    CRecentFileList& recent = app->GetRecentFiles();
    ASSERT_EQ(recent.GetFiles().size(), 2);
    // The newest file comes first, so gone.wpn is at 0 and the scene at 1. The expected path is
    // made canonical because the temporary folder may itself lie behind a link.
    EXPECT_EQ(recent.GetFiles()[1], QString::fromStdString(fs::canonical(folder + "/scene.wpn").string()));

    fs::remove(folder + "/gone.wpn");
    // The file was removed behind the application's back, so the menu has to be brought up to date
    // before its text is read.
    Frame().UpdateRecentFileMenu();
    QAction* gone = nullptr;
    for (QAction* action : Frame().menuBar()->actions().front()->menu()->actions()) {
        // Menu entries carry their command id as data; those without any read as 0 and are passed
        // over.
        if (action->data().toInt() == res::ID_FILE_MRU_FILE1) {
            gone = action;
        }
    }
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->text(), "&1 gone.wpn (missing)");
    gone->trigger();
    EXPECT_TRUE(reporter.messages.empty());  // it goes quietly: the mark said so already
    ASSERT_EQ(recent.GetFiles().size(), 1);
    EXPECT_TRUE(recent.GetFiles()[0].endsWith("scene.wpn"));
}

TEST_F(WindowSettingsTest, AfterAReloadTheTreeHighlightsTheWatchedEntity) {
    StartScene();
    // Watched by a click in the network view, not through the tree.
    Tree().setCurrentItem(Tree().topLevelItem(1));  // the user had member 1 highlighted
    Doc().SetWatchedEntity(Members()[1]);
    // Nothing touched the tree since member 1 was highlighted, so the highlight must have followed
    // the document.
    EXPECT_EQ(CSquadView::GetItemEntity(Tree().currentItem()), Members()[1]);
    Trigger(res::ID_FILE_RELOAD_STATE_MACHINES);
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    // The same pointer as before: reloading state machines replaces the machines, not the
    // entities.
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[1]);
    ASSERT_NE(Tree().currentItem(), nullptr);
    EXPECT_EQ(CSquadView::GetItemEntity(Tree().currentItem()), Members()[1]);
    // An item of the watched entity that the user chose stays chosen.
    QTreeWidgetItem* state = Tree().topLevelItem(2)->child(0);
    // Copied now, because the reload deletes the item. Afterwards the choice can be recognised
    // just by its text and its entity, not by its pointer.
    const QString stateName = state->text(0);
    Tree().setCurrentItem(state);
    Trigger(res::ID_FILE_RELOAD_STATE_MACHINES);  // the tree is made anew: `state` is gone
    ASSERT_NE(Tree().currentItem(), nullptr);
    EXPECT_EQ(Tree().currentItem()->text(0), stateName);
    EXPECT_EQ(CSquadView::GetItemEntity(Tree().currentItem()), Members()[1]);
}

TEST_F(WindowSettingsTest, TheTickPaneSaysWaitingWhileADialogHoldsTheClockAndStoppedOnlyAfterAScriptError) {
    StartScene();
    Timer(2);
    QString duringOpen;
    // Runs in place of the file dialog, inside the Trigger call, so the pane's text is caught
    // while the command is still waiting for an answer.
    app->m_chooseFile = [&](const QString&) {
        Status().Refresh();  // as the pane's repaint under the dialog does
        duringOpen = Status().GetTickText();
        return QString();
    };
    Trigger(res::ID_FILE_OPEN);
    EXPECT_EQ(duringOpen, "Tick 2 (waiting)");
    QString duringExport;
    app->m_chooseSaveFile = [&](const QString&, const QString&, const QString&) {
        Status().Refresh();
        duringExport = Status().GetTickText();
        return QString();
    };
    Trigger(res::ID_FILE_EXPORT_WORLD);
    EXPECT_EQ(duringExport, "Tick 2 (waiting)");
    // Both commands have returned, so the mark must be gone, and the count still at 2 shows that
    // no tick slipped in.
    Status().Refresh();
    EXPECT_EQ(Status().GetTickText(), "Tick 2");
    // The hooks go with this application; the next one has to be given its own.
    app.reset();

    Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    // The script error stops the run somewhere within these ticks, so the checks below look at the
    // ending of the text and not at the tick number.
    Timer(3);
    ASSERT_TRUE(Doc().IsPaused());
    Status().Refresh();
    EXPECT_TRUE(Status().GetTickText().endsWith(" (stopped)")) << Status().GetTickText().toStdString();
    // A dialog over a stopped run does not make it look merely held.
    app->m_chooseFile = [&](const QString&) {
        Status().Refresh();  // as the pane's repaint under the dialog does
        duringOpen = Status().GetTickText();
        return QString();
    };
    // Both conditions hold now, a stopped run and an open dialog, and the stopped one must win.
    Trigger(res::ID_FILE_OPEN);
    EXPECT_TRUE(duringOpen.endsWith(" (stopped)")) << duringOpen.toStdString();
}

TEST_F(WindowSettingsTest, ANarrowStatusBarDropsPanesInOrderAndShortensTheWatchedOne) {
    StartScene();
    Frame().showNormal();
    Frame().GetInspectorDock()->hide();  // so the window itself can be made that narrow
    const QWidget* tick = Bar().findChild<QWidget*>("tickPane");
    const QWidget* time = Bar().findChild<QWidget*>("timePane");
    const QWidget* watched = Bar().findChild<QWidget*>("watchedPane");
    // findChild gives null when no widget has that object name, so a renamed pane ends the test
    // here.
    ASSERT_TRUE(tick && time && watched);
    const std::vector<const QWidget*> panes{tick,
                                            time,
                                            watched,
                                            Frame().GetIndicators()[0],
                                            Frame().GetIndicators()[1],
                                            Frame().GetIndicators()[2]};
    // Starts at all six panes and is lowered after each width. The widths must run from wide to
    // narrow for the comparison in the loop to mean anything.
    int shownBefore = static_cast<int>(panes.size());
    for (int width : {1280, 700, 520, 400, 330, 260, 200}) {
        SCOPED_TRACE(width);
        Frame().resize(width, 600);
        QApplication::processEvents();
        std::vector<QRect> shown;
        for (const QWidget* pane : panes) {
            if (pane->isVisible()) {
                // Positions are turned into the bar's own coordinates, so boxes can be compared
                // whatever parent a pane has.
                const QRect box(pane->mapTo(&Bar(), QPoint(0, 0)), pane->size());
                EXPECT_TRUE(Bar().rect().contains(box)) << pane->objectName().toStdString();
                // Each box is tested against those already accepted, which covers every pair once:
                // with six panes shown, fifteen comparisons.
                for (const QRect& other : shown) {
                    EXPECT_FALSE(other.intersects(box)) << pane->objectName().toStdString();
                }
                shown.push_back(box);
            }
        }
        // The watched pane always stays; the others go one by one, never coming back as the bar narrows.
        EXPECT_TRUE(watched->isVisible());
        EXPECT_LE(static_cast<int>(shown.size()), shownBefore);
        shownBefore = static_cast<int>(shown.size());
        if (width >= 1280) {
            EXPECT_EQ(shown.size(), panes.size());
        }
        // Read one way: a hidden tick pane requires a hidden time pane, while time may be hidden
        // with the tick count still there.
        if (!tick->isVisible()) {
            EXPECT_FALSE(time->isVisible());  // time goes before the tick count
        }
    }
    // As narrow as the window goes, the lock-key indicators have given way to what matters more.
    ASSERT_LE(Bar().width(), 420);
    for (const QLabel* indicator : Frame().GetIndicators()) {
        EXPECT_FALSE(indicator->isVisible()) << indicator->text().toStdString();
    }
    // Holds the count from the last, narrowest width, so this makes sure that something really was
    // dropped.
    EXPECT_LT(shownBefore, static_cast<int>(panes.size()));
}

TEST_F(WindowSettingsTest, LongNamesEndInAnEllipsisInTheTreeAndTheStatusBar) {
    // W is among the widest letters, so 120 of them outgrow both the tree pane and the status pane
    // at this window size.
    const std::string name(120, 'W');
    WriteFile(Path("long.stm"), "<states>\n" + name + "\n</states>\n<state>\n" + name + " 0\n</state>\n");
    Start({TestData("scene.wpn"), TestData("idle.stm"), Path("long.stm")});
    Frame().showNormal();
    Frame().resize(900, 600);
    QApplication::processEvents();
    // The tree's one column is the pane's width; the delegate shortens what does not fit, with an ellipsis.
    QTreeWidgetItem* member = Tree().topLevelItem(1);
    member->setExpanded(true);
    QTreeWidgetItem* state = member->child(0);
    // The item keeps the whole name; shortening happens when it is drawn and must not touch the
    // data.
    ASSERT_EQ(state->text(0), QString::fromStdString(name));
    EXPECT_EQ(state->toolTip(0), QString::fromStdString(name));
    EXPECT_EQ(Tree().textElideMode(), Qt::ElideRight);
    EXPECT_LE(Tree().header()->sectionSize(0), Tree().viewport()->width());
    // Together with the check above: the column fits the pane and the text does not fit the
    // column, so the name has to be cut, and with no horizontal scroll bar the tooltip is where it
    // can be read in full.
    EXPECT_GT(Tree().fontMetrics().horizontalAdvance(state->text(0)), Tree().viewport()->width());
    EXPECT_EQ(Tree().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The status bar's watched pane says as much as fits, and all of it in its tooltip.
    EXPECT_EQ(Status().GetWatchedText(), QString::fromStdString("Squad Member 1: " + name));
    const QString shown = Status().GetWatchedShownText();
    // The cut comes at the end, so the entity's name and the start of the state's stay readable.
    EXPECT_TRUE(shown.startsWith("Squad Member 1: W"));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(Bar().findChild<QWidget*>("watchedPane")->toolTip(), Status().GetWatchedText());
}

}  // namespace
