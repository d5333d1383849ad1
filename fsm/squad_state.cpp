/*
 * Ties a state to its squad entity at construction and hands action reading and writing to cState
 * unchanged, so squad files share the plain action form.
 */
#include "fsm/squad_state.h"

#include <utility>

cSquadState::cSquadState(cSquadEntity* entity, std::string name)
    : cState(std::move(name)), m_entity(entity) {}

cSquadState::~cSquadState() = default;

bool cSquadState::WriteActions(std::ostream& out, const ActionList& actions, const std::string& tag) {
    return cState::WriteActions(out, actions, tag);
}

bool cSquadState::ReadAction(std::istream& in, ActionList& actions, const std::shared_ptr<cState>& owner) {
    return cState::ReadAction(in, actions, owner);
}
