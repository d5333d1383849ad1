/*
 * Rebuilds a state machine as a display copy whose actions and transitions carry text instead of
 * behaviour. A first pass creates the states and a second attaches actions and transitions, since
 * a transition may point at a state later in the list. The second pass pairs original and copy by
 * list index, so both lists must keep the same order and length. The current state is carried over
 * last, by the same pairing.
 */
#include "app/document/inert_machine.h"

#include <string>

#include "fsm/action.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/transition.h"

namespace {

class cShownAction : public cAction {
public:
    cShownAction(const std::shared_ptr<cState>& state, std::string description)
        : cAction(state), m_description(std::move(description)) {}
    std::string GetDescription() const override { return m_description; }

private:
    std::string m_description;
};

class cShownTransition : public cTransition {
public:
    cShownTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                     std::string description)
        : cTransition(source, target), m_description(std::move(description)) {}
    bool ShouldTransition() override { return false; }
    std::string GetDescription() const override { return m_description; }

private:
    std::string m_description;
};

// The new actions belong to the copied state, not the original one. The description is read here
// once, so later changes to the original do not show.
void CopyActions(const ActionList& from, ActionList& to, const std::shared_ptr<cState>& owner) {
    for (const std::shared_ptr<cAction>& action : from) {
        to.push_back(std::make_shared<cShownAction>(owner, action->GetDescription()));
    }
}

}  // namespace

std::unique_ptr<cSquadStateMachine> InertCopy(const cSquadStateMachine& machine) {
    auto copy = std::make_unique<cSquadStateMachine>(machine.GetEntity());
    const StateList& states = machine.GetStates();
    for (const std::shared_ptr<cState>& state : states) {
        std::shared_ptr<cState> made = copy->CreateState(state->GetName());
        made->SetInitialValue(state->GetInitialValue());
        made->SetValue(state->GetValue());
        copy->GetStates().push_back(made);
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::shared_ptr<cState>& made = copy->GetStates()[i];
        CopyActions(states[i]->GetEnterActions(), made->GetEnterActions(), made);
        CopyActions(states[i]->GetIterateActions(), made->GetIterateActions(), made);
        CopyActions(states[i]->GetExitActions(), made->GetExitActions(), made);
        for (const std::shared_ptr<cTransition>& transition : states[i]->GetTransitions()) {
            // The target by its place in the list, which is what the original pointed at.
            std::shared_ptr<cState> target;
            if (const std::shared_ptr<cState> original = transition->GetTarget()) {
                // A first guess by name, which stands when the target is not itself in the list.
                // The loop below overrides it by identity: with states of one name at 0 and 3 and
                // a target at 3, the copy's state 3 is chosen whatever the lookup returned. A null
                // target stays null.
                target = copy->FindState(original->GetName());
                for (std::size_t j = 0; j < states.size(); ++j) {
                    if (states[j] == original) {
                        target = copy->GetStates()[j];
                    }
                }
            }
            made->GetTransitions().push_back(
                std::make_shared<cShownTransition>(made, target, transition->GetDescription()));
        }
    }
    // With no current state, or one outside the list, ShowCurrentState is not called.
    if (const std::shared_ptr<cState>& current = machine.GetCurrentState()) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            if (states[i] == current) {
                copy->ShowCurrentState(copy->GetStates()[i]);
            }
        }
    }
    return copy;
}
