/*
 * Gives a transition its default behaviour: it never fires, so a derived class must override the
 * test to leave a state.
 */
#include "fsm/transition.h"

#include "fsm/state.h"

cTransition::cTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target)
    : m_source(source), m_target(target) {}

cTransition::~cTransition() = default;

bool cTransition::ShouldTransition() {
    return false;
}

std::string cTransition::GetDescription() const {
    return "Base Transition";
}
