#include "sim/group.h"

#include "sim/allocation_order.h"
#include "sim/entity.h"
#include "sim/world.h"

cGroup::cGroup(cWorld* world) : m_world(world) {}

cGroup::~cGroup() {
    DeleteLastToFirst(m_entities);
}

void cGroup::Update(float dt) {
    // Entities lie apart on the heap, each a few cache lines that its update reads nearly all of, and each
    // points at more (its machine, whose current state points at more again). Asking for the next ones ahead
    // of their turn, each stage once the one before has arrived, lets the memory work while this one
    // updates. A hint only: lines past a smaller entity's end are simply not used.
    constexpr std::size_t kAhead = 6, kLines = 6, kPointedAhead = 3, kPointedTwiceAhead = 1;
    const std::size_t count = m_entities.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const char* next = reinterpret_cast<const char*>(m_entities[i + kAhead]);
            for (std::size_t line = 0; line < kLines; ++line) {
                __builtin_prefetch(next + 64 * line);
            }
        }
        if (i + kPointedAhead < count) {
            m_entities[i + kPointedAhead]->PrefetchUpdate(0);
        }
        if (i + kPointedTwiceAhead < count) {
            m_entities[i + kPointedTwiceAhead]->PrefetchUpdate(1);
        }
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
    MarkWorldMakeupChanged();
    // The grid of this tick no longer describes the world.
    if (m_world != nullptr) {
        m_world->GetNeighbourIndex().Deactivate();
    }
}
