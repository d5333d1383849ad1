// The debugger in the whole program, through the window's own parts: a breakpoint set in the editor's margin
// on the demonstration's AtGoal transition, Break at Tick on a past tick, console inputs that change the
// world (journaled, so the run file and Continue From Here do them again), the console dock itself, and a
// window closed while a call is stopped.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/debug/python_console.h"
#include "app/debug/script_debugger_pane.h"
#include "app/document/run_recorder.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/shell/editor_breakpoints.h"
#include "app/timeline/run_window.h"
#include "app/timeline/timeline_widget.h"
#include "app/views/messages_pane.h"
#include "record/world_state.h"
#include "script/script_debugger.h"
#include "script/script_watchdog.h"
#include "tests/app/study_support.h"

namespace {

// The line of `text` in `file` (1 for the first) after the line holding `after`; 0 when there is none.
int LineOf(const std::string& file, const std::string& after, const std::string& text) {
    std::ifstream in(file);
    std::string line;
    int number = 0;
    bool past = after.empty();
    while (std::getline(in, line)) {
        ++number;
        if (past && line.find(text) != std::string::npos) {
            return number;
        }
        past = past || line.find(after) != std::string::npos;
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

class DebuggerWindowTest : public StudyTest {
protected:
    void TearDown() override {
        cScriptDebugger::Get().ClearBreakpoints();
        SetScriptTimeLimit(limit);
    }
    CScriptDebuggerPane& Pane() const { return *Frame().findChild<CScriptDebuggerPane*>(); }
    CPythonConsole& Console() const { return *Frame().findChild<CPythonConsole*>(); }
    CEditorBreakpoints& Margins() const { return *Frame().findChild<CEditorBreakpoints*>(); }
    CRunWindow& Run() const { return *app->GetRunWindow(); }
    CRunRecorder& Recorder() const { return *app->GetRunRecorder(); }
    std::string Messages() const { return app->GetMessagesPane()->GetText().toStdString(); }
    static void ClickMargin(CEditorTab& tab, int line) {
        Q_EMIT tab.GetEditor()->marginClicked(CEditorTab::kBreakpointMargin, line - 1, Qt::NoModifier);
    }
    WorldState Recorded(std::uint64_t tick) const {
        WorldState state;
        EXPECT_TRUE(Recorder().GetRecording().At(tick, state)) << tick;
        return state;
    }
    WorldState Now() const { return TakeWorldState(*Doc().GetWorld(), Doc().GetTickCount()); }
    // The demonstration from copies in the test's own temporary folder, so that the pictures taken of it
    // show a short path of no machine's.
    void StartDemoCopy(std::uint32_t seed) {
        for (const char* name : {"demo.wpn", "SquadLeader.stm", "SquadMember.stm"}) {
            WriteFile(Path(name), ReadFile(ProgramData(name)));
        }
        Start({Path("demo.wpn"), Path("SquadLeader.stm"), Path("SquadMember.stm")}, seed);
    }

    // Runs `start`, and `act` at every stop until it returns false; a stop after that goes on at once.
    void WhileStopped(const std::function<void()>& start, const std::function<bool()>& act) {
        bool more = true;
        QTimer driver;
        driver.setInterval(0);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!Pane().IsStopped()) {
                return;
            }
            if (more) {
                more = act();
            } else {
                Pane().GetAction(cDebugCommand::kContinue)->trigger();
            }
        });
        driver.start();
        start();
        driver.stop();
    }

    const double limit = GetScriptTimeLimit();
};

TEST_F(DebuggerWindowTest, AMarginBreakpointInAtGoalStopsStepsAndGoesOnAndBreakAtTickStopsInAPastTick) {
    StartDemoCopy(5);
    const std::string file = Path("SquadMember.stm");
    const int defLine = LineOf(file, "class AtGoal", "def should_transition");
    const int returnLine = LineOf(file, "class AtGoal", "return self.member.goal_reached()");
    ASSERT_GT(defLine, 0);
    ASSERT_EQ(returnLine, defLine + 1);
    CEditorTab* tab = app->GetEditor()->OpenFileAt(file, defLine);
    ASSERT_NE(tab, nullptr);

    // A click beside the def: no code runs there, so the breakpoint and its marker go to the next code line.
    ClickMargin(*tab, defLine);
    ASSERT_EQ(tab->GetMarginBreakpoints().size(), 1u);
    EXPECT_EQ(tab->GetMarginBreakpoints()[0].line, returnLine);
    EXPECT_NE(Messages().find("moved to line " + std::to_string(returnLine)), std::string::npos)
        << Messages();
    ASSERT_EQ(cScriptDebugger::Get().Breakpoints().size(), 1u);
    EXPECT_EQ(cScriptDebugger::Get().Breakpoints()[0].resolvedLine, returnLine);
    // Beside no Python block: nothing is set.
    ClickMargin(*tab, 1);
    EXPECT_EQ(cScriptDebugger::Get().Breakpoints().size(), 1u);
    EXPECT_NE(Messages().find(":1: not a line of a Python block"), std::string::npos) << Messages();

    std::vector<QString> where;
    std::vector<std::string> reasons;
    std::vector<std::uint64_t> ticks;
    QString member;
    QString goal;
    if (std::getenv("TRELLWICK_SCREENSHOT_DIR") != nullptr) {
        // The picture's size before the stop, which shares the window out at the size it has then.
        Frame().resize(1280, 900);
        QApplication::processEvents();
    }
    WhileStopped(
        [&] {
            for (int tick = 0; tick < 20 && where.size() < 2; ++tick) {
                Timer(1);
            }
        },
        [&] {
            QTreeWidget* stack = Pane().GetStack();
            where.push_back(stack->topLevelItem(0)->text(1));
            reasons.push_back(Pane().GetStop()->Reason());
            ticks.push_back(Doc().GetTickCount());
            if (where.size() == 1) {
                QTreeWidgetItem* memberItem =
                    Child(Pane().GetLocals()->topLevelItem(0), QStringLiteral("member"));
                member = memberItem != nullptr ? memberItem->text(2) : QString();
                QTreeWidgetItem* goalItem = Child(memberItem, QStringLiteral("goal"));
                goal = goalItem != nullptr ? goalItem->text(1) : QString();
                EXPECT_EQ(Run().GetScriptStop(), Doc().GetTickCount());
                EXPECT_EQ(Run().GetTimeline()->GetStopMark(), Doc().GetTickCount());
                if (const char* shots = std::getenv("TRELLWICK_SCREENSHOT_DIR")) {
                    Frame().resize(1280, 900);
                    app->GetEditor()->show();
                    tab->GoToLine(returnLine);
                    Pane().AddWatch(QStringLiteral("self.member.goal_reached()"));
                    Pane().GetLocals()->expandAll();
                    Pane().GetLocals()->resizeColumnToContents(0);
                    QApplication::processEvents();
                    Frame().grab().save(QString::fromLocal8Bit(shots) +
                                        QStringLiteral("/debugger-stopped.png"));
                }
                Pane().GetAction(cDebugCommand::kStepOver)->trigger();
                return true;
            }
            // The margin's menu disables the breakpoint, and the run goes on.
            Margins().m_chooseMenuEntry = [](const QStringList&) { return QStringLiteral("Disable"); };
            Margins().ShowMenu(*tab, returnLine, {});
            Pane().GetAction(cDebugCommand::kContinue)->trigger();
            return false;
        });
    ASSERT_EQ(where.size(), 2u);
    EXPECT_TRUE(where[0].startsWith(QString::fromStdString(file) + ":" + QString::number(returnLine)))
        << where[0].toStdString();
    EXPECT_EQ(reasons[0], "breakpoint 1");
    // From the last line of the call, the next line any script runs; when that is AtGoal again (another
    // member's, or the same member's in the next tick) the breakpoint meets it first.
    EXPECT_TRUE(reasons[1] == "step" || reasons[1] == "breakpoint 1") << reasons[1];
    EXPECT_TRUE(where[1] != where[0] || ticks[1] > ticks[0]) << where[1].toStdString();
    EXPECT_EQ(member, QStringLiteral("SquadEntity"));
    EXPECT_TRUE(goal.startsWith(QLatin1Char('('))) << goal.toStdString();
    ASSERT_EQ(tab->GetMarginBreakpoints().size(), 1u);
    EXPECT_FALSE(tab->GetMarginBreakpoints()[0].enabled);
    EXPECT_FALSE(cScriptDebugger::Get().Breakpoints()[0].breakpoint.enabled);
    EXPECT_FALSE(Run().GetScriptStop().has_value());
    const std::uint64_t after = Doc().GetTickCount();
    Timer(10);
    ASSERT_EQ(Doc().GetTickCount(), after + 10) << "the run goes on after Continue";

    // Break at Tick from a past tick: the run is rebuilt to the tick before and stops in the chosen member's
    // first script call of that tick; going on ends the tick with the world the run had there.
    const std::uint64_t past = after + 4;
    const WorldState recorded = Recorded(past);
    Run().ShowTick(past);
    Pane().m_chooseBreakAtTick = [&](std::uint64_t& tick, int& lane) {
        EXPECT_EQ(tick, past);
        lane = 2;
        return true;
    };
    std::vector<std::uint64_t> stoppedIn;
    std::string entity;
    std::string stoppedFile;
    QString banner;
    WhileStopped([&] { Pane().GetBreakAtTickAction()->trigger(); },
                 [&] {
                     stoppedIn.push_back(Doc().GetTickCount());
                     entity = Pane().GetStop()->Frames().front().entity;
                     stoppedFile = Pane().GetStop()->Frames().front().file;
                     banner = Run().GetBannerText();
                     if (const char* shots = std::getenv("TRELLWICK_SCREENSHOT_DIR")) {
                         Frame().grab().save(QString::fromLocal8Bit(shots) +
                                             QStringLiteral("/debugger-break-at-tick.png"));
                     }
                     Pane().GetAction(cDebugCommand::kContinue)->trigger();
                     return false;
                 });
    EXPECT_EQ(stoppedIn, std::vector<std::uint64_t>{past});
    EXPECT_EQ(entity, "entity 2 (Squad Member)");
    EXPECT_EQ(stoppedFile, file) << "a rebuilt run's frames name the file, not the run's copy of it";
    EXPECT_EQ(banner, QStringLiteral("Tick %1 — stopped in a script").arg(past));
    EXPECT_EQ(Doc().GetTickCount(), past);
    EXPECT_TRUE(Now() == recorded) << FirstDifference(Now(), recorded);
    EXPECT_FALSE(Run().IsShowingPast());

    // A tick that has not run is refused, and said so.
    EXPECT_FALSE(Pane().BreakAtTick(past + 100, 1));
    EXPECT_NE(Messages().find("has not run"), std::string::npos);
}

// A breakpoint follows the edits of its file: a line put in above it moves the marker, and the save (which
// reloads the machine) moves the breakpoint with it, onto the same code, kept so in the settings.
TEST_F(DebuggerWindowTest, ABreakpointFollowsTheEditsOfItsFile) {
    for (const char* name : {"demo.wpn", "SquadLeader.stm", "SquadMember.stm"}) {
        WriteFile(Path(name), ReadFile(ProgramData(name)));
    }
    Start({Path("demo.wpn"), Path("SquadLeader.stm"), Path("SquadMember.stm")}, 5);
    const std::string file = Path("SquadMember.stm");
    const int returnLine = LineOf(file, "class AtGoal", "return self.member.goal_reached()");
    CEditorTab* tab = app->GetEditor()->OpenFileAt(file, returnLine);
    ASSERT_NE(tab, nullptr);
    ClickMargin(*tab, returnLine);
    ASSERT_EQ(cScriptDebugger::Get().Breakpoints().size(), 1u);

    tab->GetEditor()->insertAt(QStringLiteral("        # why it is done here\n"), returnLine - 1, 0);
    ASSERT_EQ(tab->GetMarginBreakpoints().size(), 1u);
    EXPECT_EQ(tab->GetMarginBreakpoints()[0].line, returnLine + 1);
    EXPECT_EQ(cScriptDebugger::Get().Breakpoints()[0].breakpoint.line, returnLine)
        << "the running code is unsaved";
    ASSERT_TRUE(app->GetEditor()->Save(tab));
    const std::vector<cScriptBreakpointState> moved = cScriptDebugger::Get().Breakpoints();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].breakpoint.line, returnLine + 1);
    EXPECT_EQ(moved[0].resolvedLine, returnLine + 1);
    EXPECT_EQ(tab->GetMarginBreakpoints()[0].line, returnLine + 1);
    QSettings kept(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const QVariantList entries =
        kept.value(QStringLiteral("scriptDebugger/breakpoints/0/breakpoints")).toList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toList().value(0).toInt(), returnLine + 1);

    std::vector<QString> where;
    WhileStopped(
        [&] {
            for (int tick = 0; tick < 20 && where.empty(); ++tick) {
                Timer(1);
            }
        },
        [&] {
            where.push_back(Pane().GetStack()->topLevelItem(0)->text(1));
            Pane().GetAction(cDebugCommand::kContinue)->trigger();
            return false;
        });
    ASSERT_EQ(where.size(), 1u);
    EXPECT_TRUE(where[0].startsWith(QString::fromStdString(file) + ":" + QString::number(returnLine + 1)))
        << where[0].toStdString();

    // An unsaved edit dropped by Revert: the marker is where the file has it, and a click on it clears it.
    tab->GetEditor()->insertAt(QStringLiteral("# a note\n"), 0, 0);
    std::string error;
    ASSERT_TRUE(tab->Revert(error)) << error;
    ClickMargin(*tab, returnLine + 1);
    EXPECT_TRUE(cScriptDebugger::Get().Breakpoints().empty());
    EXPECT_TRUE(tab->GetMarginBreakpoints().empty());
}

// Console inputs that change the world, between ticks and at a stop inside a tick, are journaled at their
// places; one that changes nothing is not. The run file replays to the same ticks, and Continue From Here
// from a later tick stands where the run stood.
TEST_F(DebuggerWindowTest, InputsThatChangeTheWorldAreJournaledAndReplayed) {
    StartDemo(11);
    Timer(5);
    Console().show();
    Console().Enter(QStringLiteral("world.leader.send_squad_to_random_poi()"));
    ASSERT_EQ(Recorder().GetLog().journal.size(), 1u);
    EXPECT_EQ(Recorder().GetLog().journal[0].kind, JournalKind::kScriptInput);
    EXPECT_EQ(Recorder().GetLog().journal[0].tick, 5u);
    EXPECT_NE(Messages().find("A console input changed the world at tick 5"), std::string::npos)
        << Messages();
    Console().Enter(QStringLiteral("len(world.members), world.tick"));
    EXPECT_EQ(Recorder().GetLog().journal.size(), 1u)
        << "an input that changed nothing is no part of the run";
    EXPECT_TRUE(Console().GetOutput()->toPlainText().endsWith(QStringLiteral("(3, 5)")))
        << Console().GetOutput()->toPlainText().toStdString();
    Timer(5);

    // At a stop inside tick 8, in the frame of the first call of a member whose state runs scripts.
    int busy = -1;
    const WorldState seventh = Recorded(7);
    for (std::size_t lane = 1; lane < seventh.entities.size() && busy < 0; ++lane) {
        if (seventh.entities[lane].state == "Walking" || seventh.entities[lane].state == "Waiting") {
            busy = static_cast<int>(lane);
        }
    }
    ASSERT_GT(busy, 0);
    Run().ShowTick(8);
    Pane().m_chooseBreakAtTick = [busy](std::uint64_t&, int& lane) {
        lane = busy;
        return true;
    };
    WhileStopped([&] { Pane().GetBreakAtTickAction()->trigger(); },
                 [&] {
                     Pane().Evaluate(QStringLiteral("watched is not None and world.tick"));
                     Pane().AddWatch(QStringLiteral("len(world.squad)"));
                     EXPECT_EQ(Recorder().GetLog().journal.size(), 1u);
                     // A watch that changes the world is journaled too, and dropped.
                     Pane().AddWatch(QStringLiteral("world.leader.send_squad_to_random_poi()"));
                     EXPECT_EQ(Recorder().GetLog().journal.size(), 2u);
                     EXPECT_EQ(Pane().GetWatches()->topLevelItemCount(), 1);
                     EXPECT_EQ(Pane().GetWatches()->topLevelItem(0)->text(1), QStringLiteral("4"));
                     EXPECT_NE(Messages().find("taken off the watches"), std::string::npos);
                     Console().Enter(QStringLiteral("world.leader.send_squad_to_random_poi()"));
                     Pane().GetAction(cDebugCommand::kContinue)->trigger();
                     return false;
                 });
    ASSERT_EQ(Doc().GetTickCount(), 8u);
    ASSERT_EQ(Recorder().GetLog().journal.size(), 3u)
        << Messages() << Console().GetOutput()->toPlainText().toStdString();
    for (std::size_t entry = 1; entry < 3; ++entry) {
        EXPECT_EQ(Recorder().GetLog().journal[entry].tick, 7u);
        ScriptInputPlace place;
        ASSERT_TRUE(ParseScriptInputPlace(Recorder().GetLog().journal[entry].inputs[0].name, place));
        EXPECT_TRUE(place.InsideTick());
    }
    EXPECT_TRUE(Clock().IsPaused()) << "Break at Tick leaves the run paused at the tick it broke in";
    Clock().SetPaused(false);
    Timer(20);
    ASSERT_EQ(Doc().GetTickCount(), 28u);
    const RunFile run = Recorder().MakeRunFile();
    std::vector<WorldState> ticks;
    for (std::uint64_t tick = 0; tick <= run.tickCount; ++tick) {
        ticks.push_back(Recorded(tick));
    }

    std::string error;
    ASSERT_TRUE(Run().ReplayRun(run, error)) << error;
    ASSERT_EQ(Doc().GetTickCount(), run.tickCount);
    for (std::uint64_t tick = 0; tick <= run.tickCount; ++tick) {
        ASSERT_TRUE(Recorded(tick) == ticks[tick])
            << "tick " << tick << ": " << FirstDifference(Recorded(tick), ticks[tick]);
    }
    EXPECT_EQ(Recorder().GetLog().journal, run.journal);

    ASSERT_TRUE(Run().ContinueFrom(20)) << Frame().statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(Now() == ticks[20]) << FirstDifference(Now(), ticks[20]);
    EXPECT_EQ(Recorder().GetLog().journal, run.journal);
}

TEST_F(DebuggerWindowTest, TheConsoleTakesBlocksHistoryCompletionAndEndlessInputs) {
    StartDemoCopy(3);
    Frame().resize(800, 600);
    QAction* toggle = Console().toggleViewAction();
    EXPECT_EQ(toggle->text(), QStringLiteral("P&ython Console"));
    toggle->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(Console().isVisible());
    EXPECT_TRUE(Console().GetInput()->isVisible());
    EXPECT_GT(Console().GetInput()->height(), 0);
    EXPECT_EQ(Console().accessibleName(), QStringLiteral("Python Console"));
    EXPECT_FALSE(Console().GetInput()->accessibleName().isEmpty());

    const auto shown = [this] { return Console().GetOutput()->toPlainText().toStdString(); };
    Console().Enter(QStringLiteral("def twice(x):"));
    EXPECT_EQ(Console().GetPrompt(), QStringLiteral("... "));
    Console().Enter(QStringLiteral("    return 2 * x"));
    EXPECT_EQ(Console().GetPrompt(), QStringLiteral("... "));
    Console().Enter(QString());
    EXPECT_EQ(Console().GetPrompt(), QStringLiteral(">>> "));
    Console().Enter(QStringLiteral("twice(21)"));
    EXPECT_NE(shown().find(">>> twice(21)\n42"), std::string::npos) << shown();
    Console().Enter(QStringLiteral("print(watched.goal_reached() in (0, 1))"));
    EXPECT_NE(shown().find("\nTrue"), std::string::npos) << shown();
    Console().Enter(QStringLiteral("undefined_name"));
    EXPECT_NE(shown().find("NameError: name 'undefined_name' is not defined"), std::string::npos) << shown();

    Console().WalkHistory(-1);
    EXPECT_EQ(Console().GetInput()->text(), QStringLiteral("undefined_name"));
    Console().WalkHistory(-1);
    EXPECT_EQ(Console().GetInput()->text(), QStringLiteral("print(watched.goal_reached() in (0, 1))"));
    Console().WalkHistory(1);
    Console().WalkHistory(1);
    EXPECT_EQ(Console().GetInput()->text(), QString());
    Console().GetInput()->setText(QStringLiteral("x = twi"));
    EXPECT_EQ(Console().Complete(), QStringList{QStringLiteral("twice(")});
    EXPECT_EQ(Console().GetInput()->text(), QStringLiteral("x = twice("));

    SetScriptTimeLimit(0.05);
    const std::uint64_t before = Doc().GetTickCount();
    Console().Enter(QStringLiteral("while True: pass"));
    EXPECT_EQ(Console().GetPrompt(), QStringLiteral("... "));
    Console().Enter(QString());
    EXPECT_NE(shown().find("interrupted"), std::string::npos) << shown();
    Timer(2);
    EXPECT_EQ(Doc().GetTickCount(), before + 2) << "the program goes on after an endless input";
    if (const char* shots = std::getenv("TRELLWICK_SCREENSHOT_DIR")) {
        Frame().resize(1280, 800);
        QApplication::processEvents();
        Frame().grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/python-console.png"));
    }
}

// Closing the window while a call is stopped lets the call and its tick finish, then the window closes.
TEST_F(DebuggerWindowTest, ClosingTheWindowWhileStoppedEndsTheTickAndCloses) {
    StartDemo(5);
    cScriptDebugger::Get().StopAtNextScriptCall();
    const std::uint64_t before = Doc().GetTickCount();
    bool closedWhileStopped = false;
    WhileStopped([&] { Timer(1); },
                 [&] {
                     Frame().close();
                     closedWhileStopped = true;
                     return false;
                 });
    EXPECT_TRUE(closedWhileStopped);
    EXPECT_EQ(Doc().GetTickCount(), before + 1);
    EXPECT_TRUE(Recorder().GetRecording().Holds(before + 1));
    EXPECT_FALSE(Pane().IsStopped());
    // The close asked for while stopped comes once the call is over.
    QApplication::processEvents();
    EXPECT_FALSE(Frame().isVisible());
}

}  // namespace
