#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/math.h"
#include "sim/allocation_order.h"
#include "sim/life_token.h"

class cBehavior;
class cEntity;
class cGroup;
class cRenderDevice;
class cRenderModel;
class cSquadEntity;
class cWorld;

struct NeighbourEntry {
    float distance = 0.0f;
    cEntity* entity = nullptr;  // not owned
};

// Neighbour lists are ascending by distance, then by the order in which the entities were made.
inline bool NeighbourLess(const NeighbourEntry& a, const NeighbourEntry& b);

// Inserts after every entry that is not greater than the new one.
void InsertNeighbour(std::vector<NeighbourEntry>& list, const NeighbourEntry& entry);

// Distance from one entity to another as every neighbour and separation test measures it:
// the length of (to.position - from.position). Kept in one place so that the plain scans and the
// spatial index agree to the last bit.
inline float EntityDistance(const cEntity& from, const cEntity& to);

// A point mass with a position, velocity, orientation and a steering vector that behaviors write.
// Copyable memberwise: the sequences are copied, the pointers in them are shared. A copy is a new
// entity and draws a new allocation number; it belongs to no group until one adopts it.
class cEntity {
public:
    cEntity(cWorld* world, std::uint32_t id, float neighbourRadius, float maxSteering, float maxSpeed,
            float spare, float dampingX, float dampingY, float dampingZ);
    cEntity(const cEntity&) = default;
    cEntity& operator=(const cEntity&) = default;
    virtual ~cEntity();

    virtual void Update(float dt);
    virtual void Render(cRenderDevice& device);

    void AddBehavior(cBehavior* behavior);

    // The entity as a squad entity, null when it is none: what a dynamic_cast gives, without walking the
    // class hierarchy for every member on every tick.
    virtual cSquadEntity* AsSquad() { return nullptr; }
    virtual const cSquadEntity* AsSquad() const { return nullptr; }

    // distance is always written; true when it is strictly below the neighbour radius.
    bool IsNeighbour(const cEntity& other, float& distance) const;
    void RefreshNeighbours();
    // True while a behavior of the entity, or the world, wants the neighbour lists built every tick.
    bool WantsNeighbourLists() const;

    // The literal scans over the group and the world. RefreshNeighbours uses them whenever the
    // world's spatial index cannot answer; tests compare the index against them.
    void RefreshGroupNeighboursByScan();
    void RefreshWorldNeighboursByScan();

protected:
    // Turns the entity to face along d, the direction of its velocity (a unit vector), at the end of an
    // update that left it moving.
    virtual void Orient(const Vector3& d);

public:
    // What the world's grid reads of every entity at the start of a tick, and what the entity's own update
    // reads first, lie together at the front: the grid then reads one or two cache lines of each entity
    // instead of three.
    cWorld* m_world = nullptr;  // not owned
    // Decides the entity's place among its siblings and between equally near neighbours.
    cAllocationNumber m_allocationNumber;
    Vector3 m_position;
    Vector3 m_velocity;  // units per second
    Vector3 m_steering;  // velocity change for the current tick
    float m_neighbourRadius = 0.0f;
    float m_maxSteering = 0.0f;
    float m_maxSpeed = 0.0f;
    Vector3 m_damping;
    std::vector<cBehavior*> m_behaviors;  // not owned
    Quaternion m_orientation;
    cGroup* m_group = nullptr;
    std::uint32_t m_id = 0;
    std::uint32_t m_neighbourMask = 0;
    std::uint32_t m_typeFlags = 0;
    float m_spare = 0.0f;             // carried and copied; nothing reads it
    cRenderModel* m_model = nullptr;  // not owned
    std::vector<NeighbourEntry> m_groupNeighbours;
    std::vector<NeighbourEntry> m_worldNeighbours;

    // Expires when this entity is destroyed.
    cLifeToken m_life;

    std::uint64_t GetAllocationNumber() const { return m_allocationNumber.Get(); }
    std::weak_ptr<const void> GetLifeToken() const { return m_life.Watch(); }
};

inline bool NeighbourLess(const NeighbourEntry& a, const NeighbourEntry& b) {
    if (a.distance != b.distance) {
        return a.distance < b.distance;
    }
    return AllocationNumberOf(a.entity) < AllocationNumberOf(b.entity);
}

inline float EntityDistance(const cEntity& from, const cEntity& to) {
    return Length(to.m_position - from.m_position);
}
