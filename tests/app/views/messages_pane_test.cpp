#include <gtest/gtest.h>
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/messages_pane.h"
#include "tests/app/app_test_support.h"

namespace {

TEST(MessagesPane, KeepsEveryMessageAndShowsItselfWithItsEntryInTheViewMenu) {
    QMainWindow frame;
    QMenu* view = frame.menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("&Inspector"));
    view->addSeparator();
    CMessagesPane* pane = CMessagesPane::AttachTo(frame);
    EXPECT_TRUE(pane->isHidden());
    ASSERT_EQ(view->actions().size(), 3);
    EXPECT_EQ(view->actions()[1], pane->toggleViewAction());
    EXPECT_EQ(pane->toggleViewAction()->text(), QStringLiteral("&Messages"));

    pane->Append("a.stm:3: warning: first\n");
    pane->Append("a.stm:9: warning: second");
    EXPECT_FALSE(pane->isHidden());
    EXPECT_EQ(pane->GetCount(), 2);
    EXPECT_EQ(pane->GetText(), QStringLiteral("a.stm:3: warning: first\na.stm:9: warning: second"));
}

// The window's own reporter: a file that loads with a warning gives a line in the pane, once for the three
// members that load it, and no box (a box would hold this test in its event loop).
TEST(MessagesPane, TheWindowPutsALoadWarningThereOnce) {
    QTemporaryDir settings;
    CTrellwickApp::Options options;
    options.manageScriptEngine = false;
    options.settingsFile = settings.filePath("settings.ini");
    options.scenario = {TestData("scene.wpn"), TestData("idle.stm"), TestData("unknown_target.stm")};
    CTrellwickApp app(options);
    ASSERT_TRUE(app.InitInstance());
    CMessagesPane* pane = app.GetMessagesPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetCount(), 2) << pane->GetText().toStdString();
    EXPECT_TRUE(pane->GetText().contains(QStringLiteral(
        "unknown_target.stm:8: warning: the target 'Restng' is not a state of this machine, so "
        "the transition never fires; did you mean Resting?")))
        << pane->GetText().toStdString();
    app.ExitInstance();
}

}  // namespace
