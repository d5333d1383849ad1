#pragma once

#include <vector>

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

    std::vector<cGroup*> m_groups;  // owned, ascending by allocation number
    // Builds every entity's neighbour lists each tick, whether a behavior reads them or not (for
    // tools and comparisons that look at the lists from outside).
    bool m_buildEveryNeighbourList = false;

private:
    cNeighbourIndex m_neighbourIndex;
};
