#pragma once

#include "fsm/action.h"
#include "fsm/state.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// One built-in arithmetic action: its word in a file, what it makes of the owning state's value, and how the
// diagram names it (`before`, the operand, then `after`). The reader, the writer, the flat step, the diagram
// text and the reader's "expected one of" messages all go by the table below, in its order; a new kind is a
// new row, and its class is cValueAction<row>.
struct ValueBasedActionKind {
    std::string_view keyword;
    float (*apply)(float value, float operand);
    std::string_view before;
    std::string_view after;
};

// Division follows IEEE rules: a zero divisor gives an infinity, 0/0 gives NaN; neither is an error.
inline constexpr ValueBasedActionKind kValueBasedActionKinds[] = {
    {"Add", [](float v, float x) { return v + x; }, "Add ", " to Value"},
    {"Subtract", [](float v, float x) { return v - x; }, "Subtract ", " from Value"},
    {"InverseSubtract", [](float v, float x) { return x - v; }, "Subtract Value from ", ""},
    {"Divide", [](float v, float x) { return v / x; }, "Divide Value by ", ""},
    {"InverseDivide", [](float v, float x) { return x / v; }, "Divide ", " by Value"},
    {"Multiply", [](float v, float x) { return v * x; }, "Multiply Value by ", ""},
};
inline constexpr std::size_t kValueBasedActionKindCount = std::size(kValueBasedActionKinds);

// The row of the kind whose keyword is `keyword`; the row count when there is none.
constexpr std::size_t ValueBasedActionRow(std::string_view keyword) {
    std::size_t row = 0;
    while (row < kValueBasedActionKindCount && kValueBasedActionKinds[row].keyword != keyword) {
        ++row;
    }
    return row;
}

// What the action of row `row` makes of `value`; `value` itself for a row that does not exist. Each row's
// arithmetic is inlined here, so a caller that steps many actions pays no call per action.
inline float ApplyValueBasedAction(std::size_t row, float value, float operand) {
    float result = value;
    [&]<std::size_t... Rows>(std::index_sequence<Rows...>) {
        (void)((row == Rows && (result = kValueBasedActionKinds[Rows].apply(value, operand), true)) || ...);
    }(std::make_index_sequence<kValueBasedActionKindCount>());
    return result;
}

// "Add 2.000 to Value".
std::string DescribeValueBasedAction(const ValueBasedActionKind& kind, float operand);

// Built-in actions: combine the owning state's value with a constant operand. This base class itself does
// nothing; the kinds are its derived classes below.
class cValueBasedAction : public cAction {
public:
    cValueBasedAction(const std::shared_ptr<cState>& state, float operand);
    ~cValueBasedAction() override;

    void Execute() override;
    std::string GetDescription() const override;
    // The row of this action's kind; null for this base class. A class derived from a kind's class is of that
    // kind, as the writer sees it.
    virtual const ValueBasedActionKind* GetKind() const;

    float GetOperand() const { return m_operand; }

protected:
    const float m_operand;
};

// The action of row `Row` of kValueBasedActionKinds.
template <std::size_t Row>
class cValueAction : public cValueBasedAction {
    static_assert(Row < kValueBasedActionKindCount);

public:
    using cValueBasedAction::cValueBasedAction;

    void Execute() override {
        if (const std::shared_ptr<cState> state = m_state.lock()) {
            state->SetValue(kValueBasedActionKinds[Row].apply(state->GetValue(), m_operand));
        }
    }
    std::string GetDescription() const override {
        return DescribeValueBasedAction(kValueBasedActionKinds[Row], m_operand);
    }
    const ValueBasedActionKind* GetKind() const override { return &kValueBasedActionKinds[Row]; }
};

using cAddAction = cValueAction<ValueBasedActionRow("Add")>;
using cSubtractAction = cValueAction<ValueBasedActionRow("Subtract")>;
using cInverseSubtractAction = cValueAction<ValueBasedActionRow("InverseSubtract")>;
using cMultiplyAction = cValueAction<ValueBasedActionRow("Multiply")>;
using cDivideAction = cValueAction<ValueBasedActionRow("Divide")>;
using cInverseDivideAction = cValueAction<ValueBasedActionRow("InverseDivide")>;

// The arithmetic action whose file keyword is `kind` ("Add", "Subtract", ...), or empty for any other word.
std::shared_ptr<cValueBasedAction> MakeValueBasedAction(const std::string& kind,
                                                        const std::shared_ptr<cState>& state, float operand);
// Whether `kind` is the file keyword of one of the arithmetic actions.
bool IsValueBasedActionKind(std::string_view kind);
// The file keyword of an action of one of the arithmetic kinds, or nullptr for any other action.
const char* GetValueBasedActionKeyword(const cAction& action);
// The row of an action of exactly one of the kinds' classes; the row count for any other action, including
// a class derived from one of them, which may do something else.
std::size_t ExactValueBasedActionRow(const cAction& action);
// The keywords in the table's order, then "Python": "Add, Subtract, ..., Python", as messages list them.
const std::string& ActionKindList();
