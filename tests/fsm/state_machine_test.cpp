/*
 * Checks how a machine steps through its states: which actions and transition tests run, in what
 * order, and what becomes of the values. The stepping tests share a fixture with two loaded states
 * whose elements append labels to one log, so a whole step can be compared as a list of strings.
 * Start comes before Update, and tests that compare a step clear the log in between to leave out
 * the first enter action. The others cover lookup, copying, construction and the release of
 * states.
 */
#include "fsm/state_machine.h"
#include "fsm/comparitor_transition.h"
#include "fsm/state.h"
#include "fsm/value_based_action.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using fsm_test::cLoggingAction;
using fsm_test::cLoggingTransition;
using fsm_test::Current;
using fsm_test::LoadText;
using fsm_test::Snapshot;

namespace {

// Two states A and B, each logging its enter, iterate and exit actions, with logging transitions added per
// test.
class StepTest : public ::testing::Test {
protected:
    // Loading gives A the initial value 7 and B 3 but no elements. The loggers are put in here, so
    // each is first in its list and the actions a test adds come after it.
    void SetUp() override {
        ASSERT_TRUE(LoadText(machine, "<states> A B </states> <state> A 7 </state> <state> B 3 </state>"));
        a = machine.FindState("A");
        b = machine.FindState("B");
        for (const auto& s : {a, b}) {
            const std::string n = s->GetName();
            s->GetEnterActions().push_back(std::make_shared<cLoggingAction>(s, log, n + ".enter"));
            s->GetIterateActions().push_back(std::make_shared<cLoggingAction>(s, log, n + ".iterate"));
            s->GetExitActions().push_back(std::make_shared<cLoggingAction>(s, log, n + ".exit"));
        }
    }

    // Transitions are tested in the order of these calls, since each one goes to the end of its
    // source's list. The returned pointer lets a test change the answer between steps.
    std::shared_ptr<cLoggingTransition> AddTransition(const std::shared_ptr<cState>& from,
                                                      const std::shared_ptr<cState>& to,
                                                      const std::string& label, bool passes) {
        auto t = std::make_shared<cLoggingTransition>(from, to, log, label, passes);
        from->GetTransitions().push_back(t);
        return t;
    }

    cStateMachine machine;
    std::shared_ptr<cState> a, b;
    // The logging elements hold a reference to this vector, which is destroyed before the machine.
    // They may therefore write to it while running, but not from a destructor.
    std::vector<std::string> log;
};

TEST(StateMachine, EmptyMachineHasNoCurrentStateAndUpdateDoesNothing) {
    cStateMachine machine;
    machine.Start();
    EXPECT_EQ(machine.GetCurrentState(), nullptr);
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState(), nullptr);
    EXPECT_TRUE(machine.GetStates().empty());
}

// The value is set to -1 first, so a Start that skipped the reset would end at -2 instead of 14.
TEST_F(StepTest, StartMakesFirstStateCurrentWithInitialValueThenRunsEnterActions) {
    a->SetValue(-1.0f);
    a->GetEnterActions().push_back(std::make_shared<cMultiplyAction>(a, 2.0f));
    machine.Start();
    EXPECT_EQ(machine.GetCurrentState(), a);
    EXPECT_EQ(a->GetValue(), 14.0f);  // reset to 7, then the enter action doubled it
    EXPECT_EQ(b->GetValue(), 0.0f);   // only the first state gets its initial value
    EXPECT_EQ(log, (std::vector<std::string>{"A.enter"}));
}

// A.t3 would pass too, but it is not even tested once A.t2 has. B.t1 passes as well and still
// waits for the second step, so one Update makes at most one change of state.
TEST_F(StepTest, StepRunsIterateActionsThenTestsInOrderAndFiresOnlyTheFirstPassing) {
    AddTransition(a, b, "A.t1", false);
    AddTransition(a, b, "A.t2", true);
    AddTransition(a, a, "A.t3", true);
    AddTransition(b, a, "B.t1", true);
    machine.Start();
    log.clear();
    machine.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"A.iterate", "A.t1", "A.t2", "A.exit", "B.enter"}));
    EXPECT_EQ(machine.GetCurrentState(), b);
    // The new state's iterate actions and tests wait for the next step.
    log.clear();
    machine.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"B.iterate", "B.t1", "B.exit", "A.enter"}));
}

TEST_F(StepTest, NoPassingTransitionKeepsTheState) {
    AddTransition(a, b, "A.t1", false);
    machine.Start();
    log.clear();
    machine.Update();
    machine.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"A.iterate", "A.t1", "A.iterate", "A.t1"}));
    EXPECT_EQ(machine.GetCurrentState(), a);
}

// The iterate action makes 7 + 1 = 8; a reset on entry would bring back 7.
TEST_F(StepTest, SelfTransitionRunsExitThenEnterWithoutReset) {
    AddTransition(a, a, "A.self", true);
    a->GetIterateActions().push_back(std::make_shared<cAddAction>(a, 1.0f));
    machine.Start();
    log.clear();
    machine.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"A.iterate", "A.self", "A.exit", "A.enter"}));
    EXPECT_EQ(a->GetValue(), 8.0f);
}

TEST_F(StepTest, ReenteredStateKeepsTheValueItHadWhenLeft) {
    a->GetIterateActions().push_back(std::make_shared<cAddAction>(a, 1.0f));
    auto toB = AddTransition(a, b, "A.toB", true);
    AddTransition(b, a, "B.toA", true);
    machine.Start();
    machine.Update();  // A: 8, leaves for B
    // With A's way out shut, the third step adds 1 to the kept 8 and stays in A.
    toB->passes = false;
    machine.Update();  // B back to A
    EXPECT_EQ(machine.GetCurrentState(), a);
    EXPECT_EQ(a->GetValue(), 8.0f);
    machine.Update();
    EXPECT_EQ(a->GetValue(), 9.0f);
}

// The first step makes 7 + 1 = 8, which equals the threshold. If the tests ran before the iterate
// actions they would see 7, and the machine would stay in A.
TEST_F(StepTest, TestsSeeTheValueTheSameStepsIterateActionsJustChanged) {
    a->GetIterateActions().push_back(std::make_shared<cAddAction>(a, 1.0f));
    a->GetTransitions().push_back(
        std::make_shared<cComparitorTransition>(a, b, 8.0f, std::make_unique<cEqualComparitor>()));
    machine.Start();
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState(), b);
}

// A test runs even when its transition has no target, and a pass without a target does not end the
// search, since A.toB is still tested. The log has no exit label, so the target is checked before
// A's exit actions run.
TEST_F(StepTest, TransitionToMissingStateNeverFiresAndRunsNoExitActions) {
    // A target that never existed (as the reader leaves a name that names no state) ...
    AddTransition(a, nullptr, "A.nowhere", true);
    // ... and one whose state has been released since.
    auto gone = std::make_shared<cState>("Gone");
    AddTransition(a, gone, "A.gone", true);
    // The transition holds its target only weakly, so dropping the last owner here destroys the
    // state.
    gone.reset();
    AddTransition(a, b, "A.toB", false);
    machine.Start();
    log.clear();
    machine.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"A.iterate", "A.nowhere", "A.gone", "A.toB"}));
    EXPECT_EQ(machine.GetCurrentState(), a);
}

// The current state changes before the enter actions run, and an exception does not undo that: A
// has been left and B is current with its enter actions unfinished. The exception reaches the
// caller of Update.
TEST_F(StepTest, ExceptionFromEnterActionLeavesTheNewStateCurrent) {
    struct cThrowingAction : cAction {
        using cAction::cAction;
        void Execute() override { throw std::runtime_error("script error"); }
    };
    b->GetEnterActions().push_back(std::make_shared<cThrowingAction>(b));
    AddTransition(a, b, "A.toB", true);
    machine.Start();
    EXPECT_THROW(machine.Update(), std::runtime_error);
    EXPECT_EQ(machine.GetCurrentState(), b);
}

// States may share a name, and the later one can then be reached only by object or position. Names
// are compared with case, objects by identity, so a copy with the same name is not found.
TEST(StateMachine, FindStateByNameTakesFirstMatchAndByObjectOnlyTheHeldObject) {
    cStateMachine machine;
    ASSERT_TRUE(LoadText(machine,
                         "<states> X Y X </states> <state> X 1 </state> <state> Y 0 </state> "
                         "<state> X 2 </state>"));
    EXPECT_EQ(machine.FindState("X"), machine.GetStates()[0]);
    EXPECT_EQ(machine.FindState("x"), nullptr);
    EXPECT_EQ(machine.FindState(*machine.GetStates()[2]), machine.GetStates()[2]);
    const cState copy(*machine.GetStates()[2]);
    EXPECT_EQ(machine.FindState(copy), nullptr);
}

// The copy is shallow: both states point to the same action and transition objects, so a change
// made to one of these through the copy also affects the original.
TEST(StateMachine, StateCopySharesActionsAndTransitions) {
    cStateMachine machine;
    ASSERT_TRUE(
        LoadText(machine, "<states> S </states> <state> S 4 <enter_action> Add 1 <trans> < S 0 </state>"));
    const cState& original = *machine.GetStates()[0];
    const cState copy(original);
    EXPECT_EQ(copy.GetName(), "S");
    EXPECT_EQ(copy.GetInitialValue(), 4.0f);
    EXPECT_EQ(copy.GetEnterActions()[0], original.GetEnterActions()[0]);
    EXPECT_EQ(copy.GetTransitions()[0], original.GetTransitions()[0]);
}

TEST(StateMachine, ConstructorsAndBaseElements) {
    const cState named("N");
    EXPECT_EQ(named.GetValue(), 0.0f);
    EXPECT_EQ(named.GetInitialValue(), 0.0f);
    // This form sets both the value and the initial value, while a name alone leaves both at 0.
    const cState valued(1.5f, "V");
    EXPECT_EQ(valued.GetValue(), 1.5f);
    EXPECT_EQ(valued.GetInitialValue(), 1.5f);

    auto state = std::make_shared<cState>("S");
    cAction action(state);
    cTransition transition(state, nullptr);
    EXPECT_EQ(action.GetDescription(), "Base Action");
    EXPECT_EQ(transition.GetDescription(), "Base Transition");
    // The base transition does not pass, so a subclass has to override the test to fire.
    EXPECT_FALSE(transition.ShouldTransition());
    EXPECT_EQ(action.GetState(), state);
    EXPECT_EQ(transition.GetSource(), state);
    EXPECT_EQ(transition.GetTarget(), nullptr);
    EXPECT_TRUE(state->CustomHook(nullptr));
    state.reset();
    EXPECT_EQ(action.GetState(), nullptr);  // weak: the action kept nothing alive
}

TEST(StateMachine, DestructionReleasesStatesLastToFirstThenTheCurrentState) {
    // Each state's action logs its state's name when it goes, which is when its state goes.
    struct cFarewellAction : cAction {
        cFarewellAction(const std::shared_ptr<cState>& state, std::vector<std::string>& log)
            : cAction(state), m_log(log), m_name(state->GetName()) {}
        ~cFarewellAction() override { m_log.push_back(m_name); }
        std::vector<std::string>& m_log;
        // Copied at construction, because the action holds its state only weakly and cannot ask
        // for the name while that state is being destroyed.
        std::string m_name;
    };
    // Declared outside the block, since the actions' destructors write to it while the machine
    // goes.
    std::vector<std::string> log;
    {
        cStateMachine machine;
        ASSERT_TRUE(LoadText(machine,
                             "<states> A B C </states> <state> A 0 </state> <state> B 0 </state> "
                             "<state> C 0 </state>"));
        for (const auto& state : machine.GetStates()) {
            state->GetExitActions().push_back(std::make_shared<cFarewellAction>(state, log));
        }
        // Makes A current, so the machine refers to A twice and A is released last.
        machine.Start();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
}

// A and B name each other as targets, so owning pointers in the transitions would keep both alive
// after the machine. The weak pointer adds no owner and expires only once B is really gone.
TEST(StateMachine, StatesAndTransitionsFormNoOwnershipCycle) {
    std::weak_ptr<cState> watch;
    {
        cStateMachine machine;
        ASSERT_TRUE(LoadText(machine,
                             "<states> A B </states> <state> A 0 <trans> >= B 1 </state> "
                             "<state> B 0 <trans> >= A 1 </state>"));
        machine.Start();
        watch = machine.FindState("B");
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
