#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/life_token.h"
#include "sim/neighbour_index.h"

class cGroup;
class cRenderDevice;

// Owns its groups and advances them by one fixed step per Update.
class cWorld {
public:
    cWorld();
    // The world owns its groups through plain pointers; a copy would delete them twice.
    cWorld(const cWorld&) = delete;
    cWorld& operator=(const cWorld&) = delete;
    virtual ~cWorld();

    virtual void Update(float dt);
    virtual void Render(cRenderDevice& device);

    // Takes ownership; the group's own world pointer is left as it is.
    void AddGroup(cGroup* group);

    // The spatial index that answers neighbour and separation queries during Update.
    cNeighbourIndex& GetNeighbourIndex() { return m_neighbourIndex; }
    const cNeighbourIndex& GetNeighbourIndex() const { return m_neighbourIndex; }

    // The world's generation counter: moves whenever its make-up may have changed (a group added, an entity
    // added to one of its groups, a leader of it given a member; the groups' and leaders' lists change only
    // through those calls). What is worked out from the make-up (its squad, in the order a reader thinks of
    // it) can be kept while the generation stays where it was, and while LifeToken() has not expired: a
    // world made later at the same address counts from the start again.
    std::uint64_t Generation() const { return m_generation; }
    void AdvanceGeneration() { ++m_generation; }
    std::weak_ptr<const void> LifeToken() const { return m_life.Watch(); }

    std::vector<cGroup*> m_groups;  // owned, ascending by allocation number
    // Builds every entity's neighbour lists each tick, whether a behavior reads them or not (for
    // tools and comparisons that look at the lists from outside).
    bool m_buildEveryNeighbourList = false;

private:
    cNeighbourIndex m_neighbourIndex;
    std::uint64_t m_generation = 0;
    cLifeToken m_life;
};
