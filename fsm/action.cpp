/*
 * Supplies the default action, whose Execute does nothing until a derived class overrides it.
 */
#include "fsm/action.h"

#include "fsm/state.h"

cAction::cAction(const std::shared_ptr<cState>& state) : m_state(state) {}

cAction::~cAction() = default;

void cAction::Execute() {}

std::string cAction::GetDescription() const {
    return "Base Action";
}
