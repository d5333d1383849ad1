#pragma once

#include <vector>

class cEntity;
class cRenderDevice;
class cWorld;

// Owns its entities and updates them in address order.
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

    std::vector<cEntity*> m_entities;  // owned, ascending by address
    cWorld* m_world = nullptr;         // not owned
};
