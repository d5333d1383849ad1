/*
 * Checks that the squad machine loads and steps like the plain one while tying its states to an
 * entity it does not own. The entity goes in through the machine's constructor, each loaded state
 * hands back the same pointer, and it must outlive the machine. The last test uses a squad state
 * alone, without a machine around it.
 */
#include "fsm/squad_state.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

// The machines only ever hold a pointer to their entity; this stand-in is all the tests need of one.
class cSquadEntity {
public:
    int ticks = 0;
};

using fsm_test::LoadText;

namespace {

// Start gives A its initial value 1, so the test 1 >= 1 passes in the first step. B enters with 0
// and adds 1 in the second.
TEST(SquadStateMachine, EveryLoadedStateIsASquadStateBoundToTheMachinesEntity) {
    cSquadEntity entity;
    cSquadStateMachine machine(&entity);
    EXPECT_EQ(machine.GetEntity(), &entity);
    ASSERT_TRUE(LoadText(machine,
                         "<states> A B C </states> <state> A 1 <trans> >= B 1 </state> "
                         "<state> B 0 <iterate_action> Add 1 </state> <state> C 0 </state>"));
    ASSERT_EQ(machine.GetStates().size(), 3u);
    for (const auto& state : machine.GetStates()) {
        const auto* squad = dynamic_cast<const cSquadState*>(state.get());
        ASSERT_NE(squad, nullptr) << state->GetName();
        EXPECT_EQ(squad->GetEntity(), &entity);
        EXPECT_EQ(squad->GetValue(), 0.0f);
    }
    // Loading and stepping are those of the plain machine.
    machine.Start();
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState()->GetName(), "B");
    machine.Update();
    EXPECT_EQ(machine.GetCurrentState()->GetValue(), 1.0f);
}

// The unknown tag makes the load fail after both states exist. The weak pointer shows that B went
// with the machine, while the entity did not.
TEST(SquadStateMachine, DestroyingAFailedLoadLeavesTheEntityAlone) {
    auto entity = std::make_unique<cSquadEntity>();
    std::weak_ptr<cState> watch;
    {
        auto machine = std::make_unique<cSquadStateMachine>(entity.get());
        EXPECT_FALSE(LoadText(*machine, "<states> A B </states> <state> A 0 </state> <state> B 0 <junk>"));
        watch = machine->GetStates()[1];
    }
    EXPECT_TRUE(watch.expired());
    entity->ticks = 3;  // still ours and usable (ASan would catch a stray delete)
    EXPECT_EQ(entity->ticks, 3);
}

// Reading and writing go through a cState reference. The third ReadAction finds the input used up
// and returns false, so two actions are written back, in reading order.
TEST(SquadState, ConstructionCopyAndForwardedReadWrite) {
    cSquadEntity entity;
    auto state = std::make_shared<cSquadState>(&entity, "Walk");
    EXPECT_EQ(state->GetName(), "Walk");
    EXPECT_EQ(state->GetValue(), 0.0f);
    EXPECT_EQ(state->GetInitialValue(), 0.0f);
    EXPECT_TRUE(state->CustomHook(nullptr));

    std::istringstream in("Multiply 3 Add -1");
    cState& base = *state;
    ActionList actions;
    ASSERT_TRUE(base.ReadAction(in, actions, state));
    ASSERT_TRUE(base.ReadAction(in, actions, state));
    EXPECT_FALSE(base.ReadAction(in, actions, state));
    std::ostringstream out;
    EXPECT_TRUE(base.WriteActions(out, actions, "enter"));
    EXPECT_EQ(out.str(), "<enter_action>\nMultiply\n3\n<enter_action>\nAdd\n-1\n");

    const cSquadState copy(*state);
    EXPECT_EQ(copy.GetEntity(), &entity);
    EXPECT_EQ(copy.GetName(), "Walk");
    std::istringstream tag("whatever");
    cStateMachine machine;
    EXPECT_FALSE(base.ReadTag("<custom>", tag, machine));
}

}  // namespace
