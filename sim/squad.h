#pragma once

#include <vector>

#include "math/math.h"

class cEntity;
class cSquadEntity;
class cWaypointNetwork;
class cWorld;

// What an entity is to the squad.
enum class SquadRole { kNone, kLeader, kMember };

SquadRole SquadRoleOf(const cEntity& entity);
// "Squad Leader", "Squad Member", or "Unknown" for an entity that is not in a squad.
const char* SquadRoleName(SquadRole role);

// The entity as a squad entity; null when it is none.
cSquadEntity* AsSquadEntity(cEntity* entity);
const cSquadEntity* AsSquadEntity(const cEntity* entity);

// The world's squad entities in the order a reader thinks of the squad, whatever order the world updates
// them in: each leader (in world order) followed by its members in the order it was given them, then every
// other squad entity in world order. Every squad entity appears once.
std::vector<cSquadEntity*> SquadOf(const cWorld& world);
// The same into `squad`, for callers that ask every tick: the vector's capacity is reused.
void SquadOf(const cWorld& world, std::vector<cSquadEntity*>& squad);

// What an entity does when the network finds no route to a goal it is sent to.
enum class NoRoute {
    kHeadStraight,  // it heads straight for the goal
    kKeepRoute,     // it keeps the route it had
};

// Sends every one of `entities` to `goal` along a fresh route through `network` from where it stands (no
// network: straight for the goal).
void SendSquadTo(const std::vector<cSquadEntity*>& entities, const cWaypointNetwork* network,
                 const Vector3& goal, NoRoute noRoute);

// Stops every one of `entities` where it stands: no waypoint, no route, the goal its own position.
void StopSquad(const std::vector<cSquadEntity*>& entities);
