// The script debugger in the whole program: a breakpoint in the demonstration's AtGoal transition stops the
// run inside the call, the dock shows where and the member's goal, Step Over walks on, Continue runs on.
#include <QAction>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/debug/script_debugger_pane.h"
#include "script/script_debugger.h"
#include "tests/app/study_support.h"

namespace {

// The line of AtGoal's should_transition body in the program's member machine.
int AtGoalReturnLine() {
    std::ifstream in(ProgramData("SquadMember.stm"));
    std::string line;
    int number = 0;
    bool inClass = false;
    while (std::getline(in, line)) {
        ++number;
        inClass = inClass || line.find("class AtGoal") != std::string::npos;
        if (inClass && line.find("return self.member.goal_reached()") != std::string::npos) {
            return number;
        }
    }
    return 0;
}

QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& name) {
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == name) {
            return item->child(i);
        }
    }
    return nullptr;
}

class ScriptDebuggerPaneTest : public StudyTest {
protected:
    void TearDown() override { cScriptDebugger::Get().ClearBreakpoints(); }
};

TEST_F(ScriptDebuggerPaneTest, StopsInAtGoalStepsAndContinues) {
    StartDemo(5);
    auto* pane = Frame().findChild<CScriptDebuggerPane*>();
    ASSERT_NE(pane, nullptr);
    const int line = AtGoalReturnLine();
    ASSERT_GT(line, 0);
    cScriptBreakpoint breakpoint;
    breakpoint.file = "SquadMember.stm";
    breakpoint.line = line;
    pane->AddBreakpoint(breakpoint);

    // What the dock shows at each stop, then the next command, as a person would give them.
    std::vector<QString> where;
    QString goal;
    std::uint64_t ticksWhileStopped = 1;
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!pane->IsStopped()) {
            return;
        }
        QTreeWidget* stack = pane->GetStack();
        where.push_back(stack->topLevelItemCount() > 0 ? stack->topLevelItem(0)->text(1) : QString());
        if (where.size() == 1) {
            QTreeWidgetItem* self = pane->GetLocals()->topLevelItem(0);
            QTreeWidgetItem* goalItem = Child(Child(self, QStringLiteral("member")), QStringLiteral("goal"));
            goal = goalItem != nullptr ? goalItem->text(1) : QString();
            if (const char* shots = std::getenv("TRELLWICK_SCREENSHOT_DIR")) {
                pane->AddWatch(QStringLiteral("self.member.goal_reached()"));
                Frame().grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/debugger-stopped.png"));
            }
            // A tick asked for now is not run inside the stopped one.
            const std::uint64_t atStop = Doc().GetTickCount();
            Timer(1);
            ticksWhileStopped = Doc().GetTickCount() - atStop;
            pane->GetAction(cDebugCommand::kStepOver)->trigger();
        } else {
            cScriptDebugger::Get().ClearBreakpoints();
            pane->GetAction(cDebugCommand::kContinue)->trigger();
        }
    });
    driver.start();
    for (int tick = 0; tick < 5 && where.size() < 2; ++tick) {
        Timer(1);
    }
    driver.stop();
    ASSERT_EQ(where.size(), 2u);
    EXPECT_TRUE(where[0].startsWith(QString::fromStdString(ProgramData("SquadMember.stm")) + ":" +
                                    QString::number(line)))
        << where[0].toStdString();
    EXPECT_TRUE(where[0].contains(QStringLiteral("entity 1 (Squad Member)"))) << where[0].toStdString();
    EXPECT_TRUE(goal.startsWith(QLatin1Char('('))) << goal.toStdString();
    EXPECT_EQ(ticksWhileStopped, 0u) << "a timer message while stopped began a tick inside the stopped one";
    EXPECT_FALSE(pane->IsStopped());
    const std::uint64_t after = Doc().GetTickCount();
    Timer(3);
    EXPECT_EQ(Doc().GetTickCount(), after + 3) << "the run goes on after Continue";
}

TEST(ScriptDebuggerPlace, ParsesFileAndLine) {
    struct Case {
        const char* text;
        bool ok;
        const char* file;
        int line;
    };
    for (const Case c : {Case{"SquadMember.stm:42", true, "SquadMember.stm", 42}, Case{"/a/b.stm:7", true, "/a/b.stm", 7},
                         Case{"b.stm", false, "", 0}, Case{"b.stm:0", false, "", 0}, Case{":3", false, "", 0},
                         Case{"b.stm:x", false, "", 0}}) {
        std::string file;
        int line = 0;
        EXPECT_EQ(CScriptDebuggerPane::ParsePlace(QString::fromUtf8(c.text), file, line), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(file, c.file);
            EXPECT_EQ(line, c.line);
        }
    }
}

}  // namespace
