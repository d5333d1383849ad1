// The editor dock gives its room to the code: the Problems list under it asks for a few rows, and folds to
// one while nothing is found.
#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "tests/app/app_test_support.h"

namespace {

TEST(EditorDockRoomTest, TheCodeGetsMostOfTheDockAndAnEmptyProblemsListFolds) {
    QTemporaryDir dir;
    const std::string good = dir.filePath("SquadMember.stm").toStdString();
    const std::string bad = dir.filePath("Broken.stm").toStdString();
    std::ofstream(good, std::ios::binary) << ReadFile(ProgramData("SquadMember.stm"));
    std::ofstream(bad, std::ios::binary) << "<states>\nIdle\n</states>\n<state>\nIdle 0\n<bogus>\n</state>\n";

    CEditorDock dock;
    dock.m_reportProblem = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    dock.resize(640, 720);
    ASSERT_NE(dock.OpenFileAt(good, 1), nullptr);
    dock.show();
    QApplication::processEvents();
    auto* splitter = qobject_cast<QSplitter*>(dock.widget());
    ASSERT_NE(splitter, nullptr);
    QTreeWidget& problems = *dock.GetProblems();
    const QWidget& code = *splitter->widget(0);
    // Nothing found: the list is folded to its header and a row, the code has the rest.
    EXPECT_EQ(problems.topLevelItemCount(), 0);
    const int folded = problems.height();
    EXPECT_LE(folded, problems.header()->height() + 3 * problems.fontMetrics().height());
    EXPECT_GE(code.height(), splitter->height() - folded - splitter->handleWidth());

    ASSERT_NE(dock.OpenFileAt(bad, 6), nullptr);
    QApplication::processEvents();
    ASSERT_GE(problems.topLevelItemCount(), 1);
    ASSERT_TRUE(problems.isVisible());
    const int row = problems.visualItemRect(problems.topLevelItem(0)).height();
    ASSERT_GT(row, 0);
    // The list shows its rows (a few of them, then it scrolls); the code keeps most of the height.
    EXPECT_GE(problems.viewport()->height(), row);
    EXPECT_LE(problems.viewport()->height(), 6 * row);
    EXPECT_GE(code.height(), 3 * problems.height()) << code.height() << " vs " << problems.height();
    // Mended, the list goes again.
    CEditorTab& tab = *dock.GetCurrentTab();
    tab.GetEditor()->setText(QString::fromStdString(ReadFile(ProgramData("SquadMember.stm"))));
    tab.CheckNow();
    QApplication::processEvents();
    EXPECT_EQ(problems.topLevelItemCount(), 0);
    EXPECT_LE(problems.height(), folded);
}

}  // namespace
