#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/math.h"
#include "network/unique_id.h"

class cSquadEntity;
class cWorld;

// What one state of an entity's machine holds at a tick.
struct StateValue {
    std::string name;
    float value = 0.0f;
    float initialValue = 0.0f;
};

// One squad entity as it stands after a tick: everything its update reads or writes that outlives the tick,
// and what its machine keeps. Neighbour lists are left out: every tick rebuilds them from the positions.
struct EntityState {
    std::string kind;  // the squad role's name: "Squad Leader" or "Squad Member"
    Vector3 position;
    Vector3 velocity;
    Quaternion orientation;
    Vector3 steering;
    Vector3 goal;
    float targetTime = 0.0f;
    std::uint32_t colour = 0;
    UniqueId waypoint;
    std::vector<UniqueId> path;  // the waypoints after the current one, in travel order
    bool hasMachine = false;
    std::string state;               // the current state's name; empty with no machine or no current state
    std::vector<StateValue> states;  // every state of the machine, in the machine's order
};

// The squad after a tick, its entities in the squad's reading order (SquadOf).
struct WorldState {
    std::uint64_t tick = 0;
    std::vector<EntityState> entities;
};

// Exact comparisons, float by float bit pattern: a recorded tick must be what the world held, not nearly.
bool operator==(const StateValue& a, const StateValue& b);
bool operator==(const EntityState& a, const EntityState& b);
bool operator==(const WorldState& a, const WorldState& b);

// Reads one entity into `out`, reusing the storage it already has.
void TakeEntityState(const cSquadEntity& entity, EntityState& out);
// The inverse: writes `state` back into `entity`, so that TakeEntityState reads it again. The role and
// whether there is a machine are the entity's own and stay; state values go to the states of the same name
// in the same place, since the machine may have been reloaded after `state` was taken.
void ApplyEntityState(const EntityState& state, cSquadEntity& entity);
// The whole squad of `world` after `tick` ticks.
WorldState TakeWorldState(const cWorld& world, std::uint64_t tick);

// A 64-bit digest of a world state that two runs agree on exactly when their states are equal (as far as a
// 64-bit hash can tell): it reads the values, never an address, and uses no per-process hash seed.
std::uint64_t DigestWorldState(const WorldState& state);

// Where two states first differ, in words ("entity 2 (Squad Member) position"); empty when equal.
std::string FirstDifference(const WorldState& a, const WorldState& b);
