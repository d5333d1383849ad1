#include "sim/world.h"

#include <algorithm>
#include <functional>
#include <set>

#include "sim/allocation_order.h"
#include "sim/entity.h"
#include "sim/group.h"

cWorld::cWorld() = default;

cWorld::~cWorld() {
    // Last group first. An entity that two groups of this world hold is deleted by the group that
    // is destroyed first and taken out of the others, so nothing is deleted twice.
    std::set<cEntity*, std::less<cEntity*>> deleted;
    while (!m_groups.empty()) {
        cGroup* last = m_groups.back();
        m_groups.pop_back();
        while (!m_groups.empty() && m_groups.back() == last) {
            m_groups.pop_back();
        }
        auto& entities = last->m_entities;
        entities.erase(std::remove_if(entities.begin(), entities.end(),
                                      [&](cEntity* e) { return deleted.count(e) != 0; }),
                       entities.end());
        deleted.insert(entities.begin(), entities.end());
        delete last;
    }
}

void cWorld::Update(float dt) {
    m_neighbourIndex.Build(*this);
    struct Deactivate {
        cNeighbourIndex& index;
        ~Deactivate() { index.Deactivate(); }
    } deactivate{m_neighbourIndex};

    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        m_groups[i]->Update(dt);
    }
}

void cWorld::Render(cRenderDevice& device) {
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        m_groups[i]->Render(device);
    }
}

void cWorld::AddGroup(cGroup* group) {
    InsertByAllocation(m_groups, group);
    m_neighbourIndex.Deactivate();
    AdvanceGeneration();
}
