#pragma once

#include "fsm/state.h"

#include <iosfwd>
#include <memory>
#include <string>

class cSquadEntity;

// A state that knows the squad entity whose machine holds it, so scripts running in it can reach that entity.
// The entity is not owned: it outlives its machine's states.
class cSquadState : public cState {
public:
    cSquadState(cSquadEntity* entity, std::string name);
    cSquadState(const cSquadState&) = default;
    cSquadState& operator=(const cSquadState&) = default;
    ~cSquadState() override;

    bool WriteActions(std::ostream& out, const ActionList& actions, const std::string& tag) override;
    bool ReadAction(std::istream& in, ActionList& actions, const std::shared_ptr<cState>& owner) override;

    cSquadEntity* GetEntity() const { return m_entity; }

protected:
    cSquadEntity* m_entity;
};
