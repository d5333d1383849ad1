/*
 * Rewrites state-machine files while a simulation uses them and checks that a reload replaces the
 * machines but leaves the entities where they stand. ReloadTest copies the scene into files a test
 * may overwrite; a test then runs some ticks, notes places, states or machine addresses, changes
 * the members' file and reloads by the menu command, by ReloadStateMachines or by accepting the
 * watcher's offer. The leader has a file of its own and the three members share one, which
 * explains most of the expected counts. No Timer call may stand between a snapshot and the reload
 * it is compared with, or movement would look like the reload's doing.
 */
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidgetItem>
#include <filesystem>

#include "app/document/state_machine_file_watcher.h"
#include "app/document/state_machine_reload.h"
#include "app/shell/resources.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/script_engine.h"
#include "tests/app/study_support.h"

namespace {

// Everything of an entity that a reload must leave alone.
struct Place {
    Vector3 position;
    Vector3 velocity;
    // Waypoint and path belong to the snapshot because a reload that rebuilt the entities, and not
    // just their machines, could restore the position and still lose the route.
    UniqueId waypoint;
    WaypointPath path;
    Vector3 goal;
};

// Comparing two vectors of Place uses this operator for the elements, after std::vector has
// compared the sizes. A field added to Place must be added here too, or a change in it goes
// unnoticed.
bool operator==(const Place& a, const Place& b) {
    return a.position == b.position && a.velocity == b.velocity && a.waypoint == b.waypoint &&
           a.path == b.path && a.goal == b.goal;
}

// The leader comes first and the members follow in the leader's own order, so member i is at index
// i + 1 and two snapshots of one document line up entry by entry.
std::vector<Place> Places(const CTrellwickDoc& doc) {
    std::vector<Place> places;
    places.push_back({doc.GetLeader()->m_position, doc.GetLeader()->m_velocity,
                      doc.GetLeader()->m_currentWaypoint, doc.GetLeader()->m_path, doc.GetLeader()->m_goal});
    for (const cSquadEntity* member : doc.GetLeader()->m_members) {
        places.push_back({member->m_position, member->m_velocity, member->m_currentWaypoint, member->m_path,
                          member->m_goal});
    }
    return places;
}

// An entity without a machine, or whose machine has no current state, gives an empty name, so a
// comparison with an expected state fails with a message instead of following a null pointer.
std::string CurrentStateName(const cSquadEntity& entity) {
    if (entity.m_stateMachine == nullptr || !entity.m_stateMachine->GetCurrentState()) {
        return {};
    }
    return entity.m_stateMachine->GetCurrentState()->GetName();
}

// Reads the direct children only. Under an entity's item these are its states, in the order the
// tree lists them; the actions one level deeper are left out.
QStringList ChildTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        texts << item->child(i)->text(0);
    }
    return texts;
}

// Red starts at 5, adds 2 a tick and goes to Green once its value is at least 9. Green has no
// action and no transition, so a machine that gets there stays there.
constexpr const char* kTrafficLight =
    "<states>\nRed\nGreen\n</states>\n"
    "<state>\nRed 5\n<iterate_action>\nAdd 2\n<trans>\n>= Green 9\n</state>\n"
    "<state>\nGreen 0\n</state>\n";

// The scene with its state-machine files copied where the test may change them.
class ReloadTest : public StudyTest {
protected:
    // Writes all three files afresh before starting, so a test that calls this again gets an
    // intact member.stm whatever it did to the last one. The names under Path() stay the same
    // whichever test file is copied, so a test can overwrite member.stm without knowing where its
    // text came from.
    void StartWith(const std::string& memberFile) {
        WriteFile(Path("scene.wpn"), ReadFile(TestData("scene.wpn")));
        WriteFile(Path("leader.stm"), ReadFile(TestData("idle.stm")));
        WriteFile(Path("member.stm"), ReadFile(TestData(memberFile)));
        Start({Path("scene.wpn"), Path("leader.stm"), Path("member.stm")});
    }
    // Goes through the command as a user would, so failures reach the reporter.
    // ReloadStateMachines, called directly, hands them back in its report instead.
    void Reload() { Trigger(res::ID_FILE_RELOAD_STATE_MACHINES); }
};

TEST_F(ReloadTest, AChangedFileGivesEveryMemberTheNewMachineWhereItStands) {
    StartWith("flipping.stm");
    Doc().SetWatchedEntity(Members()[1]);
    Timer(7);
    const std::vector<Place> before = Places(Doc());
    // Kept for its address alone and not followed after the reload, when the old machine may be
    // gone.
    const cSquadStateMachine* leaderMachine = Doc().GetLeader()->m_stateMachine;
    // The reload replaces four machines, but the diagram shows one entity, so the count may rise
    // by one and no more.
    const int rebuilds = Diagram().GetRebuildCount();
    const QImage oldDiagram = Diagram().RenderDiagram();

    WriteFile(Path("member.stm"), kTrafficLight);
    Reload();
    // The text after << is evaluated only if the check fails, which is when there is a message to
    // index.
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    EXPECT_TRUE(Places(Doc()) == before);
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[1]);
    EXPECT_NE(Doc().GetLeader()->m_stateMachine, leaderMachine);  // the unchanged file is read again too
    EXPECT_EQ(CurrentStateName(*Doc().GetLeader()), "Idle");
    for (const cSquadEntity* member : Members()) {
        ASSERT_NE(member->m_stateMachine, nullptr);
        ASSERT_EQ(member->m_stateMachine->GetStates().size(), 2u);
        EXPECT_EQ(CurrentStateName(*member), "Red");  // started: the first state, its value reset
        // No tick has run since the reload, so the value is the 5 from the file; one tick later it
        // would be 7.
        EXPECT_EQ(member->m_stateMachine->GetCurrentState()->GetValue(), 5.0f);
    }
    // The tree lists the new states, the diagram and the status bar show the watched member's new machine.
    ASSERT_EQ(Tree().topLevelItemCount(), 4);
    // The leader's item is at index 0 and the members follow, so index 2 is Members()[1], the
    // watched one.
    EXPECT_EQ(ChildTexts(Tree().topLevelItem(2)), QStringList({"Red", "Green"}));
    EXPECT_EQ(Diagram().GetRebuildCount(), rebuilds + 1);
    EXPECT_NE(Diagram().RenderDiagram(), oldDiagram);
    EXPECT_EQ(Status().GetWatchedText(), "Squad Member 2: Red");

    // And the new machine runs: 5 + 2 + 2 reaches the threshold on the second tick.
    Timer(1);
    EXPECT_EQ(CurrentStateName(*Members()[0]), "Red");
    Timer(1);
    EXPECT_EQ(CurrentStateName(*Members()[0]), "Green");
    EXPECT_EQ(Status().GetWatchedText(), "Squad Member 2: Green");
}

// Each case reloads the same bad file twice: directly, to read the report, and through the
// command, to read what the user is told. After both, the members must hold the very same machine
// objects in the same states.
TEST_F(ReloadTest, ABrokenFileKeepsTheOldMachinesAndSaysWhy) {
    const struct {
        const char* name;
        std::string text;  // empty: the file is gone
        const char* reason;
    } cases[] = {
        {"a script that does not compile", ReadFile(TestData("syntax_error.stm")), "SyntaxError"},
        {"a script without its class", ReadFile(TestData("missing_class.stm")), "Wanted"},
        {"a first state whose enter action raises", ReadFile(TestData("failing_start.stm")),
         "Fail: line 7 (execute)\nRuntimeError: no start"},
        {"a file that stops short", "<states>\nA\nB\n</states>\n<state>\nA 0\n", "state-machine format"},
        {"a file that is not there", "", "cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.messages.clear();
        // Also puts back the member.stm that the case before broke or removed.
        StartWith("flipping.stm");
        Timer(4);
        // Addresses, not just state names, are kept: a machine rebuilt from the old text could
        // happen to be in the same state.
        std::vector<const cSquadStateMachine*> machines;
        std::vector<std::string> states;
        for (const cSquadEntity* member : Members()) {
            machines.push_back(member->m_stateMachine);
            states.push_back(CurrentStateName(*member));
        }
        if (c.text.empty()) {
            std::filesystem::remove(Path("member.stm"));
        } else {
            WriteFile(Path("member.stm"), c.text);
        }
        const StateMachineReloadReport report = ReloadStateMachines(Doc());
        // Counts entities, not files. The leader's file is sound, so its new machine is taken
        // although the other file fails.
        EXPECT_EQ(report.replaced, 1);  // the leader
        ASSERT_EQ(report.failures.size(), 1u);
        // The failure is listed once for the file and carries the number of members that share it.
        EXPECT_EQ(report.failures[0].entities, 3);
        EXPECT_NE(report.failures[0].reason.find(c.reason), std::string::npos) << report.failures[0].reason;

        // Through the command, the user is told once for the file, with the interpreter's report.
        Reload();
        // The list was emptied before the start, so a single message also shows that the direct
        // call above told the user nothing.
        ASSERT_EQ(reporter.messages.size(), 1u);
        const RecordingReporter::Message& message = reporter.messages[0];
        EXPECT_EQ(message.caption, "Reload State Machines");
        // rfind with position 0 can match only at the very start, so this checks that the text
        // begins with the title line and the file's path.
        EXPECT_EQ(message.text.rfind("Unable to Load SquadMember state machine.\n" + Path("member.stm"), 0),
                  0u)
            << message.text;
        EXPECT_NE(message.text.find(c.reason), std::string::npos) << message.text;
        EXPECT_NE(message.text.find("keep the state machines they had"), std::string::npos);
        for (std::size_t i = 0; i < Members().size(); ++i) {
            EXPECT_EQ(Members()[i]->m_stateMachine, machines[i]);
            EXPECT_EQ(CurrentStateName(*Members()[i]), states[i]);
        }
        // The old machines carry on where they were.
        EXPECT_FALSE(Doc().IsPaused());
        Timer(2);
        EXPECT_NE(CurrentStateName(*Members()[0]), states[0]);
        // Ends this case's application before the next one rewrites the files it was started with.
        app.reset();
    }
}

TEST_F(ReloadTest, AMendedFileRestartsASimulationAScriptErrorStopped) {
    StartWith("failing_tick.stm");
    // Six ticks are enough for the script error to stop the document; the assertion below makes
    // sure there is a stop to recover from.
    Timer(6);
    ASSERT_TRUE(Doc().IsPaused());
    // A reload that fails leaves it stopped.
    WriteFile(Path("member.stm"), ReadFile(TestData("syntax_error.stm")));
    Reload();
    EXPECT_TRUE(Doc().IsPaused());

    WriteFile(Path("member.stm"), ReadFile(TestData("flipping.stm")));
    // Drops the messages of the script error and of the failed reload, so that an empty list below
    // speaks for the last reload alone.
    reporter.messages.clear();
    Reload();
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_FALSE(Doc().IsPaused());
    const std::uint64_t ticks = Doc().GetTickCount();
    Timer(3);
    EXPECT_EQ(Doc().GetTickCount(), ticks + 3);
}

TEST_F(ReloadTest, TheOldMachinesScriptObjectsAreReleased) {
    // An action that counts its live script objects in the interpreter.
    const std::string tracked = PythonElement("Tracked",
                                              "import Vantrel\n"
                                              "if 'tracked_live' not in globals():\n"
                                              "    tracked_live = 0\n"
                                              "class Tracked(Vantrel.PythonScriptedAction):\n"
                                              "    def __init__(self, state):\n"
                                              "        global tracked_live\n"
                                              "        Vantrel.PythonScriptedAction.__init__(self, state)\n"
                                              "        tracked_live += 1\n"
                                              "    def __del__(self):\n"
                                              "        global tracked_live\n"
                                              "        tracked_live -= 1\n"
                                              "    def execute(self):\n"
                                              "        self.state().value += 1\n");
    // The action keeps its count in the interpreter's globals and sets it to zero only if it is
    // not there yet. Without that test, running the same source again for another machine would
    // wipe out the objects already counted.
    WriteFile(Path("tracked.stm"),
              "<states>\nOnly\n</states>\n<state>\nOnly 0\n<iterate_action>\n" + tracked + "</state>\n");
    cPythonScriptEngine& engine = GetScriptEngine();
    // The interpreter's globals can outlast an application, so the count is set to zero before
    // Start builds the first machines.
    ASSERT_TRUE(engine.RunScript("reset", "tracked_live = 0\n"));
    // StartWith takes the members' file from the test data, and this one is written by the test,
    // so the scene is put together by hand.
    WriteFile(Path("scene.wpn"), ReadFile(TestData("scene.wpn")));
    WriteFile(Path("leader.stm"), ReadFile(TestData("idle.stm")));
    WriteFile(Path("member.stm"), ReadFile(Path("tracked.stm")));
    Start({Path("scene.wpn"), Path("leader.stm"), Path("member.stm")});
    // Collects first, because objects caught in a reference cycle do not run __del__ until the
    // collector finds them. A wrong count raises in the script, RunScript returns false, and the
    // report names the count found.
    const auto live = [&engine](int expected) {
        return engine.RunScript("check", "import gc\ngc.collect()\nassert tracked_live == " +
                                             std::to_string(expected) + ", tracked_live\n");
    };
    // One object for each of the three members; the leader's file does not use the action.
    ASSERT_TRUE(live(3)) << engine.TakeRunScriptReport();
    for (int i = 0; i < 3; ++i) {
        Reload();
        Timer(2);
        // Still three: the new objects and none of the old. If old ones were kept, the count would
        // go 6, 9, 12 over the three reloads.
        EXPECT_TRUE(live(3)) << engine.TakeRunScriptReport();
    }
    EXPECT_TRUE(reporter.messages.empty());
    app.reset();
    EXPECT_TRUE(live(0)) << engine.TakeRunScriptReport();
}

// Runs on the program's own files, which are read again unchanged, so the fixture that makes
// copies is not needed.
TEST_F(StudyTest, TheProgramsOwnMachinesReloadMidRun) {
    StartDemo(3);
    Timer(150);
    const std::vector<Place> before = Places(Doc());
    const StateMachineReloadReport report = ReloadStateMachines(Doc());
    EXPECT_TRUE(report.Succeeded()) << report.Describe().front();
    // The leader and three members.
    EXPECT_EQ(report.replaced, 4);
    EXPECT_TRUE(Places(Doc()) == before);
    Timer(300);
    EXPECT_FALSE(Doc().IsPaused());
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
}

TEST_F(ReloadTest, AReloadSaysTheNewFilesWarningsOnceEachAndAgainNextTime) {
    StartWith("flipping.stm");
    ASSERT_TRUE(reporter.notices.empty()) << reporter.notices[0];
    // Three members share the file: its two warnings once each, not three times, and never a box.
    WriteFile(Path("member.stm"), ReadFile(TestData("unknown_target.stm")));
    Reload();
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    // Two warnings for three members: a warning given per entity would make six.
    ASSERT_EQ(reporter.notices.size(), 2u);
    EXPECT_EQ(reporter.notices[0].rfind(Path("member.stm") + ":8: warning: the target 'Restng'", 0), 0u)
        << reporter.notices[0];
    EXPECT_NE(reporter.notices[0].find("did you mean Resting?"), std::string::npos) << reporter.notices[0];
    EXPECT_EQ(reporter.notices[1].rfind(Path("member.stm") + ":11: warning: state 'Resting' can never", 0),
              0u)
        << reporter.notices[1];
    // Still unmended at the next reload: said again, as the user is looking for it now.
    Reload();
    // The list is not cleared between reloads, so two more warnings make four. The mended file
    // below adds none and the number stays.
    EXPECT_EQ(reporter.notices.size(), 4u);
    WriteFile(Path("member.stm"), ReadFile(TestData("flipping.stm")));
    Reload();
    EXPECT_EQ(reporter.notices.size(), 4u);
}

TEST_F(ReloadTest, TheTreeStaysOpenWhereTheNewMachinesAllow) {
    StartWith("flipping.stm");
    QTreeWidgetItem* member = Tree().topLevelItem(2);
    QTreeWidgetItem* odd = member->child(1);
    ASSERT_EQ(odd->text(0), "Odd");
    member->setExpanded(true);
    odd->setExpanded(true);
    Tree().setCurrentItem(odd->child(1));  // Iterate: watches the second member
    ASSERT_EQ(Doc().GetWatchedEntity(), Members()[1]);

    Reload();
    // Fetched again, because the reload may have replaced the tree's items; the pointers taken
    // before it are not used from here on.
    member = Tree().topLevelItem(2);
    EXPECT_TRUE(member->isExpanded());
    EXPECT_TRUE(member->child(1)->isExpanded());
    EXPECT_FALSE(member->child(0)->isExpanded());
    EXPECT_FALSE(Tree().topLevelItem(1)->isExpanded());  // the first member, never opened
    ASSERT_NE(Tree().currentItem(), nullptr);
    EXPECT_EQ(Tree().currentItem()->text(0), "Iterate");
    // Another state can have an item with the same text, so the parent has to be checked as well.
    EXPECT_EQ(Tree().currentItem()->parent(), member->child(1));
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[1]);

    // States that are gone take their open items with them; the entity's own item stays open.
    WriteFile(Path("member.stm"), kTrafficLight);
    Reload();
    member = Tree().topLevelItem(2);
    EXPECT_TRUE(member->isExpanded());
    EXPECT_EQ(ChildTexts(member), QStringList({"Red", "Green"}));
    EXPECT_FALSE(member->child(0)->isExpanded());
    EXPECT_FALSE(member->child(1)->isExpanded());
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[1]);
}

TEST_F(ReloadTest, AFileChangedOnDiskOffersTheReload) {
    StartWith("flipping.stm");
    ASSERT_NE(app->GetStateMachineWatcher(), nullptr);
    // Two files for four entities, since the members share theirs.
    EXPECT_EQ(app->GetStateMachineWatcher()->GetWatchedFiles().size(), 2);
    QStringList offered;
    bool answer = false;
    // Takes the place of the question to the user. It reads answer when it is called, so the test
    // can decline first and accept later without setting it again.
    app->m_confirmReload = [&](const QStringList& files) {
        offered = files;
        return answer;
    };
    // Change notices arrive only while events are processed, so this runs an event loop and looks
    // every 20 ms for an offer. The list must be empty on entry, or the first look ends the wait
    // at once.
    const auto waitForOffer = [&] {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!offered.isEmpty()) {
                loop.quit();
            }
        });
        poll.start(20);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a watcher that never fires fails below
        loop.exec();
    };

    // Declined: nothing changes.
    WriteFile(Path("member.stm"), kTrafficLight);
    waitForOffer();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered[0].endsWith("member.stm"));
    // Red, where the new machine starts, would begin with R.
    EXPECT_NE(CurrentStateName(*Members()[0]).substr(0, 1), "R");

    // Saved again, as an editor does, by putting a new file in the old one's place; accepted this time.
    offered.clear();
    answer = true;
    // The extra newline makes this text differ from the one declined above, while the machine it
    // describes is the same.
    WriteFile(Path("member.new"), std::string(kTrafficLight) + "\n");
    std::filesystem::rename(Path("member.new"), Path("member.stm"));
    waitForOffer();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(CurrentStateName(*Members()[0]), "Red");
    // Replacing a file can make a watcher lose its path, so both must still be listed for the next
    // save to be noticed.
    EXPECT_EQ(app->GetStateMachineWatcher()->GetWatchedFiles().size(), 2);
}

}  // namespace
