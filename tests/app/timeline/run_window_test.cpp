// The recorded run in the window: scrubbing, Continue From Here, breakpoints and run files, on the whole
// program with the real interpreter.
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/document/run_recorder.h"
#include "app/document/state_machine_reload.h"
#include "app/document/trace_writer.h"
#include "app/timeline/run_window.h"
#include "app/views/watched_entity_view.h"
#include "record/world_state.h"
#include "sim/world.h"
#include "tests/app/study_support.h"

namespace {

// The demonstration's leader with a command that keeps count in a module global and draws from Python's
// generator: every third command is skipped unless the draw says otherwise. A rebuild that kept the count of
// an earlier run, or did not seed the generator, goes another way.
std::string CountingLeader() {
    std::ifstream in(ProgramData("SquadLeader.stm"), std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::string header = "Python SendSquadOn ";
    const std::size_t at = text.find(header);
    const std::size_t lineEnd = text.find('\n', at);
    const std::size_t length = std::stoul(text.substr(at + header.size(), lineEnd - at - header.size()));
    const std::string code =
        "import random\n"
        "sends = 0\n"
        "class SendSquadOn:\n"
        "    def __init__(self, state):\n"
        "        self.leader = state.entity()\n"
        "    def execute(self):\n"
        "        global sends\n"
        "        sends += 1\n"
        "        if sends % 3 != 0 or random.random() < 0.3:\n"
        "            self.leader.send_squad_to_random_poi()\n";
    return text.substr(0, at) + PythonElement("SendSquadOn", code) + text.substr(lineEnd + length);
}

struct Scenario {
    const char* name;
    bool scripted;
};

class RunWindowTest : public StudyTest, public ::testing::WithParamInterface<Scenario> {
protected:
    static constexpr std::uint32_t kSeed = 11;
    static constexpr std::uint64_t kReloadAt = 400;

    // The scenario's files, the members' machine as it is before the reload.
    void StartRun() {
        const bool scripted = GetParam().scripted;
        WriteFile(Path("net.wpn"), ReadFile(scripted ? ProgramData("demo.wpn") : TestData("scene.wpn")));
        WriteFile(Path("leader.stm"), scripted ? CountingLeader() : ReadFile(TestData("flipping.stm")));
        WriteFile(Path("member.stm"),
                  ReadFile(scripted ? ProgramData("SquadMember.stm") : TestData("flipping.stm")));
        Start({Path("net.wpn"), Path("leader.stm"), Path("member.stm")}, kSeed);
        m_reloaded = false;
    }
    // Ticks until the document has run `tick` ticks, reloading the members' machine (with other bytes) once
    // it has run kReloadAt, as a user who edited the file would; the trace rows of every tick go to `rows`,
    // those of kReloadAt as the reload left the world.
    void RunTo(std::uint64_t tick, std::map<std::uint64_t, std::string>& rows) {
        while (Doc().GetTickCount() < tick) {
            if (Doc().GetTickCount() == kReloadAt && !m_reloaded) {
                WriteFile(Path("member.stm"),
                          ReadFile(GetParam().scripted ? TestData("../cli/SquadMember.stm")
                                                       : TestData("idle.stm")));
                ReloadStateMachines(Doc());
                m_reloaded = true;
                rows[kReloadAt] = Rows();
            }
            Doc().Tick(0.033f);
            rows[Doc().GetTickCount()] = Rows();
        }
    }
    std::string Rows() const {
        std::string text;
        for (const TraceRow& row : CollectTraceRows(Doc(), Doc().GetTickCount())) {
            text += CTraceWriter::FormatRow(row);
        }
        return text;
    }
    void Stop() {
        app->ExitInstance();
        app.reset();
    }
    CRunWindow& Window() const { return *app->GetRunWindow(); }
    bool m_reloaded = false;  // the reload of this run has been made
    CRunRecorder& Recorder() const { return *app->GetRunRecorder(); }
};

TEST_P(RunWindowTest, ContinueFromHereGoesOnExactlyAsTheUninterruptedRun) {
    constexpr std::uint64_t kEnd = 1200;
    std::map<std::uint64_t, std::string> whole;
    StartRun();
    RunTo(kEnd, whole);
    Stop();

    for (const std::uint64_t k : {150, 400, 401, 700}) {
        std::map<std::uint64_t, std::string> rows;
        StartRun();
        RunTo(900, rows);
        Window().ShowTick(k);
        ASSERT_TRUE(Window().IsShowingPast());
        EXPECT_EQ(Window().GetBannerText(), QStringLiteral("Tick %1 of 900 — past").arg(k));
        // The panes read the world: it shows that tick, every entity, every field of the trace.
        EXPECT_EQ(CollectTraceRows(Doc(), k).size(), 4u);
        std::string shown;
        for (const TraceRow& row : CollectTraceRows(Doc(), k)) {
            shown += CTraceWriter::FormatRow(row);
        }
        EXPECT_EQ(shown, whole[k]) << "k " << k;

        ASSERT_TRUE(Window().ContinueFromHere())
            << "k " << k << ": " << Frame().statusBar()->currentMessage().toStdString();
        EXPECT_FALSE(Window().IsShowingPast());
        EXPECT_EQ(Doc().GetTickCount(), k);
        EXPECT_EQ(Recorder().GetRecording().GetLastTick(), k);
        EXPECT_EQ(Rows(), whole[k]) << "k " << k;
        rows.clear();
        // From before the reload, the continued run reaches it again and the user reloads again.
        m_reloaded = k >= kReloadAt;
        RunTo(kEnd, rows);
        for (std::uint64_t tick = k + 1; tick <= kEnd; ++tick) {
            ASSERT_EQ(rows[tick], whole[tick]) << "k " << k << ", the traces part at tick " << tick;
        }
        Stop();
    }
}

TEST_P(RunWindowTest, AScrubbedTickIsAFreshRunStoppedThereAndTheLiveTickComesBack) {
    const std::vector<std::uint64_t> ticks{0, 1, 399, 400, 640, 800};
    std::map<std::uint64_t, WorldState> fresh;
    std::map<std::uint64_t, std::string> rows;
    StartRun();
    for (const std::uint64_t tick : ticks) {
        RunTo(tick, rows);
        if (tick == kReloadAt) {
            // The recording's tick 400 is the world after the reload that came after it.
            RunTo(tick + 1, rows);
            fresh[tick + 1] = TakeWorldState(*Doc().GetWorld(), tick + 1);
            continue;
        }
        fresh[tick] = TakeWorldState(*Doc().GetWorld(), tick);
    }
    Stop();

    StartRun();
    RunTo(800, rows);
    for (const std::uint64_t tick : {640, 0, 401, 1, 399}) {
        Window().ShowTick(tick);
        EXPECT_TRUE(Clock().IsPaused());
        EXPECT_TRUE(Doc().IsPaused());
        const WorldState shown = TakeWorldState(*Doc().GetWorld(), tick);
        EXPECT_EQ(shown, fresh[tick]) << "tick " << tick << ": " << FirstDifference(shown, fresh[tick]);
    }
    // A tick while a past one is shown would run from the wrong world.
    EXPECT_FALSE(Clock().Step());
    EXPECT_TRUE(Doc().IsShowingPast());
    Window().ShowLive();
    EXPECT_FALSE(Window().IsShowingPast());
    EXPECT_EQ(TakeWorldState(*Doc().GetWorld(), 800), fresh[800]);
    EXPECT_TRUE(Window().GetBannerText().isEmpty());
    EXPECT_FALSE(Doc().IsShowingPast());
    EXPECT_TRUE(Clock().Step());
}

// The inspector keeps when the watched entity entered its state; showing past ticks is no state change.
TEST_F(StudyTest, ScrubbingLeavesTheInspectorsHistoryAlone) {
    StartScene();
    Timer(20);
    const cEntity* watched = Doc().GetWatchedEntity();
    ASSERT_NE(Frame().GetInspector(), nullptr);
    const CStateHistory::Entry* before = Frame().GetInspector()->GetHistory().Find(watched);
    ASSERT_NE(before, nullptr);
    const std::uint64_t entered = before->enteredTick;
    const std::size_t changes = before->changes.size();
    for (const std::uint64_t tick : {1, 4, 7, 10}) {
        app->GetRunWindow()->ShowTick(tick);
    }
    app->GetRunWindow()->ShowLive();
    const CStateHistory::Entry* after = Frame().GetInspector()->GetHistory().Find(watched);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->enteredTick, entered);
    EXPECT_EQ(after->changes.size(), changes);
}

TEST_P(RunWindowTest, ASavedRunReopensWithItsWholeTimeline) {
    std::map<std::uint64_t, std::string> rows;
    StartRun();
    RunTo(1100, rows);
    std::string error;
    ASSERT_TRUE(Window().SaveRun(Path("run.trun"), error)) << error;
    Stop();

    Start({ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")}, 3);
    ASSERT_TRUE(Window().OpenRun(Path("run.trun"), error)) << error;
    EXPECT_EQ(Doc().GetTickCount(), 1100u);
    EXPECT_EQ(Rows(), rows[1100]);
    EXPECT_TRUE(Clock().IsPaused());
    EXPECT_EQ(Recorder().GetRecording().GetFirstTick(), 0u);
    EXPECT_EQ(Recorder().GetRecording().GetLastTick(), 1100u);
    // Written again, the replayed run is the same file.
    ASSERT_TRUE(Window().SaveRun(Path("again.trun"), error)) << error;
    EXPECT_EQ(ReadFile(Path("again.trun")), ReadFile(Path("run.trun")));

    WriteFile(Path("cut.trun"), ReadFile(Path("run.trun")).substr(0, 200));
    EXPECT_FALSE(Window().OpenRun(Path("cut.trun"), error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    EXPECT_EQ(Doc().GetTickCount(), 1100u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RunWindowTest,
                         ::testing::Values(Scenario{"builtin", false}, Scenario{"scripted", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Members flip from Even to Odd after three ticks and back after three more; the leader stays Idle.
TEST_F(StudyTest, BreakpointsPauseTheClockAfterTheTickTheyFireAt) {
    StartScene();
    CRunRecorder& recorder = *app->GetRunRecorder();
    cBreakpoint entering;
    entering.kind = cBreakpoint::Kind::kEntering;
    entering.entity = 1;
    entering.state = "Odd";
    recorder.GetBreakpoints().Add(entering);
    cBreakpoint leaving;
    leaving.kind = cBreakpoint::Kind::kLeaving;
    leaving.scope = cBreakpoint::Scope::kMachine;
    leaving.machine = "Squad Member";
    leaving.state = "Odd";
    recorder.GetBreakpoints().Add(leaving);
    app->GetRunWindow()->BreakpointsChanged();
    EXPECT_EQ(app->GetRunWindow()->GetBreakpointList()->count(), 3);

    std::vector<std::uint64_t> stops;
    for (int round = 0; round < 5; ++round) {
        Timer(20);
        EXPECT_TRUE(Clock().IsPaused());
        stops.push_back(Doc().GetTickCount());
        if (round == 2) {
            // Four ticks a message: the batch still ends at the breakpoint's tick.
            Clock().SetSpeed(4.0);
        }
        Clock().SetPaused(false);
    }
    EXPECT_EQ(stops, (std::vector<std::uint64_t>{3, 6, 9, 12, 15}));
    EXPECT_EQ(app->GetRunWindow()->GetLastBreakText(),
              "Breakpoint at tick 15: Break on Entering Odd (Squad Member 1)");
    EXPECT_EQ(Frame().statusBar()->currentMessage(), app->GetRunWindow()->GetLastBreakText());

    // Turned off in the pane, it lets the clock run.
    app->GetRunWindow()->GetBreakpointList()->item(1)->setCheckState(Qt::Unchecked);
    app->GetRunWindow()->GetBreakpointList()->item(2)->setCheckState(Qt::Unchecked);
    Timer(5);
    EXPECT_FALSE(Clock().IsPaused());
    EXPECT_GT(Doc().GetTickCount(), 30u);

    // Kept with the settings: the next start has them as they were left.
    app->ExitInstance();
    app.reset();
    StartScene();
    const std::vector<cBreakpoint>& kept = app->GetRunRecorder()->GetBreakpoints().Get();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_TRUE(kept[1].SameCondition(entering));
    EXPECT_FALSE(kept[1].enabled);
    EXPECT_TRUE(kept[0].enabled);
}

// The menu the diagram, the inspector, the pane and the Simulation menu offer: the watched entity's states.
TEST_F(StudyTest, TheBreakpointMenuOffersTheWatchedEntitysStates) {
    StartScene();
    QMenu menu;
    app->GetRunWindow()->FillBreakpointMenu(menu);
    QStringList entries;
    for (QAction* action : menu.actions()) {
        entries << action->text();
        if (action->menu() != nullptr) {
            for (QAction* inner : action->menu()->actions()) {
                entries << "  " + inner->text();
            }
        }
    }
    EXPECT_EQ(entries,
              QStringList({"Break on Entering", "  Even (Squad Member 1)", "  Even (every Squad Member)",
                           "  Odd (Squad Member 1)", "  Odd (every Squad Member)", "Break on Leaving",
                           "  Even (Squad Member 1)", "  Even (every Squad Member)", "  Odd (Squad Member 1)",
                           "  Odd (every Squad Member)", "Break on Any Transition (Squad Member 1)",
                           "Break on Script Error"}));
    menu.actions()[1]->menu()->actions()[3]->trigger();
    const std::vector<cBreakpoint>& list = app->GetRunRecorder()->GetBreakpoints().Get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Describe("Squad Member 1"), "Break on Leaving Odd (every Squad Member)");
    ASSERT_NE(Frame().GetInspector(), nullptr);
    EXPECT_TRUE(static_cast<bool>(Frame().GetInspector()->m_addToContextMenu));
}

TEST_F(StudyTest, AScriptErrorIsMarkedAndReported) {
    Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    Timer(6);
    ASSERT_TRUE(Doc().IsPaused());
    const cRecording& recording = app->GetRunRecorder()->GetRecording();
    ASSERT_EQ(recording.GetScriptErrors().size(), 1u);
    EXPECT_EQ(recording.GetScriptErrors().front().tick, Doc().GetTickCount());
    EXPECT_NE(recording.GetScriptErrors().front().text.find("Explode: line 8 (should_transition)"),
              std::string::npos)
        << recording.GetScriptErrors().front().text;
    EXPECT_EQ(app->GetRunWindow()->GetLastBreakText(),
              QStringLiteral("Breakpoint at tick %1: Break on Script Error").arg(Doc().GetTickCount()));
}

}  // namespace

TEST_F(StudyTest, AStateRightClickedAndAMachineOfManyStatesGetTheirOwnBreakpointEntries) {
    StartScene();
    QMenu menu;
    app->GetRunWindow()->FillBreakpointMenu(menu, "Odd");
    ASSERT_GE(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->text(), "Break on Entering Odd");
    EXPECT_EQ(menu.actions()[2]->text(), "Show Odd in the Tree");
    menu.actions()[1]->trigger();
    menu.actions()[2]->trigger();
    const std::vector<cBreakpoint>& list = app->GetRunRecorder()->GetBreakpoints().Get();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().Describe("Squad Member 1"), "Break on Leaving Odd (Squad Member 1)");
    ASSERT_NE(Tree().currentItem(), nullptr);
    EXPECT_EQ(Tree().currentItem()->text(0), "Odd");

    // Many states: a list to search in, answered here as a person would type and choose.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("State" + std::to_string(i));
    }
    app->GetRunWindow()->m_chooseState = [](QLineEdit& filter, QListWidget& states) {
        filter.setText("e3");
        int shown = 0;
        for (int row = 0; row < states.count(); ++row) {
            shown += states.item(row)->isHidden() ? 0 : 1;
        }
        EXPECT_EQ(shown, 11);  // State3 and State30 to State39
        return states.currentItem()->text().toStdString();
    };
    EXPECT_EQ(app->GetRunWindow()->ChooseState("Break on Entering", names), "State3");
}
