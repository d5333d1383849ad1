#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "record/world_state.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "tests/record/record_scene.h"

namespace {

// Writes every entity of `state` into the squad of `scene`, in the squad's order.
void ApplyToScene(const WorldState& state, RecordScene& scene) {
    const std::vector<cSquadEntity*> squad = SquadOf(scene.World());
    ASSERT_EQ(squad.size(), state.entities.size());
    for (std::size_t i = 0; i < squad.size(); ++i) {
        ApplyEntityState(state.entities[i], *squad[i]);
    }
}

TEST(EntityState, TakenFromOneWorldAppliedToAFreshOneIsTakenBackEqual) {
    RecordScene recorded(4711);
    recorded.Run(250);
    const WorldState taken = TakeWorldState(recorded.World(), 250);

    // Another seed: another start, route and goal, and the machines still where they started.
    RecordScene fresh(12);
    ASSERT_FALSE(TakeWorldState(fresh.World(), 250) == taken);
    ApplyToScene(taken, fresh);
    const WorldState again = TakeWorldState(fresh.World(), 250);
    EXPECT_EQ(again, taken) << FirstDifference(again, taken);
}

TEST(EntityState, EveryFieldTheWorldKeepsIsWrittenBack) {
    using Change = void (*)(EntityState&);
    const std::vector<std::pair<const char*, Change>> changes{
        {"position", [](EntityState& e) { e.position.z += 1.0f; }},
        {"velocity", [](EntityState& e) { e.velocity.x = -e.velocity.x + 1.0f; }},
        {"orientation", [](EntityState& e) { e.orientation.w += 0.5f; }},
        {"steering", [](EntityState& e) { e.steering.y += 1.0f; }},
        {"goal", [](EntityState& e) { e.goal.x += 1.0f; }},
        {"target time", [](EntityState& e) { e.targetTime += 1.0f; }},
        {"colour", [](EntityState& e) { e.colour ^= 1u; }},
        {"waypoint", [](EntityState& e) { e.waypoint.m_data4[7] ^= 1u; }},
        {"path", [](EntityState& e) { e.path.push_back(UniqueId{}); }},
        {"state", [](EntityState& e) { e.state = e.state == e.states.front().name ? e.states.back().name
                                                                                  : e.states.front().name; }},
        {"no state", [](EntityState& e) { e.state.clear(); }},
        {"state value", [](EntityState& e) { e.states.back().value += 1.0f; }},
        {"initial value", [](EntityState& e) { e.states.front().initialValue += 1.0f; }},
    };
    for (const auto& [name, change] : changes) {
        RecordScene scene(4711);
        scene.Run(40);
        WorldState changed = TakeWorldState(scene.World(), 40);
        for (EntityState& entity : changed.entities) {
            change(entity);
        }
        ASSERT_FALSE(changed == TakeWorldState(scene.World(), 40)) << name;
        ApplyToScene(changed, scene);
        const WorldState again = TakeWorldState(scene.World(), 40);
        EXPECT_EQ(again, changed) << name << ": " << FirstDifference(again, changed);
    }
}

TEST(EntityState, ValuesOfAStateRenamedSinceGoNowhere) {
    // A reload between taking and applying: a value only goes to the state of its name in its place.
    RecordScene scene(4711);
    scene.Run(40);
    const WorldState before = TakeWorldState(scene.World(), 40);
    WorldState renamed = before;
    StateValue& first = renamed.entities[1].states.front();
    first.name += " (old)";
    first.value += 1.0f;
    ApplyToScene(renamed, scene);
    const WorldState again = TakeWorldState(scene.World(), 40);
    EXPECT_EQ(again.entities[1].states, before.entities[1].states);
}

}  // namespace
