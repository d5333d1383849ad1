#pragma once

#include <cstdint>
#include <vector>

#include "sim/neighbour_index.h"

class cGroup;
class cRenderDevice;

// A count that moves whenever the make-up of any world may have changed: a world made or destroyed, a group
// joining a world, an entity joining a group, a leader given a member. What is worked out from a world's
// make-up (its squad, in the order a reader thinks of it) can be kept while the count stays where it was.
// One count for the whole process, so that a world made where an old one stood never shows the old one's
// count. The groups' and leaders' lists change only through the calls named here.
std::uint64_t WorldMakeupStamp();
void MarkWorldMakeupChanged();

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

    std::vector<cGroup*> m_groups;  // owned, ascending by allocation number
    // Builds every entity's neighbour lists each tick, whether a behavior reads them or not (for
    // tools and comparisons that look at the lists from outside).
    bool m_buildEveryNeighbourList = false;

private:
    cNeighbourIndex m_neighbourIndex;
};
