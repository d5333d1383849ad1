/*
 * Checks how a state machine is read from its text form and how action lists are written back to
 * it. Text goes through Load from a file or a string, and the tests then look at the states,
 * actions and transitions left behind; some also step the machine. Malformed inputs sit in a
 * table, and what was read before the failure must stay usable. The scripted tests install a
 * recording factory for the length of one test, so no interpreter runs and the exact name and code
 * handed over can be compared.
 */
#include "fsm/comparitor_transition.h"
#include "fsm/script_factory.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/value_based_action.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using fsm_test::cRecordingFactory;
using fsm_test::cStubScriptedAction;
using fsm_test::Current;
using fsm_test::LoadText;
using fsm_test::Snapshot;

namespace {

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// and loading that fails.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kExample = std::string(TRELLWICK_TEST_DATA_DIR) + "/fsm/idle_alert.stm";

TEST(Load, ExampleFileRunsTheDescribedSequence) {
    cStateMachine machine;
    std::ifstream in(kExample);
    ASSERT_TRUE(in);
    ASSERT_TRUE(machine.Load(in));
    machine.Start();
    EXPECT_EQ(Current(machine), (Snapshot{"Idle", 0.0f}));
    for (int step = 1; step <= 40; ++step) {
        machine.Update();
        Snapshot expected;
        if (step < 10) {
            expected = {"Idle", static_cast<float>(step)};
        } else if (step == 10) {
            expected = {"Alert", 0.0f};  // only the first state ever got its initial value
        } else if (step % 2 == 1) {
            // Idle keeps its value while Alert is current and gains 1 in the step that leaves it
            // again: step 11 shows 10, step 13 shows 11.
            expected = {"Idle", 10.0f + static_cast<float>(step - 11) / 2.0f};
        } else {
            // Alert loses 0.5 in the same step that returns to Idle, so the loss shows on the next
            // visit: step 12 gives -0.5 * 2 / 2 = -0.5, step 14 gives -1.
            expected = {"Alert", -0.5f * static_cast<float>(step - 10) / 2.0f};
        }
        EXPECT_EQ(Current(machine), expected) << "step " << step;
    }
    // The 3 was read but never became Alert's value, since entering a state does not reset it.
    EXPECT_EQ(machine.FindState("Alert")->GetInitialValue(), 3.0f);
}

TEST(Load, CrLfLineEndsReadLikeLineFeeds) {
    std::string text = ReadFile(kExample);
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    cStateMachine machine;
    ASSERT_TRUE(LoadText(machine, crlf));
    ASSERT_EQ(machine.GetStates().size(), 2u);
    EXPECT_EQ(machine.GetStates()[1]->GetName(), "Alert");
    EXPECT_EQ(machine.GetStates()[1]->GetTransitions()[0]->GetDescription(), "<= 0.000");
}

TEST(Load, GrammarEdgeCases) {
    {
        // An empty name list asks for no blocks, so this succeeds with no states; a text without
        // any list fails, as the table below shows.
        cStateMachine machine;
        EXPECT_TRUE(LoadText(machine, "<states>\n</states>\n"));
        EXPECT_TRUE(machine.GetStates().empty());
    }
    {
        // Blocks fill the listed states by position; the block's own name token is not looked at.
        cStateMachine machine;
        // Zed's block fills A because it comes first, and 2.5e1 is read as 25. Reading stops at
        // the closing tag of the last listed state.
        ASSERT_TRUE(LoadText(machine,
                             "<states> A B </states> <state> Zed 2.5e1 </state> <state> A -0.5 </state>"
                             " anything after the last block is never read"));
        EXPECT_EQ(machine.GetStates()[0]->GetName(), "A");
        EXPECT_EQ(machine.GetStates()[0]->GetInitialValue(), 25.0f);
        // Loading stores only the initial value; Start is what copies it into the first state's
        // value.
        EXPECT_EQ(machine.GetStates()[0]->GetValue(), 0.0f);
        EXPECT_EQ(machine.GetStates()[1]->GetName(), "B");
        EXPECT_EQ(machine.GetStates()[1]->GetInitialValue(), -0.5f);
        const cState& a = *machine.GetStates()[0];
        EXPECT_TRUE(a.GetEnterActions().empty() && a.GetIterateActions().empty() &&
                    a.GetExitActions().empty() && a.GetTransitions().empty());
        EXPECT_EQ(machine.GetCurrentState(), nullptr);  // loading does not start
    }
    {
        // Elements in any order; a transition may name a later state; owner and ends are the machine's
        // states.
        cStateMachine machine;
        // B can be found while A's block is read because the name list has already made both
        // states. Elements of one kind keep their file order.
        ASSERT_TRUE(LoadText(machine,
                             "<states> A B </states>\n<state> A 0\n<trans> > B 1\n<exit_action> "
                             "Multiply 0\n<enter_action> InverseDivide 4\n<iterate_action> Add 1\n"
                             "<iterate_action> Subtract 2\n</state>\n<state> B 0 </state>"));
        const auto a = machine.FindState("A");
        ASSERT_EQ(a->GetIterateActions().size(), 2u);
        EXPECT_EQ(a->GetIterateActions()[0]->GetDescription(), "Add 1.000 to Value");
        EXPECT_EQ(a->GetIterateActions()[1]->GetDescription(), "Subtract 2.000 from Value");
        EXPECT_EQ(a->GetEnterActions()[0]->GetDescription(), "Divide 4.000 by Value");
        EXPECT_EQ(a->GetExitActions()[0]->GetDescription(), "Multiply Value by 0.000");
        EXPECT_EQ(a->GetIterateActions()[0]->GetState(), a);
        ASSERT_EQ(a->GetTransitions().size(), 1u);
        EXPECT_EQ(a->GetTransitions()[0]->GetSource(), a);
        EXPECT_EQ(a->GetTransitions()[0]->GetTarget(), machine.FindState("B"));
    }
    {
        // A target that names no state is kept with an empty target; it never fires.
        cStateMachine machine;
        // The test 0 >= 0 passes at the first step, so only the empty target keeps A current.
        ASSERT_TRUE(LoadText(machine, "<states> A </states> <state> A 0 <trans> >= Nowhere 0 </state>"));
        const auto a = machine.FindState("A");
        ASSERT_EQ(a->GetTransitions().size(), 1u);
        EXPECT_EQ(a->GetTransitions()[0]->GetTarget(), nullptr);
        machine.Start();
        machine.Update();
        EXPECT_EQ(machine.GetCurrentState(), a);
    }
}

struct BadCase {
    // Becomes the end of the test's name through the lambda below, so it must be unique and hold
    // only letters, digits or underscores.
    const char* name;
    const char* text;
};

class BadInputTest : public ::testing::TestWithParam<BadCase> {};

// A failed load may leave states and elements behind, but a null entry would break any loop that
// runs or prints the lists. The calls at the end have no expectations of their own: they pass by
// returning.
TEST_P(BadInputTest, LoadFailsAndNoListHoldsAnEmptyEntry) {
    cStateMachine machine;
    EXPECT_FALSE(LoadText(machine, GetParam().text));
    for (const auto& state : machine.GetStates()) {
        for (const ActionList* list :
             {&state->GetEnterActions(), &state->GetIterateActions(), &state->GetExitActions()}) {
            for (const auto& action : *list) {
                EXPECT_NE(action, nullptr);
            }
        }
        for (const auto& transition : state->GetTransitions()) {
            EXPECT_NE(transition, nullptr);
        }
    }
    // Whatever was read stays usable.
    machine.Start();
    machine.Update();
    std::string dot;
    machine.WriteDot(dot);
}

// The cases follow the reader through the text: name list, block frame, numbers, then element
// kinds and tags. 1e50 is well formed but above the largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadCase{"Empty", ""}, BadCase{"OnlyBlanks", " \n\t "},
        BadCase{"FirstTokenState", "<state> A 0 </state>"}, BadCase{"WrongCase", "<States> </states>"},
        BadCase{"EndsInNameList", "<states> A B"}, BadCase{"NoBlocks", "<states> A </states>"},
        BadCase{"BlockWithoutStateTag", "<states> A </states> A 0"},
        BadCase{"EndsAfterName", "<states> A </states> <state> A"},
        BadCase{"EndsAfterValue", "<states> A </states> <state> A 1"},
        BadCase{"MissingEndState", "<states> A </states> <state> A 1 <iterate_action> Add 1"},
        BadCase{"SecondBlockMissing", "<states> A B </states> <state> A 1 </state>"},
        BadCase{"GarbageInitialValue", "<states> A </states> <state> A x </state>"},
        BadCase{"OutOfRangeInitialValue", "<states> A </states> <state> A 1e50 </state>"},
        BadCase{"GarbageOperand", "<states> A </states> <state> A 0 <iterate_action> Add one </state>"},
        BadCase{"MissingOperand", "<states> A </states> <state> A 0 <iterate_action> Add </state>"},
        BadCase{"GarbageThreshold", "<states> A </states> <state> A 0 <trans> >= A ten </state>"},
        BadCase{"TruncatedTransition", "<states> A </states> <state> A 0 <trans> >="},
        BadCase{"UnknownKind", "<states> A </states> <state> A 0 <iterate_action> Ad 1 </state>"},
        BadCase{"LowerCaseKind", "<states> A </states> <state> A 0 <enter_action> add 1 </state>"},
        BadCase{"UnknownType", "<states> A </states> <state> A 0 <trans> => A 1 </state>"},
        BadCase{"UnknownElement", "<states> A </states> <state> A 0 <action> Add 1 </state>"},
        BadCase{"PythonActionWithoutFactory",
                "<states> A </states> <state> A 0 <enter_action> Python C 5\nx = 1 </state>"},
        BadCase{"PythonTransitionWithoutFactory",
                "<states> A </states> <state> A 0 <trans> Python A C 5\nx = 1 </state>"}),
    [](const ::testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

// Nothing is rolled back: A is complete, and B keeps its place without the action of unknown kind.
// A caller that wants all or nothing has to drop the machine when Load returns false.
TEST(Load, FailedLoadKeepsTheStatesReadSoFar) {
    cStateMachine machine;
    EXPECT_FALSE(LoadText(machine,
                          "<states> A B </states> <state> A 4 <iterate_action> Add 1 </state> "
                          "<state> B 0 <iterate_action> Bogus 1 </state>"));
    ASSERT_EQ(machine.GetStates().size(), 2u);
    EXPECT_EQ(machine.GetStates()[0]->GetInitialValue(), 4.0f);
    EXPECT_EQ(machine.GetStates()[0]->GetIterateActions().size(), 1u);
    EXPECT_TRUE(machine.GetStates()[1]->GetIterateActions().empty());
}

class ScriptedLoadTest : public ::testing::Test {
protected:
    // Hands out the address of a member, so TearDown must take it back before the fixture is
    // destroyed. Tests outside this fixture count on no factory being set.
    void SetUp() override { SetScriptFactory(&factory); }
    void TearDown() override { SetScriptFactory(nullptr); }

    // A one-state file whose only element is `element`.
    static std::string OneState(const std::string& element) {
        // The element has to end in a blank or line end, or the closing tag joins its last token.
        return "<states>\nS\n</states>\n<state>\nS 0\n" + element + "</state>\n";
    }

    cRecordingFactory factory;
    cStateMachine machine;
};

// The code follows the digits directly, so its first line end both ends the number and counts as
// character 1. If counting began after it, the 120 characters would swallow the first character of
// the closing tag and the load would fail.
TEST_F(ScriptedLoadTest, CodeStartsWithTheLineEndAfterTheLengthAndCountsEveryCharacter) {
    // 120 characters from the line end after the length: the last line's own line end is the 120th.
    const std::string code =
        "\nclass Counter:\n    def __init__(self, state):\n        self.state = state\n\n    def "
        "execute(self):\n"
        "        self.n = 1000\n";
    ASSERT_EQ(code.size(), 120u);
    ASSERT_TRUE(LoadText(machine, OneState("<iterate_action>\nPython Counter 120" + code)));
    ASSERT_EQ(factory.runs.size(), 1u);
    EXPECT_EQ(factory.runs[0], (cRecordingFactory::Run{"Counter", code}));
    const auto s = machine.FindState("S");
    ASSERT_EQ(s->GetIterateActions().size(), 1u);
    EXPECT_EQ(s->GetIterateActions()[0]->GetDescription(), "Counter");
    EXPECT_EQ(s->GetIterateActions()[0]->GetState(), s);
}

// The 7 covers a line end, the five characters of the assignment and a line end: 1 + 5 + 1.
// Counting raw bytes would take 9, and 7 would lose the last line end.
TEST_F(ScriptedLoadTest, CrLfInCodeCountsAsOneCharacterAndArrivesAsLineFeed) {
    ASSERT_TRUE(LoadText(machine,
                         "<states>\r\nS\r\n</states>\r\n<state>\r\nS 0\r\n<enter_action>\r\n"
                         "Python A 7\r\nx = 1\r\n</state>\r\n"));
    ASSERT_EQ(factory.runs.size(), 1u);
    EXPECT_EQ(factory.runs[0].code, "\nx = 1\n");
}

// A scripted transition names its target before its class. Each 6 covers a line end and five
// characters, which leaves the line end before the next tag as plain blank space; the 1 of Third
// covers just its line end.
TEST_F(ScriptedLoadTest, ScriptedTransitionGetsOwnerTargetNameAndCodeInFileOrder) {
    ASSERT_TRUE(LoadText(machine,
                         "<states> A B </states>\n<state> A 0\n<enter_action>\nPython First 6\nx = 1"
                         "\n<trans>\nPython B Second 6\ny = 2\n<trans>\nPython Nobody Third 1\n</state>\n"
                         "<state> B 0 </state>"));
    EXPECT_EQ(factory.runs, (std::vector<cRecordingFactory::Run>{
                                {"First", "\nx = 1"}, {"Second", "\ny = 2"}, {"Third", "\n"}}));
    const auto a = machine.FindState("A");
    ASSERT_EQ(a->GetTransitions().size(), 2u);
    EXPECT_EQ(a->GetTransitions()[0]->GetSource(), a);
    EXPECT_EQ(a->GetTransitions()[0]->GetTarget(), machine.FindState("B"));
    EXPECT_EQ(a->GetTransitions()[1]->GetTarget(), nullptr);
    machine.Start();
    machine.Update();  // the first passes and fires
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "B");
}

// The word none has no digits and counts as 0, so the script runs with empty code. The second exit
// action shows that reading went on right after that word.
TEST_F(ScriptedLoadTest, LengthWithoutLeadingDigitsIsZero) {
    ASSERT_TRUE(LoadText(machine, OneState("<exit_action> Python Empty none <exit_action> Add 1\n")));
    ASSERT_EQ(factory.runs.size(), 1u);
    EXPECT_EQ(factory.runs[0].code, "");
    EXPECT_EQ(machine.FindState("S")->GetExitActions().size(), 2u);
}

// Covers lengths that are negative, beyond the end of the input, too large for an integer type, or
// missing. The factory is called only once the whole code has been read, which is why runs stays
// empty.
TEST_F(ScriptedLoadTest, BadLengthsFailWithoutRunningAnything) {
    for (const char* element :
         {"<enter_action> Python C -1\nx\n", "<enter_action> Python C 500\nx = 1\n",
          "<enter_action> Python C 99999999999999999999\nx\n", "<enter_action> Python C",
          "<trans> Python S C -3\nx\n", "<trans> Python S C 1000\nx\n"}) {
        cStateMachine m;
        EXPECT_FALSE(LoadText(m, OneState(element))) << element;
        EXPECT_TRUE(m.FindState("S")->GetEnterActions().empty());
        EXPECT_TRUE(m.FindState("S")->GetTransitions().empty());
    }
    EXPECT_TRUE(factory.runs.empty());
}

// There are two ways to fail: the script reports failure, or it runs and the factory then returns
// null. Neither may leave an entry in a list.
TEST_F(ScriptedLoadTest, FailingScriptOrMissingObjectFailsTheLoad) {
    factory.runSucceeds = false;
    EXPECT_FALSE(LoadText(machine, OneState("<enter_action> Python C 6\nx = 1\n")));
    EXPECT_TRUE(machine.FindState("S")->GetEnterActions().empty());

    // Running has to succeed again, or the loop would stop before it reaches the creation step.
    factory.runSucceeds = true;
    factory.createSucceeds = false;
    for (const char* element : {"<enter_action> Python C 6\nx = 1\n", "<trans> Python S C 6\nx = 1\n"}) {
        cStateMachine m;
        EXPECT_FALSE(LoadText(m, OneState(element))) << element;
        EXPECT_TRUE(m.FindState("S")->GetEnterActions().empty());
        EXPECT_TRUE(m.FindState("S")->GetTransitions().empty());
    }
}

// Load lets the exception through instead of returning false, so callers have to expect both. S
// stays in the machine, without the action.
TEST_F(ScriptedLoadTest, ExceptionWhileMakingTheScriptObjectLeavesLoad) {
    factory.throwOnCreate = true;
    EXPECT_THROW(LoadText(machine, OneState("<enter_action> Python C 6\nx = 1\n")), std::runtime_error);
    ASSERT_EQ(machine.GetStates().size(), 1u);
    EXPECT_TRUE(machine.GetStates()[0]->GetEnterActions().empty());
}

// A round trip without a machine. ReadAction expects the element's tag to be consumed already,
// which the loop below does.
TEST_F(ScriptedLoadTest, WriteActionsWritesFileFormAndReadActionReadsItBack) {
    auto state = std::make_shared<cState>("S");
    // The operands test the number format: 0.1234567 is written with six significant digits as
    // 0.123457, and -1e-7 keeps its exponent. The caller's fixed format with two decimals would
    // give 0.12 and -0.00.
    ActionList actions{std::make_shared<cAddAction>(state, 2.0f),
                       std::make_shared<cInverseSubtractAction>(state, 0.1234567f),
                       std::make_shared<cDivideAction>(state, -1e-7f),
                       std::make_shared<cStubScriptedAction>(state, "Wave", "print(1)\n")};
    std::ostringstream out;
    out.precision(2);
    out.setf(std::ios::fixed);  // the writer must not inherit the caller's number format
    EXPECT_TRUE(state->WriteActions(out, actions, "iterate"));
    EXPECT_EQ(
        out.str(),
        "<iterate_action>\nAdd\n2\n<iterate_action>\nInverseSubtract\n0.123457\n<iterate_action>\nDivide\n"
        "-1e-07\n<iterate_action>\nPython\nWave\n9\nprint(1)\n");
    EXPECT_EQ(out.precision(), 2);

    std::istringstream in(out.str());
    ActionList read;
    std::string tag;
    while (in >> tag) {
        ASSERT_EQ(tag, "<iterate_action>");
        ASSERT_TRUE(state->ReadAction(in, read, state));
    }
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0]->GetDescription(), "Add 2.000 to Value");
    EXPECT_EQ(read[1]->GetDescription(), "Subtract Value from 0.123");
    // The three decimals of a description would show this operand as zero, so the number itself is
    // compared.
    EXPECT_EQ(static_cast<const cValueBasedAction&>(*read[2]).GetOperand(), -1e-7f);
    // The written length counts from the code's first character, the reader from the line end before it.
    EXPECT_EQ(dynamic_cast<const cScriptSource&>(*read[3]).GetScriptCode(), "\nprint(1)");
}

// A plain cAction has no file form: it is skipped without a tag, the rest is still written, and
// only the return value tells that something was left out.
TEST(WriteActions, ActionOfUnknownClassIsLeftOutAndReported) {
    auto state = std::make_shared<cState>("S");
    ActionList actions{std::make_shared<cAction>(state), std::make_shared<cMultiplyAction>(state, 0.0f)};
    std::ostringstream out;
    EXPECT_FALSE(state->WriteActions(out, actions, "exit"));
    EXPECT_EQ(out.str(), "<exit_action>\nMultiply\n0\n");
    std::ostringstream empty;
    EXPECT_TRUE(state->WriteActions(empty, {}, "enter"));
    EXPECT_EQ(empty.str(), "");
}

}  // namespace
