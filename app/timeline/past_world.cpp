#include "app/timeline/past_world.h"

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

bool CPastWorld::Show(cWorld& world, const WorldState& state, const MachineAt& machineAt) {
    const std::vector<cSquadEntity*> squad = SquadOf(world);
    if (!m_saved) {
        m_live = TakeWorldState(world, 0);
        m_liveStates.clear();
        m_liveMachines.clear();
        for (const cSquadEntity* entity : squad) {
            m_liveMachines.push_back(entity->m_stateMachine);
            m_liveStates.push_back(
                entity->m_stateMachine != nullptr ? entity->m_stateMachine->GetCurrentState() : nullptr);
        }
        m_saved = true;
    }
    bool otherMachine = false;
    for (std::size_t i = 0; i < squad.size() && i < state.entities.size(); ++i) {
        cSquadStateMachine* retired = machineAt ? machineAt(squad[i], state.tick) : nullptr;
        cSquadStateMachine* shown = retired != nullptr ? retired : m_liveMachines[i];
        otherMachine = otherMachine || shown != squad[i]->m_stateMachine;
        squad[i]->m_stateMachine = shown;
        ApplyEntityState(state.entities[i], *squad[i]);
    }
    return otherMachine;
}

bool CPastWorld::Restore(cWorld& world) {
    if (!m_saved) {
        return false;
    }
    const std::vector<cSquadEntity*> squad = SquadOf(world);
    bool otherMachine = false;
    for (std::size_t i = 0; i < squad.size() && i < m_live.entities.size(); ++i) {
        otherMachine = otherMachine || squad[i]->m_stateMachine != m_liveMachines[i];
        squad[i]->m_stateMachine = m_liveMachines[i];
        ApplyEntityState(m_live.entities[i], *squad[i]);
        if (squad[i]->m_stateMachine != nullptr) {
            squad[i]->m_stateMachine->ShowCurrentState(m_liveStates[i]);
        }
    }
    Forget();
    return otherMachine;
}

void CPastWorld::Forget() {
    m_saved = false;
    m_live = WorldState();
    m_liveStates.clear();
    m_liveMachines.clear();
}
