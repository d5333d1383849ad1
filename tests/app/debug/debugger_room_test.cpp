// A stop in a script call gives the Debugger dock room to be read in: the call stack, the locals and the
// watches each get a share of the width and a few rows of height, and a Messages dock below it gives up all
// but its last lines. Measured against the window and the trees' own rows, never in pixels of a font.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDockWidget>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "app/debug/script_debugger_pane.h"
#include "app/views/messages_pane.h"
#include "script/script_debugger.h"
#include "tests/app/study_support.h"

namespace {

struct WindowSize {
    int width;
    int height;
    int rows;  // rows of the call stack in view at least
};

class DebuggerRoomTest : public StudyTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void TearDown() override { cScriptDebugger::Get().ClearBreakpoints(); }
    CScriptDebuggerPane& Pane() const { return *Frame().findChild<CScriptDebuggerPane*>(); }
};

TEST_P(DebuggerRoomTest, AStopGivesTheDebuggerRoomForItsColumns) {
    const WindowSize size = GetParam();
    StartDemo(5);
    Frame().resize(size.width, size.height);
    Frame().show();
    CMessagesPane& messages = *app->GetMessagesPane();
    messages.show();
    QApplication::processEvents();
    const std::string file = ProgramData("SquadMember.stm");
    cScriptBreakpoint breakpoint;
    breakpoint.file = file;
    breakpoint.line = 0;
    {
        // The line of AtGoal's test, where the members stop every tick until they arrive.
        std::ifstream in(file);
        std::string line;
        bool inAtGoal = false;
        for (int number = 1; std::getline(in, line); ++number) {
            inAtGoal = inAtGoal || line.find("class AtGoal") != std::string::npos;
            if (inAtGoal && line.find("return self.member.goal_reached()") != std::string::npos) {
                breakpoint.line = number;
                break;
            }
        }
    }
    ASSERT_GT(breakpoint.line, 0);
    Pane().AddBreakpoint(breakpoint);

    bool stopped = false;
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!Pane().IsStopped()) {
            return;
        }
        if (!stopped) {
            stopped = true;
            QApplication::processEvents();
            const int across = Frame().width();
            for (QTreeWidget* tree : {Pane().GetStack(), Pane().GetLocals(), Pane().GetWatches()}) {
                SCOPED_TRACE(tree->headerItem()->text(0).toStdString());
                EXPECT_GE(tree->width(), across / 8) << tree->width() << " of " << across;
                // The first column shows its text, and the second has room beside it.
                EXPECT_LT(tree->columnWidth(0), tree->viewport()->width() * 3 / 4);
            }
            QTreeWidget& stack = *Pane().GetStack();
            ASSERT_GT(stack.topLevelItemCount(), 0);
            const int row = stack.visualItemRect(stack.topLevelItem(0)).height();
            ASSERT_GT(row, 0);
            EXPECT_GE(stack.viewport()->height(), size.rows * row) << stack.viewport()->height();
            // The Messages dock keeps a few lines; the debugger has more.
            EXPECT_TRUE(messages.isVisible());
            EXPECT_GE(Pane().height(), messages.height()) << Pane().height() << " vs " << messages.height();
            EXPECT_GE(Pane().width(), across / 2);
        }
        cScriptDebugger::Get().ClearBreakpoints();
        Pane().GetAction(cDebugCommand::kContinue)->trigger();
    });
    driver.start();
    for (int tick = 0; tick < 5 && !stopped; ++tick) {
        Timer(1);
    }
    driver.stop();
    EXPECT_TRUE(stopped);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DebuggerRoomTest,
                         ::testing::Values(WindowSize{1280, 800, 4}, WindowSize{800, 600, 2}),
                         [](const ::testing::TestParamInfo<WindowSize>& shown) {
                             return std::to_string(shown.param.width) + "x" + std::to_string(shown.param.height);
                         });

}  // namespace
