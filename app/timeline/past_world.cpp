#include "app/timeline/past_world.h"

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/point_of_interest.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// The point a leader sent its squad to is not kept by the recording, but the members' goal is, and a squad is
// sent to a point's very position: the point at exactly that place. None there (the squad was sent
// elsewhere) leaves the leader's point as it was.
void ShowGoalPoint(cSquadEntity& entity) {
    cSquadLeaderEntity* leader = entity.AsLeader();
    if (leader == nullptr || leader->m_members.empty() || leader->m_pointsOfInterest == nullptr) {
        return;
    }
    const Vector3& goal = leader->m_members.front()->m_goal;
    for (const auto& [id, point] : *leader->m_pointsOfInterest) {
        if (point && point->m_position.x == goal.x && point->m_position.y == goal.y &&
            point->m_position.z == goal.z) {
            leader->m_goalPoint = point.get();
            return;
        }
    }
}

}  // namespace

bool CPastWorld::Show(cWorld& world, const WorldState& state, const MachineAt& machineAt) {
    const std::vector<cSquadEntity*> squad = SquadOf(world);
    if (!m_saved) {
        m_live = TakeWorldState(world, 0);
        m_liveStates.clear();
        m_liveMachines.clear();
        m_liveGoalPoints.clear();
        for (cSquadEntity* entity : squad) {
            m_liveGoalPoints.push_back(entity->AsLeader() != nullptr ? entity->AsLeader()->m_goalPoint : nullptr);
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
    for (std::size_t i = 0; i < squad.size() && i < state.entities.size(); ++i) {
        ShowGoalPoint(*squad[i]);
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
        if (cSquadLeaderEntity* leader = squad[i]->AsLeader()) {
            leader->m_goalPoint = m_liveGoalPoints[i];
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
    m_liveGoalPoints.clear();
}
