#include "app/document/trellwick_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/document/view_hints.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/app/app_test_support.h"

namespace {

// Keeps the hints in the order they arrive, so a test can count one kind or demand that none came
// at all.
class HintCounter : public CView {
public:
    void OnUpdate(CView* /*sender*/, long hint, void* /*object*/) override { hints.push_back(hint); }
    int Count(long hint) const { return static_cast<int>(std::count(hints.begin(), hints.end(), hint)); }
    std::vector<long> hints;
};

class DocumentTest : public ::testing::Test {
protected:
    // The ASSERT leaves only this function when NewDocument fails; the calling test carries on, so
    // later failures in the same test may merely follow from this one.
    void Build(CTrellwickDoc::ScenarioFiles files) {
        doc.SetReporter(&reporter);
        doc.AddView(&views);
        doc.SetScenarioFiles(files);
        ASSERT_TRUE(doc.NewDocument());
    }
    void BuildDemo() {
        Build({ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    }
    std::vector<cSquadEntity*> Entities() const {
        std::vector<cSquadEntity*> entities;
        for (cGroup* group : doc.GetWorld()->m_groups) {
            for (cEntity* entity : group->m_entities) {
                entities.push_back(dynamic_cast<cSquadEntity*>(entity));
            }
        }
        return entities;
    }
    const std::vector<cSquadEntity*>& Members() const { return doc.GetLeader()->m_members; }
    // Time passes only by these calls, 0.033 s each, so a result depends on the number of ticks
    // and not on the speed of the machine.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            doc.Tick(0.033f);
        }
    }

    // The document holds pointers to the reporter and the view. Members are destroyed in reverse
    // order, so with doc declared last it goes first, while both still exist.
    RecordingReporter reporter;
    HintCounter views;
    CTrellwickDoc doc;
};

TEST_F(DocumentTest, StartUpBuildsTheSquadAtTheStartPoint) {
    EXPECT_TRUE(doc.IsPaused());  // nothing ticks before the scenario exists
    BuildDemo();
    EXPECT_FALSE(doc.IsPaused());
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    ASSERT_EQ(doc.GetWorld()->m_groups.size(), 1u);
    ASSERT_EQ(Entities().size(), 4u);
    ASSERT_NE(doc.GetLeader(), nullptr);
    EXPECT_EQ(doc.GetLeader()->m_position.x, 34.0f);
    EXPECT_EQ(doc.GetLeader()->m_position.y, 10.0f);
    EXPECT_NE(doc.GetLeader()->m_stateMachine, nullptr);
    ASSERT_EQ(Members().size(), 3u);
    EXPECT_EQ(doc.GetWatchedEntity(), Members()[0]);
    const Vector3 start = Members()[0]->m_position;
    // The members stand in a row one unit apart along y: the third is at start.y + 2, with the
    // same x.
    for (int i = 0; i < 3; ++i) {
        const cSquadEntity* member = Members()[i];
        EXPECT_EQ(member->m_position.x, start.x);
        EXPECT_EQ(member->m_position.y, start.y + static_cast<float>(i));
        ASSERT_NE(member->m_stateMachine, nullptr);
        EXPECT_NE(member->m_stateMachine->GetCurrentState(), nullptr);
        EXPECT_EQ(member->m_network, doc.GetNetwork());
    }
    // The members are planned from the start point to the leader's goal point.
    const cPointOfInterest* goal = doc.GetLeaderGoalPoint();
    ASSERT_NE(goal, nullptr);
    // The point nearest to the first member has exactly its x, so the squad starts on a point of
    // interest and not merely close to one.
    EXPECT_EQ(FindPointOfInterest(doc.GetPointsOfInterest(),
                                  FindNearestPointOfInterest(doc.GetPointsOfInterest(), start))
                  ->m_position.x,
              start.x);
    EXPECT_EQ(Members()[2]->m_goal.x, goal->m_position.x);
    // The third member stands two units from the first, yet has the same path: it is planned from
    // the shared start point and not from each member's own place.
    EXPECT_EQ(Members()[2]->m_path, Members()[0]->m_path);
    // Building the scenario chooses a watched entity, but must not send the views a hint for it.
    EXPECT_TRUE(views.hints.empty());
}

TEST_F(DocumentTest, TicksMoveTheMembersAndNeverTheLeader) {
    BuildDemo();
    const Vector3 before = Members()[0]->m_position;
    Ticks(60);
    EXPECT_TRUE(reporter.messages.empty());
    const Vector3 after = Members()[0]->m_position;
    // 60 ticks are 1.98 s of simulated time. The distance is measured in a straight line, so a
    // bend in the path makes it shorter than the way walked.
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 0.5f);
    EXPECT_EQ(doc.GetLeader()->m_position.x, 34.0f);
    EXPECT_EQ(doc.GetLeader()->m_position.y, 10.0f);
}

TEST_F(DocumentTest, OnlyAStateChangeOfTheWatchedEntityNotifiesTheViews) {
    Build({TestData("scene.wpn"), TestData("idle.stm"), TestData("flipping.stm")});
    Ticks(2);
    EXPECT_EQ(views.Count(hints::kWatchedEntityChanged), 0);
    Ticks(1);  // the third tick of a member reaches 3 and flips its state
    EXPECT_EQ(views.Count(hints::kWatchedEntityChanged), 1);
    Ticks(6);
    EXPECT_EQ(views.Count(hints::kWatchedEntityChanged), 3);

    // The leader's machine never changes state, while the members keep flipping.
    doc.SetWatchedEntity(doc.GetLeader());
    EXPECT_EQ(views.Count(hints::kWatchedEntityChanged), 4);
    Ticks(12);
    EXPECT_EQ(views.Count(hints::kWatchedEntityChanged), 4);

    // Watching the watched entity again still tells the views.
    doc.SetWatchedEntity(doc.GetLeader());
    EXPECT_EQ(views.Count(hints::kWatchedEntityChanged), 5);
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(DocumentTest, AScriptErrorInATickPausesUntilAFileIsOpened) {
    Build({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    // All three members run the failing script, yet one message is expected: the first failure
    // must pause the document, and the ticks left in the loop must then do nothing.
    Ticks(3);
    ASSERT_TRUE(doc.IsPaused());
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].caption, "Script Error!");
    EXPECT_EQ(reporter.messages[0].text, "Script Error!\n\nExplode: line 8 (should_transition)");

    const Vector3 stopped = Members()[0]->m_position;
    // A member could stand still for other reasons, so the value of its state is compared as well:
    // it would give away a machine that still runs.
    const float stoppedValue = Members()[0]->m_stateMachine->GetCurrentState()->GetValue();
    Ticks(10);
    EXPECT_EQ(Members()[0]->m_position.x, stopped.x);
    EXPECT_EQ(Members()[0]->m_stateMachine->GetCurrentState()->GetValue(), stoppedValue);
    EXPECT_EQ(reporter.messages.size(), 1u);

    ASSERT_TRUE(doc.OpenDocument(TestData("scene.wpn")));
    EXPECT_FALSE(doc.IsPaused());
    Ticks(1);  // the machines were kept: the next tick fails again at once
    EXPECT_TRUE(doc.IsPaused());
    EXPECT_EQ(reporter.messages.size(), 2u);
}

TEST_F(DocumentTest, AMachineThatFailsToLoadIsReportedWithTheInterpretersWords) {
    Build({TestData("scene.wpn"), TestData("idle.stm"), TestData("syntax_error.stm")});
    // Two boxes, once: the three members load the same file and meet the same failure.
    ASSERT_EQ(reporter.messages.size(), 2u);
    const auto& bummer = reporter.messages[0];
    const auto& report = reporter.messages[1];
    EXPECT_EQ(bummer.text, "Unable to Load SquadMember state machine.");
    EXPECT_EQ(bummer.caption, "Bummer.");
    EXPECT_EQ(report.caption, "Script Error!");
    EXPECT_EQ(report.text.rfind("Script Error!\n", 0), 0u);
    EXPECT_NE(report.text.find("SyntaxError"), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("Broken"), std::string::npos) << report.text;
    // The details name the file and say what the interpreter raised.
    EXPECT_NE(report.details.find("syntax_error.stm:"), std::string::npos) << report.details;
    EXPECT_NE(report.details.find("error: "), std::string::npos) << report.details;
    EXPECT_NE(report.details.find("SyntaxError"), std::string::npos) << report.details;
    // The squad runs without the members' machines.
    for (const cSquadEntity* member : Members()) {
        EXPECT_EQ(member->m_stateMachine, nullptr);
    }
    // A missing machine is reported once, at the build. The ticks must pass over the members
    // without one and neither pause nor report again.
    Ticks(30);
    EXPECT_FALSE(doc.IsPaused());
    EXPECT_EQ(reporter.messages.size(), 2u);
}

TEST_F(DocumentTest, AMissingLeaderFileLeavesTheLeaderWithoutAMachine) {
    Build({TestData("scene.wpn"), TestData("no-such.stm"), TestData("idle.stm")});
    ASSERT_EQ(reporter.messages.size(), 2u);
    EXPECT_EQ(reporter.messages[0].text, "Unable to Load SquadLeader state machine.");
    // With no file to read there is no script line to quote, so the text ends after its heading.
    EXPECT_EQ(reporter.messages[1].text, "Script Error!\n");
    EXPECT_EQ(doc.GetLeader()->m_stateMachine, nullptr);
    Ticks(5);
    EXPECT_FALSE(doc.IsPaused());
}

TEST_F(DocumentTest, AScriptClassThatIsNotThereIsAScriptError) {
    Build({TestData("scene.wpn"), TestData("missing_class.stm"), TestData("idle.stm")});
    ASSERT_FALSE(reporter.messages.empty());
    // Only the last message is looked at; how many come before it is left open.
    EXPECT_EQ(reporter.messages.back().caption, "Script Error!");
    EXPECT_EQ(doc.GetLeader()->m_stateMachine, nullptr);
}

TEST_F(DocumentTest, AScriptThatFailsWhileAMachineStartsIsReportedAndTheSquadStillRuns) {
    Build({TestData("scene.wpn"), TestData("failing_start.stm"), TestData("idle.stm")});
    // The file itself loads, so there is no "Unable to Load" box and the leader keeps its machine.
    // Unlike an error in a tick, one at the start does not pause the document.
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text, "Script Error!\n\nFail: line 7 (execute)");
    EXPECT_NE(doc.GetLeader()->m_stateMachine, nullptr);
    Ticks(5);
    EXPECT_FALSE(doc.IsPaused());
}

// DocumentTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FewPointsTest : public DocumentTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FewPointsTest, TheSquadStandsStill) {
    Build({TestData(GetParam()), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    ASSERT_EQ(Members().size(), 3u);
    const Vector3 start = Members()[1]->m_position;
    // 100 ticks are 3.3 s, well beyond the 60 in which the demonstration's members cover more than
    // half a unit. With at most one point there is nowhere to go.
    Ticks(100);
    EXPECT_NEAR(Members()[1]->m_position.x, start.x, 1e-3);
    EXPECT_NEAR(Members()[1]->m_position.y, start.y, 1e-3);
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    // Opening such a file later stops the squad the same way.
    ASSERT_TRUE(doc.OpenDocument(TestData(GetParam())));
    Ticks(10);
    EXPECT_FALSE(doc.IsPaused());
}

INSTANTIATE_TEST_SUITE_P(Files, FewPointsTest, ::testing::Values("one_poi.wpn", "no_poi.wpn"));

TEST_F(DocumentTest, OpeningANetworkReplansEveryEntityTowardOneNewGoal) {
    BuildDemo();
    Ticks(20);
    ASSERT_TRUE(doc.OpenDocument(TestData("scene.wpn")));
    EXPECT_FALSE(doc.IsPaused());
    EXPECT_EQ(doc.GetNetwork()->size(), 3u);
    EXPECT_EQ(doc.GetPointsOfInterest().size(), 2u);
    const cPointOfInterest* goal = doc.GetLeaderGoalPoint();
    ASSERT_NE(goal, nullptr);
    // Compares addresses and not just ids: the goal has to be the very element in the document's
    // present list, not one left over from the network before.
    EXPECT_EQ(FindPointOfInterest(doc.GetPointsOfInterest(), goal->m_id), goal);
    for (const cSquadEntity* entity : Entities()) {
        EXPECT_EQ(entity->m_network, doc.GetNetwork());
        // The waypoint an entity was heading for belonged to the old network, so it must be
        // cleared, and each id on the new path must be found in the new network.
        EXPECT_TRUE(entity->m_currentWaypoint.IsNull());
        EXPECT_EQ(entity->m_goal.x, goal->m_position.x);
        EXPECT_EQ(entity->m_goal.y, goal->m_position.y);
        for (const UniqueId& id : entity->m_path) {
            EXPECT_NE(doc.GetNetwork()->GetWaypoint(id), nullptr);
        }
    }
    EXPECT_EQ(doc.GetPathName(), TestData("scene.wpn"));
}

TEST_F(DocumentTest, ADamagedNetworkIsOpenedAsFarAsItReadsAndTheNoticeSaysWhereItStopped) {
    std::ifstream in(TestData("scene.wpn"), std::ios::binary);
    // The extra parentheses round the first iterator keep the line from being read as the
    // declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second waypoint's radius is not a number.
    const std::size_t second = text.find("<radius>", text.find("<radius>") + 1);
    ASSERT_NE(second, std::string::npos);
    // Cuts out as many characters as the tag with 0.5 has, so the second radius in scene.wpn must
    // stay three characters wide for nothing of it to remain behind the new word.
    text.replace(second, std::string("<radius> 0.5").size(), "<radius> half");
    // The line is one more than the newlines before the tag. The replacement adds no newline, so
    // the number holds for the damaged text too.
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + second, '\n'));
    const std::string path = ::testing::TempDir() + "damaged.wpn";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the document opens it.
    std::ofstream(path, std::ios::binary) << text;

    BuildDemo();
    ASSERT_TRUE(reporter.notices.empty()) << reporter.notices[0];
    doc.OpenDocument(path);
    ASSERT_EQ(reporter.notices.size(), 1u);
    // The notice starts with path, line and the word error. It arrives as a notice and not as a
    // message box, and what could be read is still put to use.
    const std::string prefix = path + ":" + std::to_string(line) + ": error: ";
    EXPECT_EQ(reporter.notices[0].rfind(prefix, 0), 0u) << reporter.notices[0];
    EXPECT_NE(reporter.notices[0].find("half"), std::string::npos) << reporter.notices[0];
    EXPECT_EQ(doc.GetNetwork()->size(), 1u);  // what came before the fault
    Ticks(5);                                 // and the squad goes on with it
    std::remove(path.c_str());
}

TEST_F(DocumentTest, AFileThatCannotBeOpenedKeepsTheScenarioAndStaysPaused) {
    BuildDemo();
    const std::size_t waypoints = doc.GetNetwork()->size();
    EXPECT_FALSE(doc.OpenDocument(TestData("no-such.wpn")));
    // The old network and squad stay whole after the failed attempt, but they stand still: only a
    // successful open lifts the pause.
    EXPECT_TRUE(doc.IsPaused());
    EXPECT_EQ(doc.GetNetwork()->size(), waypoints);
    EXPECT_EQ(reporter.messages.size(), 1u);
}

TEST_F(DocumentTest, ANewDocumentReplacesTheWholeScenario) {
    BuildDemo();
    Ticks(5);
    ASSERT_TRUE(doc.NewDocument());
    EXPECT_NE(doc.GetWorld(), nullptr);
    EXPECT_EQ(Entities().size(), 4u);
    // The watched entity must be the first member of the new squad; a pointer kept from before
    // would still mean the old scenario.
    EXPECT_EQ(doc.GetWatchedEntity(), Members()[0]);
    Ticks(5);
    EXPECT_TRUE(reporter.messages.empty());
}

}  // namespace
