#pragma once

#include "fsm/state.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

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

    // The entity's life token (see cLifeToken), given by whoever hands the entity on while it is alive, so
    // that a state kept longer than its entity (by a script) can tell that the entity is gone.
    void WatchEntity(std::weak_ptr<const void> life) {
        m_entityLife = std::move(life);
        m_entityWatched = true;
    }
    bool IsEntityWatched() const { return m_entityWatched; }
    bool IsEntityGone() const { return m_entityWatched && m_entityLife.expired(); }

protected:
    cSquadEntity* m_entity;
    std::weak_ptr<const void> m_entityLife;
    bool m_entityWatched = false;
};
