#pragma once

#include "fsm/state_machine.h"

#include <memory>
#include <string>

class cSquadEntity;

// The machine of one squad entity: every state it loads is a cSquadState bound to that entity, and its
// diagram text is the compact squad form. The entity is not owned.
class cSquadStateMachine : public cStateMachine {
public:
    explicit cSquadStateMachine(cSquadEntity* entity);

    std::string& WriteDot(std::string& out) const override;
    std::shared_ptr<cState> CreateState(const std::string& name) override;

    cSquadEntity* GetEntity() const { return m_entity; }

protected:
    cSquadEntity* const m_entity;
};
