#include "sim/squad.h"

#include <algorithm>

#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

SquadRole SquadRoleOf(const cEntity& entity) {
    if (dynamic_cast<const cSquadLeaderEntity*>(&entity) != nullptr) {
        return SquadRole::kLeader;
    }
    if (dynamic_cast<const cSquadMemberEntity*>(&entity) != nullptr) {
        return SquadRole::kMember;
    }
    return SquadRole::kNone;
}

const char* SquadRoleName(SquadRole role) {
    switch (role) {
        case SquadRole::kLeader:
            return "Squad Leader";
        case SquadRole::kMember:
            return "Squad Member";
        case SquadRole::kNone:
            break;
    }
    return "Unknown";
}

cSquadEntity* AsSquadEntity(cEntity* entity) {
    return entity != nullptr ? entity->AsSquad() : nullptr;
}

const cSquadEntity* AsSquadEntity(const cEntity* entity) {
    return entity != nullptr ? entity->AsSquad() : nullptr;
}

std::vector<cSquadEntity*> SquadOf(const cWorld& world) {
    std::vector<cSquadEntity*> inWorld;
    for (const cGroup* group : world.m_groups) {
        for (cEntity* entity : group->m_entities) {
            if (cSquadEntity* squadEntity = AsSquadEntity(entity)) {
                inWorld.push_back(squadEntity);
            }
        }
    }
    std::vector<cSquadEntity*> squad;
    squad.reserve(inWorld.size());
    const auto add = [&squad](cSquadEntity* entity) {
        if (std::find(squad.begin(), squad.end(), entity) == squad.end()) {
            squad.push_back(entity);
        }
    };
    for (cSquadEntity* entity : inWorld) {
        if (auto* leader = dynamic_cast<cSquadLeaderEntity*>(entity)) {
            add(leader);
            for (cSquadEntity* member : leader->m_members) {
                add(member);
            }
        }
    }
    for (cSquadEntity* entity : inWorld) {
        add(entity);
    }
    return squad;
}

void SendSquadTo(const std::vector<cSquadEntity*>& entities, const cWaypointNetwork* network,
                 const Vector3& goal, NoRoute noRoute) {
    for (cSquadEntity* entity : entities) {
        WaypointPath path;
        const bool found = network != nullptr &&
                           network->FindPath(entity->m_position, goal, cWaypointVisibilityFunctor(), path);
        if (!found && noRoute == NoRoute::kKeepRoute) {
            continue;
        }
        entity->m_currentWaypoint = UniqueId{};
        entity->m_path = std::move(path);
        entity->m_goal = goal;
    }
}

void StopSquad(const std::vector<cSquadEntity*>& entities) {
    for (cSquadEntity* entity : entities) {
        entity->m_currentWaypoint = UniqueId{};
        entity->m_path.clear();
        entity->m_goal = entity->m_position;
    }
}
