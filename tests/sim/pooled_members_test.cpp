#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "fsm/action.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/transition.h"
#include "pool/block_pool.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// What a member's tick reads of its own (the entity, its machine, the machine's states, their elements and
// the lists that hold them) comes from the block pool, wherever the pool has large pages to give.
TEST(PooledMembers, TheEntityAndEveryPartOfItsMachineLieInTheBlockPool) {
    cWorld world;
    auto member = std::make_unique<cSquadMemberEntity>(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    const cBlockPool& pool = cBlockPool::Shared();
    if (!pool.Holds(member.get())) {
        GTEST_SKIP() << "the shared pool uses the ordinary heap here (no large pages, or a sanitized build)";
    }
    auto machine = std::make_unique<cSquadStateMachine>(member.get());
    std::istringstream in(
        "<states> Walking Resting </states>\n"
        "<state> Walking 0 <iterate_action> Add 0.033 <trans> >= Resting 4 <exit_action> Multiply 0 </state>\n"
        "<state> Resting 0 <enter_action> Subtract 1 <trans> < Walking 1 </state>\n");
    ASSERT_TRUE(machine->Load(in));
    EXPECT_TRUE(pool.Holds(machine.get()));
    EXPECT_TRUE(pool.Holds(machine->GetStates().data()));
    ASSERT_EQ(machine->GetStates().size(), 2u);
    for (const auto& state : machine->GetStates()) {
        EXPECT_TRUE(pool.Holds(state.get())) << state->GetName();
        for (const ActionList* list : {&state->GetIterateActions(), &state->GetEnterActions(), &state->GetExitActions()}) {
            for (const auto& action : *list) {
                EXPECT_TRUE(pool.Holds(list->data())) << state->GetName();
                EXPECT_TRUE(pool.Holds(action.get())) << state->GetName();
            }
        }
        ASSERT_EQ(state->GetTransitions().size(), 1u);
        EXPECT_TRUE(pool.Holds(state->GetTransitions().data()));
        EXPECT_TRUE(pool.Holds(state->GetTransitions()[0].get()));
    }
}

}  // namespace
