#include "fsm/flat_step.h"

#include "fsm/comparitor.h"
#include "fsm/comparitor_transition.h"
#include "fsm/state.h"
#include "fsm/value_based_action.h"

#include <typeinfo>

namespace {

// The same object under the same ownership: the same pointer, and the same bookkeeping behind it.
template <typename A, typename B>
bool SameHeld(const A& a, const B& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Of exactly that class. The type records themselves are compared: a class is named by one record, and a
// record seen twice (a program of several libraries may hold more than one) only sends the state through its
// elements, where names would be compared one character after another for every element.
template <typename Kind, typename Object>
bool IsExactly(const Object& object) {
    return &typeid(object) == &typeid(Kind);
}

// The kind byte of an action of exactly one of the built-in classes: its row in the table, counted from 1;
// 0 for any other action, including a class derived from one of them, which may do something else.
std::uint8_t KindOf(const cAction& action) {
    const std::size_t row = ExactValueBasedActionRow(action);
    return row < kValueBasedActionKindCount ? static_cast<std::uint8_t>(row + 1) : 0;
}

// The outcomes (bit 0 less, 1 equal, 2 greater, 3 unordered) for which the comparitor holds; 0 for a
// comparitor of any other class.
std::uint8_t TestOf(const cComparitor& comparitor) {
    if (IsExactly<cLessThanComparitor>(comparitor)) {
        return 0b0001;
    }
    if (IsExactly<cLessOrEqualComparitor>(comparitor)) {
        return 0b0011;
    }
    if (IsExactly<cEqualComparitor>(comparitor)) {
        return 0b0010;
    }
    if (IsExactly<cNotEqualComparitor>(comparitor)) {
        return 0b1101;
    }
    if (IsExactly<cGreaterOrEqualComparitor>(comparitor)) {
        return 0b0110;
    }
    if (IsExactly<cGreaterThanComparitor>(comparitor)) {
        return 0b0100;
    }
    return 0;
}

// The comparitor of a transition of exactly the built-in comparing class, when it is itself of one of the
// six built-in classes; otherwise null.
const cComparitor* BuiltInComparitor(const cTransition& transition) {
    if (!IsExactly<cComparitorTransition>(transition)) {
        return nullptr;
    }
    return static_cast<const cComparitorTransition&>(transition).FindComparitor();
}

}  // namespace

bool cFlatStep::Describes(const std::shared_ptr<cState>& state) const {
    if (state.get() != m_state || !SameHeld(state, m_stateHeld)) {
        return false;
    }
    const ActionList& actions = state->GetIterateActions();
    const TransitionList& transitions = state->GetTransitions();
    if (actions.size() != m_actionCount || transitions.size() != m_transitionCount) {
        return false;
    }
    for (std::size_t i = 0; i < m_actionCount; ++i) {
        if (actions[i].get() != m_entries[i].element || !SameHeld(actions[i], m_entries[i].held)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < m_transitionCount; ++i) {
        const Entry& entry = TransitionEntry(i);
        if (transitions[i].get() != entry.element || !SameHeld(transitions[i], entry.held)) {
            return false;
        }
    }
    return true;
}

void cFlatStep::Clear() {
    // Only the entries in use hold anything.
    for (std::size_t k = 0; k < std::size_t{m_actionCount} + m_transitionCount; ++k) {
        m_entries[k] = Entry();
        m_others[k] = Other();
    }
    m_state = nullptr;
    m_stateHeld.reset();
    m_actionCount = m_transitionCount = 0;
}

bool cFlatStep::Make(const std::shared_ptr<cState>& state) {
    Clear();
    if (!state) {
        return false;
    }
    const ActionList& actions = state->GetIterateActions();
    const TransitionList& transitions = state->GetTransitions();
    if (actions.size() > kMostActions || transitions.size() > kMostTransitions) {
        return false;
    }
    // Every element is looked at before anything is kept, so a state that is stepped through its elements
    // costs no reference counting here.
    for (const std::shared_ptr<cAction>& action : actions) {
        if (!action || KindOf(*action) == 0) {
            return false;
        }
    }
    for (const std::shared_ptr<cTransition>& transition : transitions) {
        const cComparitor* comparitor = transition ? BuiltInComparitor(*transition) : nullptr;
        if (!comparitor || TestOf(*comparitor) == 0) {
            return false;
        }
    }
    // What the element's own lock of its state would find, from now on: the state itself, which the
    // machine holds while it is current, or another one whose life is watched.
    const auto keep = [&](std::size_t k, const std::shared_ptr<cState>& on, std::uint8_t kind) {
        Entry& entry = m_entries[k];
        if (!on) {
            return;  // gone already, and never back
        }
        entry.kind = kind;
        entry.onState = on.get() == state.get() && SameHeld(on, state);
        if (!entry.onState) {
            m_others[k] = {on.get(), on};
        }
    };
    std::size_t k = 0;
    for (const std::shared_ptr<cAction>& element : actions) {
        const auto& action = static_cast<const cValueBasedAction&>(*element);
        m_entries[k].element = element.get();
        m_entries[k].held = element;
        m_entries[k].number = action.GetOperand();
        keep(k, action.GetState(), KindOf(action));
        ++k;
    }
    for (const std::shared_ptr<cTransition>& element : transitions) {
        const auto& transition = static_cast<const cComparitorTransition&>(*element);
        m_entries[k].element = element.get();
        m_entries[k].held = element;
        m_entries[k].number = transition.GetThreshold();
        keep(k, transition.GetSource(), TestOf(transition.GetComparitor()));
        ++k;
    }
    m_state = state.get();
    m_stateHeld = state;
    m_actionCount = static_cast<std::uint8_t>(actions.size());
    m_transitionCount = static_cast<std::uint8_t>(transitions.size());
    return true;
}

void cFlatStep::RunIterateActions() const {
    for (std::size_t i = 0; i < m_actionCount; ++i) {
        if (!StateAlive(i)) {
            continue;
        }
        cState& owner = StateOf(i);
        const float v = owner.GetValue(), operand = m_entries[i].number;
        owner.SetValue(ApplyValueBasedAction(m_entries[i].kind - 1u, v, operand));
    }
}

bool cFlatStep::Passes(std::size_t i) const {
    const std::size_t k = m_actionCount + i;
    if (!StateAlive(k)) {
        return false;
    }
    const float a = StateOf(k).GetValue(), b = m_entries[k].number;
    // One bit for how the two compare (less, equal, greater, or neither when one is NaN); each test is the
    // set of outcomes it holds for. No branch on the kind of test, which changes from one to the next.
    const unsigned ordered = unsigned{a < b} | unsigned{a == b} << 1 | unsigned{a > b} << 2;
    const unsigned outcome = ordered | unsigned{ordered == 0} << 3;
    return (m_entries[k].kind & outcome) != 0;
}
