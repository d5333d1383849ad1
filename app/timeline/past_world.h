#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "record/world_state.h"

class cPointOfInterest;
class cSquadEntity;
class cSquadStateMachine;
class cState;
class cWorld;

// Shows a recorded tick in the live world's own objects, so that every pane (network, tree, diagram,
// inspector) draws it without knowing about recordings, and puts the live world back exactly afterwards.
// While a past tick is shown the world must not tick.
class CPastWorld {
public:
    // The machine an entity ran at a tick when it is not the one it has now (a reload came after), or null.
    using MachineAt = std::function<cSquadStateMachine*(const cSquadEntity*, std::uint64_t tick)>;

    // Writes `state` into the world's squad, keeping what the live world held the first time. True when an
    // entity shows another machine than it did before this call (the tree must be built again).
    bool Show(cWorld& world, const WorldState& state, const MachineAt& machineAt = {});
    // Puts back what the world held before the first Show; nothing when no past tick is shown. True when an
    // entity showed another machine.
    bool Restore(cWorld& world);
    // Forgets the live world without putting it back: it has been replaced.
    void Forget();
    bool IsShowingPast() const { return m_saved; }

private:
    bool m_saved = false;
    WorldState m_live;
    std::vector<std::shared_ptr<cState>> m_liveStates;  // each machine's current state object
    std::vector<cSquadStateMachine*> m_liveMachines;
    std::vector<cPointOfInterest*> m_liveGoalPoints;  // each leader's, in squad order (null for members)
};
