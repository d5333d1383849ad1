#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace py = pybind11;
using script_test::ErrorTextOf;
using script_test::RunCode;

namespace {

std::shared_ptr<cState> NewState(const char* name, float value = 0.0f) {
    return std::make_shared<cState>(value, name);
}

// The script part of a "Python" element of a state-machine file: name, length and code, which starts with
// the line end after its length.
std::string ScriptPart(const std::string& name, const std::string& code) {
    const std::string text = "\n" + code;
    return name + " " + std::to_string(text.size()) + text;
}

TEST(ScriptedAction, ExecuteRunsTheScriptOnTheLiveState) {
    RunCode("Counter",
            "class Counter:\n"
            "    def __init__(self, state):\n"
            "        self.state = state\n"
            "    def execute(self):\n"
            "        self.state.value += 2\n");
    auto state = NewState("S", 1.0f);
    cPythonScriptedAction action(state, "Counter", "code text");
    action.Execute();
    action.Execute();
    EXPECT_EQ(state->GetValue(), 5.0f);
    EXPECT_EQ(action.GetDescription(), "Counter");
    EXPECT_EQ(action.GetScriptName(), "Counter");
    EXPECT_EQ(action.GetScriptCode(), "code text");
}

TEST(ScriptedTransition, ReceivesSourceAndTargetInOrder) {
    RunCode("Further",
            "class Further:\n"
            "    def __init__(self, source, target):\n"
            "        self.source, self.target = source, target\n"
            "    def should_transition(self):\n"
            "        return self.target.value > self.source.value\n");
    auto source = NewState("A", 1.0f);
    auto target = NewState("B", 0.0f);
    cPythonScriptedTransition transition(source, target, "Further", "");
    EXPECT_FALSE(transition.ShouldTransition());
    target->SetValue(2.0f);
    EXPECT_TRUE(transition.ShouldTransition());
    EXPECT_EQ(transition.GetDescription(), "Further");
}

// The native part of a script object calls back into that same object.
TEST(ScriptedWrappers, CallTheirOwnScriptObject) {
    RunCode("Own",
            "import Vantrel\n"
            "class OwnAction(Vantrel.PythonScriptedAction):\n"
            "    def execute(self):\n"
            "        self.state().value += 1\n"
            "class OwnTransition(Vantrel.PythonScriptedTransition):\n"
            "    def should_transition(self):\n"
            "        return self.source().value > 1\n"
            "own_state = Vantrel.State(0, 'S')\n"
            "own_action = OwnAction(own_state)\n"
            "own_transition = OwnTransition(own_state, own_state)\n");
    py::object actionObject = GetScriptEngine().LookupName("own_action");
    py::object transitionObject = GetScriptEngine().LookupName("own_transition");
    auto& action = actionObject.cast<cScriptedAction&>();
    auto& transition = transitionObject.cast<cScriptedTransition&>();
    EXPECT_EQ(action.GetDescription(), "Python Scripted Action");
    EXPECT_EQ(transition.GetDescription(), "Python Scripted Transition");
    EXPECT_EQ(dynamic_cast<cPythonScriptedActionWrap&>(action).GetSelf(), actionObject.ptr());
    EXPECT_FALSE(transition.ShouldTransition());
    action.Execute();
    action.Execute();
    EXPECT_TRUE(transition.ShouldTransition());
    EXPECT_EQ(action.GetState()->GetValue(), 2.0f);
    RunCode("Own", "del own_state, own_action, own_transition\n");
}

// Construction failures leave the proxy unmade with the error pending; '@' stands for the class name.
struct ConstructionCase {
    std::string label;
    std::string code;
    std::string text;
    friend void PrintTo(const ConstructionCase& c, std::ostream* out) { *out << c.label; }
};

class ScriptedConstruction : public testing::TestWithParam<ConstructionCase> {};

TEST_P(ScriptedConstruction, FailsWithTheErrorText) {
    const ConstructionCase& c = GetParam();
    const std::string name = "Make" + c.label;
    RunCode(name, std::string(c.code).replace(c.code.find('@'), 1, name));
    std::string expected = c.text;
    if (const auto at = expected.find('@'); at != std::string::npos) {
        expected.replace(at, 1, name);
    }
    auto state = NewState("S");
    EXPECT_EQ(ErrorTextOf([&] { cPythonScriptedAction action(state, name, ""); }), expected);
    EXPECT_EQ(ErrorTextOf([&] { cPythonScriptedTransition transition(state, state, name, ""); }), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedConstruction,
    testing::Values(
        // The code defines some other class than the file names: no script frame, so no text.
        ConstructionCase{"Missing", "class Other@:\n    pass\n", ""},
        ConstructionCase{"InitRaises",
                         "class @:\n    def __init__(self, *states):\n        raise ValueError('no')\n",
                         "\n@: line 3 (__init__)"},
        ConstructionCase{"WrongArguments", "class @:\n    def __init__(self):\n        pass\n", ""}),
    [](const testing::TestParamInfo<ConstructionCase>& param) { return param.param.label; });

// What should_transition may return: a truth value or an integer; anything else is a script error that
// arises after the method returned, so its text is empty.
struct ResultCase {
    const char* result;
    std::optional<bool> fires;
};

class ShouldTransitionResult : public testing::TestWithParam<ResultCase> {};

TEST_P(ShouldTransitionResult, ConvertsOrFails) {
    const ResultCase& c = GetParam();
    RunCode("Answer", std::string("class Answer:\n    def __init__(self, source, target):\n        pass\n"
                                  "    def should_transition(self):\n        return ") +
                          c.result + "\n");
    auto state = NewState("S");
    cPythonScriptedTransition transition(state, state, "Answer", "");
    if (c.fires) {
        EXPECT_EQ(transition.ShouldTransition(), *c.fires);
    } else {
        EXPECT_EQ(ErrorTextOf([&] { transition.ShouldTransition(); }), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Results, ShouldTransitionResult,
                         testing::Values(ResultCase{"True", true}, ResultCase{"False", false},
                                         ResultCase{"0", false}, ResultCase{"7", true},
                                         ResultCase{"-1", true}, ResultCase{"None", std::nullopt},
                                         ResultCase{"'yes'", std::nullopt}, ResultCase{"1.0", std::nullopt},
                                         ResultCase{"[1]", std::nullopt}));

TEST(ScriptedAction, ReplacedClassLeavesEarlierObjectsOnTheOldOne) {
    const std::string body =
        "    def __init__(self, state):\n        self.state = state\n"
        "    def execute(self):\n        self.state.value = ";
    RunCode("Shared", "class Shared:\n" + body + "1\n");
    auto first = NewState("First");
    cPythonScriptedAction old(first, "Shared", "");
    RunCode("Shared", "class Shared:\n" + body + "2\n");
    auto second = NewState("Second");
    cPythonScriptedAction replaced(second, "Shared", "");
    old.Execute();
    replaced.Execute();
    EXPECT_EQ(first->GetValue(), 1.0f);
    EXPECT_EQ(second->GetValue(), 2.0f);
}

// A script class derived from PythonScriptedAction that never calls the base __init__ has no native
// part: it still serves as a proxy's object, and asking it for its state is a clean script error.
TEST(ScriptedAction, SubclassWithoutBaseInitWorksUntilItAsksForItsState) {
    RunCode("Bare",
            "import Vantrel\n"
            "class Bare(Vantrel.PythonScriptedAction):\n"
            "    def __init__(self, state):\n"
            "        self.kept = state\n"
            "    def execute(self):\n"
            "        self.kept.value += 1\n"
            "class Asking(Bare):\n"
            "    def execute(self):\n"
            "        self.state()\n");
    auto state = NewState("S");
    cPythonScriptedAction bare(state, "Bare", "");
    bare.Execute();
    EXPECT_EQ(state->GetValue(), 1.0f);
    cPythonScriptedAction asking(state, "Asking", "");
    EXPECT_EQ(ErrorTextOf([&] { asking.Execute(); }), "\nBare: line 9 (execute)");
}

TEST(ScriptedTransition, SubclassWithoutBaseInitCannotReachItsStates) {
    RunCode("BareTransition",
            "import Vantrel\n"
            "class BareTransition(Vantrel.PythonScriptedTransition):\n"
            "    def __init__(self, source, target):\n"
            "        pass\n"
            "    def should_transition(self):\n"
            "        return self.source() is None or self.target() is None\n");
    auto state = NewState("S");
    cPythonScriptedTransition transition(state, state, "BareTransition", "");
    EXPECT_EQ(ErrorTextOf([&] { transition.ShouldTransition(); }),
              "\nBareTransition: line 6 (should_transition)");
}

// A class that calls the base __init__ reaches the live states through its native part for as long as
// they exist, and gets None once they are gone.
TEST(ScriptedTransition, BaseInitGivesLiveStatesThenNone) {
    RunCode("Linked",
            "import Vantrel\n"
            "class Linked(Vantrel.PythonScriptedTransition):\n"
            "    def __init__(self, source, target):\n"
            "        super().__init__(source, target)\n"
            "    def should_transition(self):\n"
            "        if self.target() is None:\n"
            "            return self.source().value == -1\n"
            "        self.target().value = self.source().value + 1\n"
            "        return self.source() is self.source()\n");
    auto source = NewState("A", 4.0f);
    auto target = NewState("B");
    cPythonScriptedTransition transition(source, target, "Linked", "");
    EXPECT_TRUE(transition.ShouldTransition());
    EXPECT_EQ(target->GetValue(), 5.0f);
    target.reset();
    source->SetValue(-1.0f);
    EXPECT_TRUE(transition.ShouldTransition());
}

// The whole way from a file: the reader runs the code, the factory makes the proxies, and an error in a
// tick reaches the caller with the error's text still to be read.
TEST(ScriptedFile, LoadsRunsAndReportsATickError) {
    const std::string tick =
        "class Tick:\n"
        "    def __init__(self, state):\n"
        "        self.state = state\n"
        "    def execute(self):\n"
        "        self.state.value += 1\n"
        "        if self.state.value > 2:\n"
        "            self.fail()\n"
        "    def fail(self):\n"
        "        raise RuntimeError('boom')\n";
    const std::string away =
        "class Away:\n"
        "    def __init__(self, source, target):\n"
        "        self.source = source\n"
        "    def should_transition(self):\n"
        "        return self.source.value >= 2\n";
    std::istringstream in("<states> Run Rest </states>\n<state> Run 0\n<iterate_action> Python " +
                          ScriptPart("Tick", tick) + "\n<trans> Python Rest " + ScriptPart("Away", away) +
                          "\n</state>\n<state> Rest 0\n<enter_action> Python " + ScriptPart("Tick", tick) +
                          "\n<iterate_action> Add 1\n<trans> >= Run 2\n</state>\n");
    cStateMachine machine;
    ASSERT_TRUE(machine.Load(in));
    machine.Start();
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "Run");
    machine.Update();  // Run reaches 2 and leaves; entering Rest ticks it to 1
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "Rest");
    EXPECT_EQ(machine.GetCurrentState()->GetValue(), 1.0f);
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "Run");
    // Run's tick to 3 raises two calls deep. The code starts with the line end after its length, so the
    // class statement is line 2.
    EXPECT_EQ(ErrorTextOf([&] { machine.Update(); }), "\nTick: line 8 (execute)\nTick: line 10 (fail)");
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "Run");
    EXPECT_EQ(machine.GetCurrentState()->GetValue(), 3.0f);
}

TEST(ScriptedFile, CodeThatFailsToRunFailsTheLoadWithNothingPending) {
    std::istringstream in("<states> Only </states>\n<state> Only 0\n<iterate_action> Python " +
                          ScriptPart("Bad", "class Bad(:\n") + "\n</state>\n");
    GetScriptEngine().TakeRunScriptReport();
    cStateMachine machine;
    EXPECT_FALSE(machine.Load(in));
    EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
    const std::string report = GetScriptEngine().TakeRunScriptReport();
    EXPECT_NE(report.find("File \"Bad\", line 2"), std::string::npos) << report;
}

}  // namespace

// The proxies keep the method they looked up, but what they call is always what a call by name would
// call: after the class's method is replaced, after a base class gains one, and for a method stored on
// the object itself.
TEST(ScriptedTransition, AKeptMethodFollowsTheClass) {
    RunCode("Changing",
            "class ChangingBase:\n"
            "    pass\n"
            "class Changing(ChangingBase):\n"
            "    def __init__(self, source, target):\n"
            "        pass\n"
            "    def should_transition(self):\n"
            "        return False\n"
            "class OwnMethod:\n"
            "    def __init__(self, source, target):\n"
            "        self.should_transition = lambda: True\n");
    auto state = NewState("S");
    cPythonScriptedTransition transition(state, state, "Changing", "");
    cPythonScriptedTransition own(state, state, "OwnMethod", "");
    EXPECT_FALSE(transition.ShouldTransition());
    RunCode("Changing", "Changing.should_transition = lambda self: True\n");
    EXPECT_TRUE(transition.ShouldTransition());
    EXPECT_TRUE(transition.ShouldTransition());
    RunCode("Changing", "del Changing.should_transition\nChangingBase.should_transition = lambda self: 0\n");
    EXPECT_FALSE(transition.ShouldTransition());
    RunCode("Changing", "ChangingBase.should_transition = lambda self: 1\n");
    EXPECT_TRUE(transition.ShouldTransition());
    EXPECT_TRUE(own.ShouldTransition());
}
