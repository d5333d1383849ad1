/*
 * Tells what part an entity plays in a squad, lists a world's squad entities leaders first, and
 * gives a list of them a new route or a halt. Sending and stopping move nothing themselves: they
 * only rewrite each entity's current waypoint, path and goal, which its later updates steer by.
 * The lists hold plain pointers and own nothing.
 */
#include "sim/squad.h"

#include <algorithm>
#include <unordered_set>

#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

SquadRole SquadRoleOf(const cEntity& entity) {
    const cSquadEntity* squadEntity = entity.AsSquad();
    if (squadEntity == nullptr) {
        return SquadRole::kNone;
    }
    if (squadEntity->AsLeader() != nullptr) {
        return SquadRole::kLeader;
    }
    if (dynamic_cast<const cSquadMemberEntity*>(squadEntity) != nullptr) {
        return SquadRole::kMember;
    }
    // A squad entity of neither derived class ends here, so kNone does not imply that
    // AsSquadEntity gives null.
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
    std::vector<cSquadEntity*> squad;
    SquadOf(world, squad);
    return squad;
}

void SquadOf(const cWorld& world, std::vector<cSquadEntity*>& squad) {
    squad.clear();
    // Each entity once: a look back over the few added so far, and past a handful a set, so that a large
    // squad does not cost the square of its size.
    constexpr std::size_t kLinearLimit = 32;
    std::unordered_set<const cSquadEntity*> added;
    const auto add = [&squad, &added](cSquadEntity* entity) {
        if (squad.size() < kLinearLimit) {
            if (std::find(squad.begin(), squad.end(), entity) == squad.end()) {
                squad.push_back(entity);
            }
            return;
        }
        // The set stays empty until the list holds 32 entities. The next call copies those 32 in,
        // and from then on the set alone decides what is new.
        if (added.empty()) {
            added.insert(squad.begin(), squad.end());
        }
        if (added.insert(entity).second) {
            squad.push_back(entity);
        }
    };
    // Leaders go first because the second pass skips whatever is already listed. If a group holds
    // M2, L, M1, X and L was given M1 then M2, this pass yields L, M1, M2 and the next adds only
    // X.
    for (const cGroup* group : world.m_groups) {
        for (cEntity* entity : group->m_entities) {
            cSquadEntity* squadEntity = AsSquadEntity(entity);
            if (cSquadLeaderEntity* leader = squadEntity != nullptr ? squadEntity->AsLeader() : nullptr) {
                add(leader);
                for (cSquadEntity* member : leader->m_members) {
                    add(member);
                }
            }
        }
    }
    for (const cGroup* group : world.m_groups) {
        for (cEntity* entity : group->m_entities) {
            if (cSquadEntity* squadEntity = AsSquadEntity(entity)) {
                add(squadEntity);
            }
        }
    }
}

void SendSquadTo(const std::vector<cSquadEntity*>& entities, const cWaypointNetwork* network,
                 const Vector3& goal, NoRoute noRoute) {
    for (cSquadEntity* entity : entities) {
        // Declared inside the loop because each entity starts from its own position and the path
        // is moved away below. Without a network it stays empty.
        WaypointPath path;
        const bool found = network != nullptr &&
                           network->FindPath(entity->m_position, goal, cWaypointVisibilityFunctor(), path);
        if (!found && noRoute == NoRoute::kKeepRoute) {
            continue;
        }
        // The three fields describe one route and change together; a waypoint left from the old
        // route would still be steered to.
        entity->m_currentWaypoint = UniqueId{};
        entity->m_path = std::move(path);
        entity->m_goal = goal;
    }
}

void StopSquad(const std::vector<cSquadEntity*>& entities) {
    for (cSquadEntity* entity : entities) {
        entity->m_currentWaypoint = UniqueId{};
        entity->m_path.clear();
        // The distance to the goal is now zero, so the goal tests of a stopped entity count it as
        // arrived.
        entity->m_goal = entity->m_position;
    }
}
