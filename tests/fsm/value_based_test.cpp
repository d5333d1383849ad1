#include "fsm/comparitor.h"
#include "fsm/comparitor_transition.h"
#include "fsm/flat_step.h"
#include "fsm/state.h"
#include "fsm/value_based_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ActionCase {
    // Used both ways: the factory gets it to build the action, and the keyword read back from that
    // action must match it.
    const char* kind;
    float value;
    float operand;
    float expected;  // NaN means "expect NaN"
    const char* description;
};

class ValueBasedActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ValueBasedActionTest, ExecuteAndDescription) {
    const ActionCase& c = GetParam();
    auto state = std::make_shared<cState>("S");
    state->SetValue(c.value);
    const auto action = MakeValueBasedAction(c.kind, state, c.operand);
    // Stops the case here on null, since every line below dereferences the action.
    ASSERT_NE(action, nullptr);
    // Compares characters, not addresses: the keyword returned need not be the same array as the
    // one in the table.
    EXPECT_STREQ(GetValueBasedActionKeyword(*action), c.kind);
    EXPECT_EQ(action->GetDescription(), c.description);
    action->Execute();
    // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct NaN result.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(state->GetValue()));
    } else {
        EXPECT_EQ(state->GetValue(), c.expected);
    }
}

// The Inverse kinds put the operand on the left: value 1 and operand 10 give 10 - 1 = 9, where
// Subtract would give -9. The finite operands and results are exactly representable as floats,
// which is what lets the test use plain equality.
INSTANTIATE_TEST_SUITE_P(
    SixKinds, ValueBasedActionTest,
    ::testing::Values(ActionCase{"Add", 1.0f, 2.0f, 3.0f, "Add 2.000 to Value"},
                      ActionCase{"Subtract", 1.0f, 2.0f, -1.0f, "Subtract 2.000 from Value"},
                      ActionCase{"InverseSubtract", 1.0f, 10.0f, 9.0f, "Subtract Value from 10.000"},
                      ActionCase{"InverseSubtract", 0.0f, 1.5f, 1.5f, "Subtract Value from 1.500"},
                      ActionCase{"Multiply", 3.0f, -0.5f, -1.5f, "Multiply Value by -0.500"},
                      ActionCase{"Divide", 3.0f, 2.0f, 1.5f, "Divide Value by 2.000"},
                      ActionCase{"InverseDivide", 2.0f, 4.0f, 2.0f, "Divide 4.000 by Value"},
                      // IEEE division: no guard, no error.
                      ActionCase{"Divide", 3.0f, 0.0f, kInf, "Divide Value by 0.000"},
                      ActionCase{"Divide", -3.0f, 0.0f, -kInf, "Divide Value by 0.000"},
                      ActionCase{"InverseDivide", 0.0f, 1.0f, kInf, "Divide 1.000 by Value"},
                      ActionCase{"Divide", 0.0f, 0.0f, kNaN, "Divide Value by 0.000"},
                      // Single precision: 16777216 + 1 rounds back to 16777216.
                      ActionCase{"Add", 16777216.0f, 1.0f, 16777216.0f, "Add 1.000 to Value"}));

// Keywords are case-sensitive: "add" is refused although "Add" is a valid kind. An unknown kind
// yields null, so callers have to check.
TEST(ValueBasedAction, UnknownKindMakesNothingAndBaseClassDoesNothing) {
    auto state = std::make_shared<cState>("S");
    EXPECT_EQ(MakeValueBasedAction("add", state, 1.0f), nullptr);
    EXPECT_EQ(MakeValueBasedAction("Python", state, 1.0f), nullptr);
    state->SetValue(5.0f);
    cValueBasedAction base(state, 3.0f);
    base.Execute();
    EXPECT_EQ(state->GetValue(), 5.0f);
    EXPECT_EQ(base.GetDescription(), "Value based Action");
    EXPECT_EQ(GetValueBasedActionKeyword(base), nullptr);
}

// Whatever rows the table holds: the reader makes each keyword's action of exactly that row, the writer
// writes it back under the same keyword, and the flat step does to the value what the action itself does.
TEST(ValueBasedActionKinds, EveryRowIsReadWrittenAndSteppedAlike) {
    for (std::size_t row = 0; row < kValueBasedActionKindCount; ++row) {
        const std::string keyword(kValueBasedActionKinds[row].keyword);
        auto state = std::make_shared<cState>("S");
        std::istringstream in(keyword + " 2.5");
        ASSERT_TRUE(state->ReadAction(in, state->GetIterateActions(), state)) << keyword;
        const cAction& action = *state->GetIterateActions().front();
        EXPECT_EQ(ExactValueBasedActionRow(action), row) << keyword;

        std::ostringstream out;
        EXPECT_TRUE(state->WriteActions(out, state->GetIterateActions(), "iterate"));
        EXPECT_EQ(out.str(), "<iterate_action>\n" + keyword + "\n2.5\n");

        cFlatStep flat;
        ASSERT_TRUE(flat.Make(state)) << keyword;
        for (const float value : {3.0f, -0.0f, 0.0f, 2.5f, kInf, kNaN}) {
            state->SetValue(value);
            state->Iterate();
            const float stepped = state->GetValue();
            state->SetValue(value);
            flat.RunIterateActions();
            const float flatStepped = state->GetValue();
            EXPECT_EQ(std::memcmp(&stepped, &flatStepped, sizeof stepped), 0) << keyword << ' ' << value;
        }
    }
}

TEST(ValueBasedAction, ActionOfReleasedStateDoesNothing) {
    auto state = std::make_shared<cState>("S");
    cAddAction add(state, 1.0f);
    // Drops the test's only reference. The action must not own the state, or GetState() below
    // would still return it.
    state.reset();
    add.Execute();  // must not touch freed memory
    EXPECT_EQ(add.GetState(), nullptr);
}

// 0.01 has no exact float form and each addition rounds again, so the sum misses 0.1f slightly. An
// equality threshold on an accumulated value may therefore never fire.
TEST(ValueBasedAction, TenAdditionsOfAHundredthAreNotExactlyATenth) {
    auto state = std::make_shared<cState>("S");
    cAddAction add(state, 0.01f);
    for (int i = 0; i < 10; ++i) {
        add.Execute();
    }
    cComparitorTransition equal(state, state, 0.1f, std::make_unique<cEqualComparitor>());
    EXPECT_FALSE(equal.ShouldTransition());
}

// Compare(a, b) of all six comparitors, in symbol order < <= == != >= >.
struct CompareCase {
    float a, b;
    // Indexed by the comparitor's position in the symbols array of the test below; reordering one
    // means reordering the other.
    bool expected[6];
};

TEST(Comparitor, SymbolsAndExactIeeeComparison) {
    const char* symbols[6] = {"<", "<=", "==", "!=", ">=", ">"};
    // The nextafter row uses the closest float above 2, so any tolerance in Compare() would show
    // up as a wrong "==". Negative zero equals zero, and a NaN on either side makes everything
    // false but "!=".
    const CompareCase cases[] = {
        {1.0f, 2.0f, {true, true, false, true, false, false}},
        {2.0f, 2.0f, {false, true, true, false, true, false}},
        {3.0f, 2.0f, {false, false, false, true, true, true}},
        {-0.0f, 0.0f, {false, true, true, false, true, false}},
        {kInf, kInf, {false, true, true, false, true, false}},
        {-kInf, 1e30f, {true, true, false, true, false, false}},
        {std::nextafter(2.0f, 3.0f), 2.0f, {false, false, false, true, true, true}},
        {kNaN, 0.0f, {false, false, false, true, false, false}},
        {0.0f, kNaN, {false, false, false, true, false, false}},
        {kNaN, kNaN, {false, false, false, true, false, false}},
    };
    for (int s = 0; s < 6; ++s) {
        const auto comparitor = MakeComparitor(symbols[s]);
        ASSERT_NE(comparitor, nullptr) << symbols[s];
        EXPECT_EQ(comparitor->GetSymbol(), symbols[s]);
        for (const CompareCase& c : cases) {
            EXPECT_EQ(comparitor->Compare(c.a, c.b), c.expected[s]) << c.a << ' ' << symbols[s] << ' ' << c.b;
        }
    }
    // Near misses of "<=" and "==" must give null rather than the closest symbol.
    EXPECT_EQ(MakeComparitor("=<"), nullptr);
    EXPECT_EQ(MakeComparitor("="), nullptr);
}

TEST(ComparitorTransition, ComparesSourceValueOnTheLeftWithTheThreshold) {
    auto source = std::make_shared<cState>("S");
    auto target = std::make_shared<cState>("T");
    cComparitorTransition less(source, target, 5.0f, std::make_unique<cLessThanComparitor>());
    cComparitorTransition greater(source, target, 2.0f, std::make_unique<cGreaterThanComparitor>());
    cComparitorTransition atLeast(source, target, 2.0f, std::make_unique<cGreaterOrEqualComparitor>());
    // With the value at 2: 2 < 5 holds, 2 > 2 does not, 2 >= 2 does. Swapped operands would turn
    // the first into 5 < 2 and fail.
    source->SetValue(2.0f);
    EXPECT_TRUE(less.ShouldTransition());
    EXPECT_FALSE(greater.ShouldTransition());
    EXPECT_TRUE(atLeast.ShouldTransition());
    target->SetValue(100.0f);  // the target's value plays no part
    EXPECT_TRUE(less.ShouldTransition());
    EXPECT_EQ(less.GetDescription(), "< 5.000");
    EXPECT_EQ(cComparitorTransition(source, target, 0.25f, std::make_unique<cGreaterOrEqualComparitor>())
                  .GetDescription(),
              ">= 0.250");
    EXPECT_EQ(cComparitorTransition(source, target, -0.5f, std::make_unique<cNotEqualComparitor>())
                  .GetDescription(),
              "!= -0.500");
    // This transition was true just above, so a false now can only come from the missing source.
    // As with actions, the transition must not keep its state alive.
    source.reset();
    EXPECT_FALSE(less.ShouldTransition());  // no source, nothing to compare
}

TEST(ComparitorTransition, AfterZeroDividedByZeroOnlyNotEqualFires) {
    auto state = std::make_shared<cState>("S");
    cDivideAction divide(state, 0.0f);
    // Relies on a new state's value being zero: any other finite value divided by zero gives an
    // infinity, and then "<" or ">" would fire as well.
    divide.Execute();
    for (const char* symbol : {"<", "<=", "==", "!=", ">=", ">"}) {
        cComparitorTransition t(state, state, 0.0f, MakeComparitor(symbol));
        // The std::string makes this a comparison of text; two char pointers would compare
        // addresses.
        EXPECT_EQ(t.ShouldTransition(), std::string(symbol) == "!=") << symbol;
    }
}

}  // namespace
