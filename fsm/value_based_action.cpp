#include "fsm/value_based_action.h"

#include "fsm/number_text.h"
#include "fsm/state.h"

namespace {

// Applies `op` to the owning state's value, if that state still exists.
template <typename Op>
void Apply(const std::weak_ptr<cState>& owner, Op op) {
    if (const std::shared_ptr<cState> state = owner.lock()) {
        state->SetValue(op(state->GetValue()));
    }
}

}  // namespace

cValueBasedAction::cValueBasedAction(const std::shared_ptr<cState>& state, float operand)
    : cAction(state), m_operand(operand) {}

cValueBasedAction::~cValueBasedAction() = default;

void cValueBasedAction::Execute() {}

std::string cValueBasedAction::GetDescription() const {
    return "Value based Action";
}

void cAddAction::Execute() {
    Apply(m_state, [this](float v) { return v + m_operand; });
}
std::string cAddAction::GetDescription() const {
    return "Add " + FormatNumber(m_operand) + " to Value";
}

void cSubtractAction::Execute() {
    Apply(m_state, [this](float v) { return v - m_operand; });
}
std::string cSubtractAction::GetDescription() const {
    return "Subtract " + FormatNumber(m_operand) + " from Value";
}

void cInverseSubtractAction::Execute() {
    Apply(m_state, [this](float v) { return m_operand - v; });
}
std::string cInverseSubtractAction::GetDescription() const {
    return "Subtract Value from " + FormatNumber(m_operand);
}

void cMultiplyAction::Execute() {
    Apply(m_state, [this](float v) { return v * m_operand; });
}
std::string cMultiplyAction::GetDescription() const {
    return "Multiply Value by " + FormatNumber(m_operand);
}

// Division follows IEEE rules: a zero divisor gives an infinity, 0/0 gives NaN; neither is an error.
void cDivideAction::Execute() {
    Apply(m_state, [this](float v) { return v / m_operand; });
}
std::string cDivideAction::GetDescription() const {
    return "Divide Value by " + FormatNumber(m_operand);
}

void cInverseDivideAction::Execute() {
    Apply(m_state, [this](float v) { return m_operand / v; });
}
std::string cInverseDivideAction::GetDescription() const {
    return "Divide " + FormatNumber(m_operand) + " by Value";
}

std::shared_ptr<cValueBasedAction> MakeValueBasedAction(const std::string& kind,
                                                        const std::shared_ptr<cState>& state, float operand) {
    if (kind == "Add") {
        return MakePooledShared<cAddAction>(state, operand);
    }
    if (kind == "Subtract") {
        return MakePooledShared<cSubtractAction>(state, operand);
    }
    if (kind == "InverseSubtract") {
        return MakePooledShared<cInverseSubtractAction>(state, operand);
    }
    if (kind == "Divide") {
        return MakePooledShared<cDivideAction>(state, operand);
    }
    if (kind == "InverseDivide") {
        return MakePooledShared<cInverseDivideAction>(state, operand);
    }
    if (kind == "Multiply") {
        return MakePooledShared<cMultiplyAction>(state, operand);
    }
    return nullptr;
}

const char* GetValueBasedActionKeyword(const cAction& action) {
    if (dynamic_cast<const cAddAction*>(&action)) {
        return "Add";
    }
    if (dynamic_cast<const cSubtractAction*>(&action)) {
        return "Subtract";
    }
    if (dynamic_cast<const cInverseSubtractAction*>(&action)) {
        return "InverseSubtract";
    }
    if (dynamic_cast<const cMultiplyAction*>(&action)) {
        return "Multiply";
    }
    if (dynamic_cast<const cDivideAction*>(&action)) {
        return "Divide";
    }
    if (dynamic_cast<const cInverseDivideAction*>(&action)) {
        return "InverseDivide";
    }
    return nullptr;
}

bool IsValueBasedActionKind(std::string_view kind) {
    return kind == "Add" || kind == "Subtract" || kind == "InverseSubtract" || kind == "Divide" ||
           kind == "InverseDivide" || kind == "Multiply";
}
