#include "sim/group.h"

#include "sim/allocation_order.h"
#include "sim/entity.h"
#include "sim/world.h"

cGroup::cGroup(cWorld* world) : m_world(world) {}

cGroup::~cGroup() {
    DeleteLastToFirst(m_entities);
}

void cGroup::Update(float dt) {
    for (std::size_t i = 0; i < m_entities.size(); ++i) {
        m_entities[i]->Update(dt);
    }
}

void cGroup::Render(cRenderDevice& device) {
    for (std::size_t i = 0; i < m_entities.size(); ++i) {
        m_entities[i]->Render(device);
    }
}

void cGroup::AddEntity(cEntity* entity) {
    InsertByAllocation(m_entities, entity);
    entity->m_group = this;
    // The grid of this tick no longer describes the world.
    if (m_world != nullptr) {
        m_world->AdvanceGeneration();
        m_world->GetNeighbourIndex().Deactivate();
    }
}
