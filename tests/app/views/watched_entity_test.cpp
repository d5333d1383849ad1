/*
 * Drives a started application tick by tick and compares what the inspector shows with the entity,
 * its state machine and the scripts behind it. A test starts a scene, moves time on with Timer,
 * then asks the inspector for a value by section title and field name, so those texts must match
 * exactly. Expected values come from the live entity or from counts the scripts keep themselves,
 * which also shows whether looking at a script runs it. Later tests hold on to row pointers, hand
 * the inspector a model of their own, and send keys to the window.
 */
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QTest>

#include "app/shell/resources.h"
#include "app/views/watched_entity_view.h"
#include "fsm/number_text.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "tests/app/study_support.h"

namespace {

// Three fixed decimals for each part, so whole numbers keep their zeros: (1, 2.5, 0) gives
// "(1.000, 2.500, 0.000)".
QString Point3(const Vector3& v) {
    return QStringLiteral("(%1, %2, %3)")
        .arg(static_cast<double>(v.x), 0, 'f', 3)
        .arg(static_cast<double>(v.y), 0, 'f', 3)
        .arg(static_cast<double>(v.z), 0, 'f', 3);
}

// The helpers go through Frame() at each call, so they need a started application and follow
// whichever one is running.
class WatchedEntityTest : public StudyTest {
protected:
    CWatchedEntityView& Inspector() const { return *Frame().GetInspector(); }
    QString Value(const char* section, const QString& field) const {
        return Inspector().ValueOf(QString::fromUtf8(section), field);
    }
    // The entity must have a state machine with a current state, as neither pointer is checked
    // here.
    QString CurrentState(const cSquadEntity& entity) const {
        return QString::fromStdString(entity.m_stateMachine->GetCurrentState()->GetName());
    }
    // Members count ticks in a script action and ask a script transition, which answers yes the fifth time.
    void StartCounting() {
        // Both attributes are set on the object itself, a number and a string, so that the test
        // can look for each kind among the kept values.
        const std::string tally = PythonElement("Tally",
                                                "class Tally:\n"
                                                "    def __init__(self, state):\n"
                                                "        self.count = 0\n"
                                                "        self.label = 'tally'\n"
                                                "    def execute(self):\n"
                                                "        self.count += 1\n");
        // A transition's element names its target before the class.
        const std::string enough = "Python Done " + PythonElement("Enough",
                                                                  "class Enough:\n"
                                                                  "    def __init__(self, source, target):\n"
                                                                  "        self.asked = 0\n"
                                                                  "    def should_transition(self):\n"
                                                                  "        self.asked += 1\n"
                                                                  "        return self.asked >= 5\n")
                                                        .substr(std::string("Python ").size());
        // Counting comes first and holds the action and the transition; Done has neither, so a
        // member that gets there stays there and its list of transitions is empty.
        WriteFile(Path("counting.stm"),
                  "<states>\nCounting\nDone\n</states>\n<state>\nCounting 0\n<iterate_action>\n" + tally +
                      "<trans>\n" + enough + "</state>\n<state>\nDone 0\n</state>\n");
        // The third file is the members' machine: the tests find Counting on a member, while
        // idle.stm in second place is the leader's.
        Start({TestData("scene.wpn"), TestData("idle.stm"), Path("counting.stm")});
    }
};

// Keeps its own record of state changes over forty ticks and holds the inspector to it after each
// one. The checks inside the loop are ASSERTs with the tick index, so the first wrong tick ends
// the test instead of repeating the same failure.
TEST_F(WatchedEntityTest, ABuiltInMachineShowsWhatTheDocumentHas) {
    StartScene();
    ASSERT_TRUE(Frame().GetInspectorDock()->isVisible());  // open on a first start
    cSquadEntity* member = Members()[0];
    // The changes as the document has them, tick by tick.
    std::vector<std::pair<std::uint64_t, QString>> changes;
    // Read before the first tick, so that a change in that very tick is noticed too.
    QString last = CurrentState(*member);
    std::uint64_t entered = 0;
    for (int i = 0; i < 40; ++i) {
        Timer(1);
        if (CurrentState(*member) != last) {
            // The count is read after the tick has run, so a change made in the first tick is
            // recorded as tick 1. At most one change is recorded per tick, which lets the tick
            // number serve as the row's name further down.
            changes.emplace_back(Doc().GetTickCount(),
                                 last + QStringLiteral(" \u2192 ") + CurrentState(*member));
            last = CurrentState(*member);
            entered = Doc().GetTickCount();
        }
        const cState& state = *member->m_stateMachine->GetCurrentState();
        ASSERT_EQ(Value("Entity", "Position"), Point3(member->m_position)) << i;
        ASSERT_EQ(Value("State machine", "Current state"), last) << i;
        // Zero in the tick of the change itself. A state entered at tick 4 and looked at after
        // tick 6 must read "2 ticks (0.066 s)".
        const std::uint64_t inState = Doc().GetTickCount() - entered;
        ASSERT_EQ(Value("State machine", "In state for"),
                  QStringLiteral("%1 ticks (%2 s)")
                      .arg(inState)
                      .arg(static_cast<double>(inState) * 0.033, 0, 'f', 3));
        ASSERT_EQ(Value("Kept values", last + ": Value"),
                  QString::fromStdString(FormatNumber(state.GetValue())));
        // One transition, a comparison, holding exactly when the document's comparison does.
        const QString other = last == "Even" ? "Odd" : "Even";
        // The machine has two states, each leading to the other, so the current name settles which
        // target the row must name.
        const QString row = Value("Transitions", "To " + other + " (Comparison)");
        // The comparison includes its limit: a value of exactly 3 holds, anything below it does
        // not.
        const bool holds = state.GetValue() >= 3.0f;
        ASSERT_EQ(row, "Value >= 3.000; Value = " + QString::fromStdString(FormatNumber(state.GetValue())) +
                           "; " + (holds ? "holds" : "does not hold"));
    }
    // More changes than the history keeps, or the test would not show that the oldest are dropped.
    // It also keeps the index below from going under zero.
    ASSERT_GT(changes.size(), CStateHistory::kKeptChanges);
    EXPECT_EQ(Value("Entity", "Name"), "Squad Member 1");
    EXPECT_EQ(Value("Entity", "Kind"), "Squad Member");
    EXPECT_EQ(Value("Entity", "Velocity"), Point3(member->m_velocity));
    EXPECT_EQ(Value("State machine", "File"), QString::fromStdString(TestData("flipping.stm")));
    EXPECT_EQ(Value("Route", "Goal"), QStringLiteral("(%1, %2)")
                                          .arg(static_cast<double>(member->m_goal.x), 0, 'f', 3)
                                          .arg(static_cast<double>(member->m_goal.y), 0, 'f', 3));
    // The last ten changes, oldest first.
    const auto& shown = Inspector().GetModel().recentChanges;
    ASSERT_EQ(shown.size(), CStateHistory::kKeptChanges);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Lines up the end of the full record with the shown list: with 13 changes and 10 shown,
        // the first row is compared with changes[3].
        const auto& expected = changes[changes.size() - shown.size() + i];
        EXPECT_EQ(Value("Recent state changes", QStringLiteral("Tick %1").arg(expected.first)),
                  expected.second);
    }
}

// The scripts count their own calls, so a count that moved without a tick would betray an
// inspector that runs them. Ticks are taken as three and then two, to see the transition's answer
// before and after it turns to yes.
TEST_F(WatchedEntityTest, AScriptedMachineShowsItsObjectsValuesAndLastAnswersWithoutRunningThem) {
    StartCounting();
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    cSquadEntity* member = Members()[0];
    ASSERT_NE(member->m_stateMachine, nullptr);
    // The transition is borrowed from the Counting state and read again after the member has moved
    // to Done, so it has to outlive the change of state.
    const auto* transition = dynamic_cast<const cScriptedTransition*>(
        member->m_stateMachine->GetCurrentState()->GetTransitions()[0].get());
    ASSERT_NE(transition, nullptr);
    // Before the first tick there is no answer yet, which must read differently from an answer of
    // False.
    EXPECT_EQ(Value("Transitions", "To Done (Enough)"), "should_transition(); not asked yet; unknown");
    Timer(3);
    EXPECT_EQ(Value("Kept values", "Counting / Iterate / Tally: count"), "3");
    EXPECT_EQ(Value("Kept values", "Counting / Iterate / Tally: label"), "'tally'");
    EXPECT_EQ(Value("Kept values", "Counting / Transition / Enough: asked"), "3");
    EXPECT_EQ(Value("Transitions", "To Done (Enough)"),
              "should_transition(); last answered False; does not hold");
    // An optional holding false differs from an empty one, so this also proves that the question
    // was asked.
    EXPECT_EQ(transition->GetLastAnswer(), std::optional<bool>(false));
    // Looking, however often, runs no script: the counts stay.
    for (int i = 0; i < 20; ++i) {
        Inspector().Refresh();
    }
    EXPECT_EQ(Value("Kept values", "Counting / Transition / Enough: asked"), "3");
    // Ticks four and five: the fifth question finds asked at 5, the script answers True and the
    // member moves on in that same tick.
    Timer(2);
    EXPECT_EQ(Value("State machine", "Current state"), "Done");
    // The row belongs to Counting although Done is now current: values of a state that was left
    // are still listed.
    EXPECT_EQ(Value("Kept values", "Counting / Transition / Enough: asked"), "5");
    EXPECT_EQ(transition->GetLastAnswer(), std::optional<bool>(true));
    EXPECT_TRUE(Inspector().GetModel().transitions.empty());  // Done has none
    EXPECT_EQ(Value("Recent state changes", "Tick 5"), "Counting \u2192 Done");
}

TEST_F(WatchedEntityTest, ValuesChangeInPlaceAndHandedValuesStayUntilLiveAgain) {
    StartScene();
    Timer(1);
    const QTreeWidgetItem* entity = Inspector().topLevelItem(0);
    ASSERT_NE(entity, nullptr);
    // Position is the fourth row of the first section; the next check catches a change in that
    // order before the pointer is relied on.
    const QTreeWidgetItem* position = entity->child(3);
    ASSERT_EQ(position->text(0), "Position");
    const QString before = position->text(1);
    Timer(5);
    // The same row, a new value: nothing was cleared and made again.
    EXPECT_EQ(Inspector().topLevelItem(0), entity);
    EXPECT_EQ(entity->child(3), position);
    EXPECT_NE(position->text(1), before);

    // A copy, so that the edits below leave the inspector's own model alone until it is handed
    // over.
    WatchedEntityModel past = Inspector().GetModel();
    past.name = "Squad Member 1 at tick 2";
    past.tick = 2;
    Inspector().ShowModel(past);
    // A live inspector would put the current name back during these ticks.
    Timer(3);
    EXPECT_EQ(Value("Entity", "Name"), "Squad Member 1 at tick 2");
    EXPECT_FALSE(Inspector().IsLive());
    Inspector().ShowLive();
    // No tick lies between the call and this check, so going live has to refresh the rows at once.
    EXPECT_EQ(Value("Entity", "Name"), "Squad Member 1");
    // Watching another entity shows it.
    Doc().SetWatchedEntity(Doc().GetLeader());
    EXPECT_EQ(Value("Entity", "Name"), "Squad Leader");
    EXPECT_EQ(Value("State machine", "Current state"), "Idle");
    EXPECT_EQ(WatchedEntityModel{}.Rows().front().section, "Nothing watched");
}

TEST_F(WatchedEntityTest, ValuesCopyAsTextAndTheDockFollowsItsCommand) {
    StartScene();
    Timer(2);
    QTreeWidgetItem* position = Inspector().topLevelItem(0)->child(3);
    Inspector().clearSelection();
    EXPECT_EQ(Inspector().SelectedText(), Inspector().GetModel().ToText());  // nothing selected: all of it
    // In the full text a row is indented by two spaces under its section; a row copied by itself,
    // as below, has no indent.
    EXPECT_TRUE(Inspector().SelectedText().contains("  Position: " + position->text(1) + "\n"));
    position->setSelected(true);
    EXPECT_EQ(Inspector().SelectedText(), "Position: " + position->text(1) + "\n");
    Frame().activateWindow();
    // Keys and focus need an active window, so the test stops here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    Inspector().setFocus();
    QTest::keyClick(&Inspector(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Position: " + position->text(1) + "\n");

    // Sent to the frame rather than the inspector, since the second press has to work while the
    // dock is hidden. The menu command's check mark must follow the dock both ways.
    QTest::keyClick(&Frame(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(Frame().GetInspectorDock()->isVisible());
    EXPECT_FALSE(Command(res::ID_VIEW_INSPECTOR)->isChecked());
    QTest::keyClick(&Frame(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(Frame().GetInspectorDock()->isVisible());
    EXPECT_TRUE(Command(res::ID_VIEW_INSPECTOR)->isChecked());
}

}  // namespace
