#pragma once

#include <cstdint>
#include <vector>

#include "sim/allocation_order.h"

class cEntity;
class cRenderDevice;
class cWorld;

// Owns its entities and updates them in the order they were made.
class cGroup {
public:
    explicit cGroup(cWorld* world);
    cGroup(const cGroup&) = delete;
    cGroup& operator=(const cGroup&) = delete;
    virtual ~cGroup();

    virtual void Update(float dt);
    virtual void Render(cRenderDevice& device);

    // Takes ownership and makes this group the entity's group.
    void AddEntity(cEntity* entity);

    std::vector<cEntity*> m_entities;  // owned, ascending by allocation number
    cWorld* m_world = nullptr;         // not owned
    // Decides the group's place among the world's groups.
    cAllocationNumber m_allocationNumber;

    std::uint64_t GetAllocationNumber() const { return m_allocationNumber.Get(); }
};
