#pragma once

#include <memory>
#include <vector>

#include "record/world_state.h"

class cState;
class cWorld;

// Shows a recorded tick in the live world's own objects, so that every pane (network, tree, diagram,
// inspector) draws it without knowing about recordings, and puts the live world back exactly afterwards.
// While a past tick is shown the world must not tick.
class CPastWorld {
public:
    // Writes `state` into the world's squad, keeping what the live world held the first time.
    void Show(cWorld& world, const WorldState& state);
    // Puts back what the world held before the first Show; nothing when no past tick is shown.
    void Restore(cWorld& world);
    // Forgets the live world without putting it back: it has been replaced.
    void Forget();
    bool IsShowingPast() const { return m_saved; }

private:
    bool m_saved = false;
    WorldState m_live;
    std::vector<std::shared_ptr<cState>> m_liveStates;  // each machine's current state object
};
