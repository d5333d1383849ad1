#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>

#include "app/document/trace_writer.h"
#include "app/shell/resources.h"
#include "tests/app/study_support.h"

namespace {

// Copies the vectors, so a list taken before a tick keeps the old positions while the members move
// on.
std::vector<Vector3> Positions(const std::vector<cSquadEntity*>& members) {
    std::vector<Vector3> positions;
    for (const cSquadEntity* member : members) {
        positions.push_back(member->m_position);
    }
    return positions;
}

// Compares without a tolerance, since the small way a member goes in one tick has to count as a
// change.
bool SamePositions(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) {
            return false;
        }
    }
    return a.size() == b.size();
}

TEST_F(StudyTest, PauseStopsTheTicksAndStepRunsExactlyOne) {
    StartScene();
    // At the starting speed a timer message runs one tick.
    Timer(2);
    ASSERT_EQ(Doc().GetTickCount(), 2u);
    EXPECT_FALSE(Command(res::ID_SIMULATION_STEP)->isEnabled());  // only while paused

    // One command both pauses and resumes; its text names what the next use will do.
    Trigger(res::ID_SIMULATION_PAUSE);
    EXPECT_TRUE(Clock().IsPaused());
    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->text(), "&Resume\tSpace");
    const std::vector<Vector3> before = Positions(Members());
    Timer(5);
    EXPECT_EQ(Doc().GetTickCount(), 2u);
    EXPECT_TRUE(SamePositions(Positions(Members()), before));
    EXPECT_EQ(Status().GetTickText(), "Tick 2 (paused)");

    ASSERT_TRUE(Command(res::ID_SIMULATION_STEP)->isEnabled());
    Trigger(res::ID_SIMULATION_STEP);
    EXPECT_EQ(Doc().GetTickCount(), 3u);
    EXPECT_FALSE(SamePositions(Positions(Members()), before));
    // Three ticks of 0.033 s.
    EXPECT_EQ(Status().GetTimeText(), "0.099 s");
    // The third tick flipped the watched member from Even to Odd; the diagram followed the step.
    EXPECT_EQ(Status().GetWatchedText(), "Squad Member 1: Odd");
    EXPECT_EQ(Diagram().GetRebuildCount(), 1);
    // A step does not end the pause, so a second one is accepted straight away.
    Trigger(res::ID_SIMULATION_STEP);
    EXPECT_EQ(Doc().GetTickCount(), 4u);

    Trigger(res::ID_SIMULATION_PAUSE);
    EXPECT_FALSE(Clock().IsPaused());
    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->text(), "&Pause\tSpace");
    EXPECT_FALSE(Command(res::ID_SIMULATION_STEP)->isEnabled());
    // The clock itself refuses to step while it runs, whatever the menu entry allows.
    EXPECT_FALSE(Clock().Step());
    EXPECT_EQ(Doc().GetTickCount(), 4u);
    Timer(1);
    EXPECT_EQ(Doc().GetTickCount(), 5u);
    EXPECT_EQ(Status().GetTickText(), "Tick 5");
}

TEST_F(StudyTest, TheDocumentsOwnPauseHoldsWhateverTheUserChose) {
    Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    Timer(6);  // the members' transition divides by zero once their value reaches 3
    ASSERT_TRUE(Doc().IsPaused());
    ASSERT_FALSE(reporter.messages.empty());
    EXPECT_EQ(reporter.messages.back().caption, "Script Error!");
    const std::uint64_t ticks = Doc().GetTickCount();
    EXPECT_EQ(Status().GetTickText(), QStringLiteral("Tick %1 (stopped)").arg(ticks));

    // Neither resuming nor stepping gets past a script error: the clock shows it stopped, and pausing it
    // again is no choice to offer.
    EXPECT_FALSE(Command(res::ID_SIMULATION_PAUSE)->isEnabled());
    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->text(), "&Resume\tSpace");
    Trigger(res::ID_SIMULATION_PAUSE);
    EXPECT_FALSE(Command(res::ID_SIMULATION_STEP)->isEnabled());
    EXPECT_FALSE(Clock().Step());
    Timer(3);
    EXPECT_EQ(Doc().GetTickCount(), ticks);

    // Opening a file lets the document tick again, but a user who paused stays paused until resuming.
    app->m_chooseFile = [](const QString&) { return QString::fromStdString(TestData("scene.wpn")); };
    app->OnFileOpen();
    ASSERT_FALSE(Doc().IsPaused());
    EXPECT_TRUE(Command(res::ID_SIMULATION_PAUSE)->isEnabled());
    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->text(), "&Pause\tSpace");
    Trigger(res::ID_SIMULATION_PAUSE);
    Timer(3);
    EXPECT_EQ(Doc().GetTickCount(), ticks);
    EXPECT_TRUE(Clock().Step());
    EXPECT_EQ(Doc().GetTickCount(), ticks + 1);
}

TEST_F(StudyTest, ASpeedChangesTicksPerSecondButNeverTheTick) {
    StartScene();
    ASSERT_EQ(Clock().GetSpeed(), 1.0);  // the program starts at a tick every 33 ms
    EXPECT_EQ(Clock().GetTimerInterval(), 33);
    const struct {
        int command;
        double speed;
        // Below normal speed the messages come further apart: 33 / 0.25 = 132 ms and 33 / 0.5 = 66
        // ms. From normal speed up the interval stays at 33 ms and a message runs several ticks
        // instead.
        int interval;
        int ticksPerMessage;
        const char* button;
    } cases[] = {
        {res::ID_SIMULATION_SPEED_FIRST + 0, 0.25, 132, 1, "Speed \u00D70.25"},
        {res::ID_SIMULATION_SPEED_FIRST + 1, 0.5, 66, 1, "Speed \u00D70.5"},
        {res::ID_SIMULATION_SPEED_FIRST + 2, 1.0, 33, 1, "Speed \u00D71"},
        {res::ID_SIMULATION_SPEED_FIRST + 3, 2.0, 33, 2, "Speed \u00D72"},
        {res::ID_SIMULATION_SPEED_FIRST + 4, 4.0, 33, 4, "Speed \u00D74"},
    };
    // Runs on over the cases, as the document's count does: 3 + 3 + 3 + 6 + 12 = 27 ticks, or
    // 0.891 s of simulated time.
    std::uint64_t ticks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        Trigger(c.command);
        EXPECT_EQ(Clock().GetSpeed(), c.speed);
        EXPECT_TRUE(Command(c.command)->isChecked());
        EXPECT_EQ(Frame().GetSpeedButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(Clock().GetTimerInterval(), c.interval);
        EXPECT_NEAR(Clock().GetTicksPerSecond(), c.speed * 1000.0 / 33.0, 1e-9);
        // A change of speed must leave the timer running, whatever interval it now has.
        EXPECT_TRUE(NetworkView().HasTimer(CWaypointNetworkView::kTimerId));
        Timer(3);
        ticks += 3 * static_cast<std::uint64_t>(c.ticksPerMessage);
        EXPECT_EQ(Doc().GetTickCount(), ticks);
    }
    // Every tick, at every speed, was 0.033 s of simulated time.
    EXPECT_NEAR(Doc().GetSimulatedTime(), static_cast<double>(ticks) * 0.033f, 1e-9);
    // A speed that is not in the table is refused and the last one stays set.
    EXPECT_FALSE(Clock().SetSpeed(3.0));
    EXPECT_EQ(Clock().GetSpeed(), 4.0);
}

TEST_F(StudyTest, AFastBatchStopsAtAScriptError) {
    Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    // Four ticks a message, so the two messages below would run eight if nothing stopped them.
    Trigger(res::ID_SIMULATION_SPEED_FIRST + 4);
    Timer(2);
    ASSERT_TRUE(Doc().IsPaused());
    const std::uint64_t ticks = Doc().GetTickCount();
    // Fewer than eight means that the batch broke off at the error instead of running to its end.
    EXPECT_LT(ticks, 8u);
    EXPECT_EQ(reporter.messages.size(), 1u);  // one error, not one per tick of the batch
    Timer(2);
    EXPECT_EQ(Doc().GetTickCount(), ticks);
}

// Everything a tick leaves behind, exactly (floats in hexadecimal).
std::string Describe(const std::vector<TraceRow>& rows) {
    std::string text;
    // snprintf cuts a longer line off at this size and still ends it with a zero, so very long
    // state or waypoint names would drop out of the comparison.
    char line[512];
    for (const TraceRow& row : rows) {
        // %a writes a float's exact value, where rounded decimals could make two different ones
        // look alike. The casts are there because the type behind a 64-bit integer differs between
        // platforms and %llu takes unsigned long long.
        std::snprintf(line, sizeof line, "%llu %u %s %a %a %a %a %s %u %s %llu %a %a\n",
                      static_cast<unsigned long long>(row.tick), row.entity, row.kind.c_str(), row.x, row.y,
                      row.z, row.speed, row.state.c_str(), row.colour, row.waypoint.c_str(),
                      static_cast<unsigned long long>(row.pathLength), row.goalX, row.goalY);
        text += line;
    }
    return text;
}

// Records one run straight through and one with pauses, steps and two other speeds, both from the
// same seed, and compares them tick by tick.
TEST_F(StudyTest, APausedSteppedRunAtChangingSpeedsEqualsAStraightRun) {
    constexpr std::uint32_t kSeed = 7;
    constexpr std::uint64_t kTicks = 240;
    std::vector<std::string> straight;
    // Adds one entry for each Ticked signal rather than for each timer message, so fast speeds
    // leave no gaps. The list is held by reference and must live as long as ticks are recorded
    // into it; the connection ends with the clock.
    const auto record = [this](std::vector<std::string>& into) {
        QObject::connect(&Clock(), &CSimulationControl::Ticked, &Clock(), [this, &into] {
            into.push_back(Describe(CollectTraceRows(Doc(), Doc().GetTickCount())));
        });
    };
    StartDemo(kSeed);
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    record(straight);
    Timer(static_cast<int>(kTicks));
    ASSERT_EQ(straight.size(), kTicks);
    // Ends the first run, and its recording with it, before the second starts from the same seed.
    app.reset();

    std::vector<std::string> stepped;
    StartDemo(kSeed);
    record(stepped);
    Trigger(res::ID_SIMULATION_PAUSE);
    for (int i = 0; i < 40; ++i) {
        Trigger(res::ID_SIMULATION_STEP);
    }
    // Set during the pause; it takes effect when the next command resumes.
    Trigger(res::ID_SIMULATION_SPEED_FIRST + 4);
    Trigger(res::ID_SIMULATION_PAUSE);
    Timer(20);  // 80 ticks
    Trigger(res::ID_SIMULATION_SPEED_FIRST + 1);
    Timer(40);  // 40 ticks
    Trigger(res::ID_SIMULATION_PAUSE);
    Timer(10);  // none
    // Steps the rest one by one: 40 + 80 + 40 = 160 ticks are done, so 80 remain. If a step is
    // refused the loop ends, and the count below fails instead of the test hanging.
    while (stepped.size() < kTicks && Clock().Step()) {
    }
    ASSERT_EQ(stepped.size(), kTicks);
    for (std::uint64_t i = 0; i < kTicks; ++i) {
        // Entry i was recorded after tick i + 1. The check stops at the first difference, since
        // what follows would differ because of it.
        ASSERT_EQ(stepped[i], straight[i]) << "tick " << i + 1;
    }
    // The run did go somewhere: the squad moved and changed state on the way.
    EXPECT_NE(straight.front(), straight.back());
}

TEST_F(StudyTest, TheStatusBarFollowsTheWatchedEntity) {
    StartScene();
    EXPECT_EQ(Status().GetTickText(), "Tick 0");
    EXPECT_EQ(Status().GetTimeText(), "0.000 s");
    EXPECT_EQ(Status().GetWatchedText(), "Squad Member 1: Even");
    Doc().SetWatchedEntity(Members()[2]);
    // No tick has run: the pane follows the choice of entity by itself, not just the simulation.
    EXPECT_EQ(Status().GetWatchedText(), "Squad Member 3: Even");
    Doc().SetWatchedEntity(Doc().GetLeader());
    EXPECT_EQ(Status().GetWatchedText(), "Squad Leader: Idle");
    // The panes stand before the lock-key indicators, which stay last.
    const QWidget* tickPane = Frame().statusBar()->findChild<QWidget*>("tickPane");
    const QWidget* watchedPane = Frame().statusBar()->findChild<QWidget*>("watchedPane");
    // findChild gives null if no widget has that name, so both are checked before their positions
    // are read.
    ASSERT_NE(tickPane, nullptr);
    ASSERT_NE(watchedPane, nullptr);
    EXPECT_LT(tickPane->x(), watchedPane->x());
    EXPECT_LT(watchedPane->x(), Frame().GetIndicators().front()->x());
}

TEST_F(StudyTest, TheSimulationCommandsHaveTheirMenusKeysAndButtons) {
    StartScene();
    const QList<QAction*> menus = Frame().menuBar()->actions();
    ASSERT_EQ(menus.size(), 6);
    EXPECT_EQ(menus[3]->text(), "&Simulation");
    const QList<QAction*> simulation = menus[3]->menu()->actions();
    ASSERT_EQ(simulation.size(), 10);
    EXPECT_EQ(simulation[0]->text(), "&Pause\tSpace");
    EXPECT_EQ(simulation[1]->text(), "&Step\tPeriod");
    EXPECT_TRUE(simulation[2]->isSeparator());
    EXPECT_EQ(simulation[3]->text(), "Spee&d");
    EXPECT_TRUE(simulation[4]->isSeparator());
    EXPECT_EQ(simulation[5]->text(), "Script &Time Limit...");
    // The recorded run's commands follow.
    EXPECT_TRUE(simulation[6]->isSeparator());
    EXPECT_EQ(simulation[7]->text(), "Continue From Here");
    EXPECT_EQ(simulation[7]->shortcut(), QKeySequence("Ctrl+Return"));
    EXPECT_EQ(simulation[8]->text(), "Breakpoints");
    EXPECT_NE(simulation[8]->menu(), nullptr);
    EXPECT_EQ(simulation[9]->text(), "Record Every Tick");
    EXPECT_TRUE(simulation[9]->isChecked());
    QStringList speeds;
    for (const QAction* action : simulation[3]->menu()->actions()) {
        speeds << action->text();
    }
    EXPECT_EQ(speeds, QStringList({"\u00D70.25", "\u00D70.5", "\u00D71", "\u00D72", "\u00D74"}));

    const QList<QAction*> file = menus[0]->menu()->actions();
    ASSERT_GE(file.size(), 9);
    EXPECT_EQ(file[3]->text(), "Re&load State Machines\tCtrl+R");
    EXPECT_EQ(file[4]->text(), "Save &Network");
    EXPECT_EQ(file[5]->text(), "Save Network &As...");
    EXPECT_TRUE(file[6]->isSeparator());
    EXPECT_EQ(file[7]->text(), "Export &Diagram...");
    EXPECT_EQ(file[8]->text(), "Export &World...");

    EXPECT_EQ(Command(res::ID_SIMULATION_PAUSE)->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(Command(res::ID_SIMULATION_STEP)->shortcut(), QKeySequence(Qt::Key_Period));
    EXPECT_EQ(Command(res::ID_FILE_RELOAD_STATE_MACHINES)->shortcut(), QKeySequence("Ctrl+R"));

    // Toolbar: Open, About, then Pause, Step and the speed.
    const QList<QAction*> buttons = Frame().GetToolBar()->actions();
    ASSERT_EQ(buttons.size(), 7);
    EXPECT_TRUE(buttons[3]->isSeparator());
    EXPECT_EQ(buttons[4], Command(res::ID_SIMULATION_PAUSE));
    EXPECT_EQ(buttons[5], Command(res::ID_SIMULATION_STEP));
    EXPECT_EQ(Frame().GetToolBar()->widgetForAction(buttons[6]), Frame().GetSpeedButton());
    EXPECT_EQ(Frame().GetSpeedButton()->menu(), simulation[3]->menu());
}

TEST_F(StudyTest, SpaceAndPeriodWorkWhicheverPaneHasTheFocus) {
    StartScene();
    Frame().activateWindow();
    // Qt passes a window's shortcuts on only while that window is active, so the keys below would
    // do nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    // The panes have different types, so the list needs the common base spelled out.
    for (QWidget* pane : std::initializer_list<QWidget*>{&Tree(), &NetworkView(), &Diagram()}) {
        SCOPED_TRACE(pane->metaObject()->className());
        pane->setFocus();
        const std::uint64_t ticks = Doc().GetTickCount();
        QTest::keyClick(pane, Qt::Key_Space);
        ASSERT_TRUE(Clock().IsPaused());
        QTest::keyClick(pane, Qt::Key_Period);
        EXPECT_EQ(Doc().GetTickCount(), ticks + 1);
        // Resumes, so that the next pane also starts from a running clock.
        QTest::keyClick(pane, Qt::Key_Space);
        EXPECT_FALSE(Clock().IsPaused());
    }
}

}  // namespace
