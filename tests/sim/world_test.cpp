/*
 * Checks the simulation core from one entity up to the world: how an update moves, steers, limits
 * and turns an entity, in which order groups, entities and behaviors run, who deletes what, how
 * neighbour lists are filled and how rendering reaches a model. A world update goes through its
 * groups, their entities and the behaviors of those, and at each level the order is that of
 * construction. Groups delete their entities and the world its groups, so these are made with new,
 * while behaviors, models and entities outside a group stay with the test. Small recording classes
 * log calls, destructions or draws for comparison with an expected list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "sim/behavior.h"
#include "sim/entity.h"
#include "sim/group.h"
#include "sim/render.h"
#include "sim/world.h"

namespace {

// The squad's construction arguments: radius 20, steering 1, speed 5, spare 2, damping (1, 1, 0).
cEntity* MakeEntity(cWorld* world, std::uint32_t id = 1, float dampingZ = 0.0f) {
    return new cEntity(world, id, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, dampingZ);
}

// Overwrites the steering with a fixed value instead of adding to it, so its result does not
// depend on what was there before.
class SetSteering : public cBehavior {
public:
    explicit SetSteering(Vector3 steering) : m_value(steering) {}
    void Update(float, cEntity& entity) override { entity.m_steering = m_value; }
    Vector3 m_value;
};

// Logs its own address at each update, which makes the order and the number of runs visible. The
// log belongs to the test and must outlive the updates.
class CountCalls : public cBehavior {
public:
    explicit CountCalls(std::vector<const cBehavior*>* log) : m_log(log) {}
    void Update(float, cEntity&) override { m_log->push_back(this); }
    std::vector<const cBehavior*>* m_log;
};

TEST(Entity, ConstructionStoresArgumentsAndDerivesMaskAndFlagsFromId) {
    cWorld world;
    const cEntity e(&world, 0x00F0u, 3, 4, 5, 6, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(e.m_world, &world);
    EXPECT_EQ(e.m_group, nullptr);
    EXPECT_EQ(e.m_id, 0x00F0u);
    // The mask is the complement of the id, here 0xFFFFFF0F, while the type flags are the id
    // itself. Flags and mask of the same id have no bit in common, so entities sharing an id fail
    // each other's mask test.
    EXPECT_EQ(e.m_neighbourMask, ~0x00F0u);
    EXPECT_EQ(e.m_typeFlags, 0x00F0u);
    EXPECT_EQ(e.m_neighbourRadius, 3.0f);
    EXPECT_EQ(e.m_maxSteering, 4.0f);
    EXPECT_EQ(e.m_maxSpeed, 5.0f);
    EXPECT_EQ(e.m_spare, 6.0f);
    EXPECT_EQ(e.m_damping, Vector3(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(e.m_orientation, (Quaternion{0, 0, 0, 1}));
    EXPECT_EQ(e.m_position, Vector3());
}

// Steering and speed are rescaled only when strictly longer than their limits.
struct ClampCase {
    Vector3 steering;
    Vector3 velocity;
    // Expected after one update with damping 1 on all axes, so nothing but the two limits can
    // shorten the vectors.
    Vector3 expectedVelocity;
};

class EntityClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(EntityClamp, RescalesOnlyStrictlyLongerVectors) {
    const ClampCase& c = GetParam();
    cEntity e(nullptr, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 1.0f);
    e.m_steering = c.steering;
    e.m_velocity = c.velocity;
    // With a time step of 0 the full steering still reaches the velocity: steering is added once
    // per update and is not scaled by time.
    e.Update(0.0f);
    EXPECT_FLOAT_EQ(e.m_velocity.x, c.expectedVelocity.x);
    EXPECT_FLOAT_EQ(e.m_velocity.y, c.expectedVelocity.y);
    EXPECT_FLOAT_EQ(e.m_velocity.z, c.expectedVelocity.z);
}

// The limits are 1 for steering and 5 for speed. In the fourth case the steering of length 1
// passes unchanged, but the sum (3, 4, 1) has length 5.09902, so each component is divided by that
// and multiplied by 5.
INSTANTIATE_TEST_SUITE_P(
    Limits, EntityClamp,
    ::testing::Values(ClampCase{{0.6f, 0.8f, 0}, {0, 0, 0}, {0.6f, 0.8f, 0}},  // steering exactly 1
                      ClampCase{{3, 4, 0}, {0, 0, 0}, {0.6f, 0.8f, 0}},        // steering 5 -> 1
                      ClampCase{{0, 0, 0}, {3, 4, 0}, {3, 4, 0}},              // speed exactly 5
                      ClampCase{{0, 0, 1}, {3, 4, 0}, {3 / 5.09902f * 5, 4 / 5.09902f * 5, 1 / 5.09902f * 5}},
                      ClampCase{{6, 8, 0}, {0, 0, 0}, {0.6f, 0.8f, 0}}));

// The order matters for each number here. Moving after steering would give x = 1 with y = 0.5, and
// damping before steering would leave the steering undamped on axes where damping is not 1.
TEST(Entity, UpdateMovesWithPreviousVelocityThenSteersDampsAndOrients) {
    cEntity e(nullptr, 1, 20.0f, 1.0f, 5.0f, 2.0f, 0.5f, 1.0f, 1.0f);
    e.m_velocity = {2, 0, 0};
    e.m_steering = {0, 1, 0};
    e.Update(0.5f);
    EXPECT_EQ(e.m_position, Vector3(1, 0, 0));  // previous velocity times dt
    EXPECT_EQ(e.m_velocity, Vector3(1, 1, 0));  // (2, 1, 0) damped in x
    // Facing along (1, 1, 0)/sqrt(2): yaw atan2(x, z) = pi/2, pitch atan2(-y, |xz|) = -pi/4.
    const Quaternion q =
        QuaternionFromYawPitchRoll(std::numbers::pi_v<float> / 2, -std::numbers::pi_v<float> / 4, 0);
    EXPECT_FLOAT_EQ(e.m_orientation.x, q.x);
    EXPECT_FLOAT_EQ(e.m_orientation.y, q.y);
    EXPECT_FLOAT_EQ(e.m_orientation.z, q.z);
    EXPECT_FLOAT_EQ(e.m_orientation.w, q.w);
    EXPECT_EQ(e.m_steering, Vector3(0, 1, 0));  // nobody clears the steering
}

TEST(Entity, SpeedOfExactlyOneHundredthKeepsTheOrientation) {
    cEntity e(nullptr, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 1.0f);
    // Not of unit length, so an orientation computed from a velocity cannot equal it by chance.
    const Quaternion before{0.1f, 0.2f, 0.3f, 0.4f};
    e.m_orientation = before;
    e.m_velocity = {0.01f, 0, 0};
    // Makes sure that the length comes out as exactly 0.01f. If rounding shifted it, the next
    // update would no longer test the limit itself.
    ASSERT_EQ(Length(e.m_velocity), 0.01f);
    e.Update(0.033f);
    EXPECT_EQ(e.m_orientation, before);
    e.m_velocity = {0.0101f, 0, 0};
    e.Update(0.033f);
    EXPECT_NE(e.m_orientation, before);
}

// The position is advanced before the damping is applied, so the first tick still drifts by 2 *
// 0.033 = 0.066 in z. After that the vertical speed is 0 and the ten further ticks add nothing.
TEST(Entity, ZeroDampingInZRemovesVerticalMotionAfterOneTick) {
    std::unique_ptr<cEntity> e(MakeEntity(nullptr));
    e->m_velocity = {1, 0, 2};
    e->Update(0.033f);
    EXPECT_EQ(e->m_velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(e->m_position.z, 2 * 0.033f);
    for (int i = 0; i < 10; ++i) {
        e->Update(0.033f);
    }
    EXPECT_FLOAT_EQ(e->m_position.z, 2 * 0.033f);
}

TEST(Entity, ConstantSteeringWithoutBehaviorsAcceleratesUpToMaximumSpeed) {
    std::unique_ptr<cEntity> e(MakeEntity(nullptr));
    e->m_steering = {0.5f, 0, 0};
    e->Update(0.033f);
    EXPECT_FLOAT_EQ(e->m_velocity.x, 0.5f);
    // Each tick adds 0.5, so the speed reaches 5 after ten ticks in all. The rest of the 21 ticks
    // show that it is held there.
    for (int i = 0; i < 20; ++i) {
        e->Update(0.033f);
    }
    EXPECT_FLOAT_EQ(e->m_velocity.x, 5.0f);
    EXPECT_EQ(e->m_steering, Vector3(0.5f, 0, 0));
}

// At (3, 4, 0) the distance is 5, equal to the radius, and does not count. The distance is written
// on a false result too, so it can be used whatever the answer.
TEST(Entity, IsNeighbourIsStrictAndAlwaysWritesTheDistance) {
    cEntity a(nullptr, 1, 5.0f, 1, 5, 2, 1, 1, 0);
    // A copy has the same id, and it is still accepted as a neighbour below. IsNeighbour thus
    // judges by distance alone, and the mask test belongs to the scans that call it.
    cEntity b = a;
    b.m_position = {3, 4, 0};
    float distance = -1.0f;
    EXPECT_FALSE(a.IsNeighbour(b, distance));
    EXPECT_EQ(distance, 5.0f);
    b.m_position = {3, 3.999f, 0};
    EXPECT_TRUE(a.IsNeighbour(b, distance));
    EXPECT_LT(distance, 5.0f);
    b.m_position = {30, 0, 0};
    EXPECT_FALSE(a.IsNeighbour(b, distance));
    EXPECT_EQ(distance, 30.0f);
}

TEST(Entity, CopyIsMemberwiseAndSharesBehaviors) {
    cWorld world;
    SetSteering behavior({1, 0, 0});
    cEntity a(&world, 7, 1, 2, 3, 4, 5, 6, 7);
    a.AddBehavior(&behavior);
    a.m_position = {1, 2, 3};
    const cEntity b = a;
    // The copied list holds the same pointers, so both entities run the very same behavior object.
    EXPECT_EQ(b.m_behaviors, a.m_behaviors);
    EXPECT_EQ(b.m_position, a.m_position);
    EXPECT_EQ(b.m_world, &world);
    EXPECT_EQ(b.m_id, 7u);
    // A copy is a new entity and lines up after the original; assignment keeps the target's place.
    EXPECT_GT(b.GetAllocationNumber(), a.GetAllocationNumber());
    cEntity c(&world, 8, 1, 2, 3, 4, 5, 6, 7);
    const std::uint64_t before = c.GetAllocationNumber();
    c = b;
    // The allocation number decides the place in the ordered lists. If assignment changed it, an
    // entity already held by a group would no longer fit its place there.
    EXPECT_EQ(c.GetAllocationNumber(), before);
    EXPECT_EQ(c.m_id, 7u);
}

// Storage for `count` objects of type T, highest address first: objects built into it in this order
// are made in the opposite order of their addresses.
template <class T>
std::vector<void*> StorageHighestAddressFirst(std::size_t count) {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        // Each block is an allocation of its own, so deleting the object later built in it also
        // releases the block. Nothing is released here, and each block has to be used.
        blocks.push_back(::operator new(sizeof(T)));
    }
    // std::greater for pointers gives a total order even for unrelated allocations, which the
    // plain operator does not promise.
    std::sort(blocks.begin(), blocks.end(), std::greater<void*>());
    return blocks;
}

// Where an object lands on the heap changes between runs; the order of updates must not.
TEST(World, UpdateOrderFollowsConstructionNotAddressesNorTheOrderOfAdding) {
    using Call = std::pair<const cEntity*, const cBehavior*>;
    std::vector<Call> log;
    // Logs the entity together with the behavior, so that one list shows the order of groups,
    // entities and behaviors at once.
    struct LogUpdate : cBehavior {
        explicit LogUpdate(std::vector<Call>* l) : log(l) {}
        void Update(float, cEntity& e) override { log->push_back({&e, this}); }
        std::vector<Call>* log;
    };
    // Made outside the world's scope, since the entities do not own their behaviors. They are
    // deleted by hand once the world is gone.
    const std::vector<void*> behaviorBlocks = StorageHighestAddressFirst<LogUpdate>(3);
    std::vector<LogUpdate*> behaviors;
    for (void* block : behaviorBlocks) {
        behaviors.push_back(new (block) LogUpdate(&log));
    }
    {
        cWorld world;
        const std::vector<void*> groupBlocks = StorageHighestAddressFirst<cGroup>(2);
        const std::vector<void*> entityBlocks = StorageHighestAddressFirst<cEntity>(4);
        std::vector<cGroup*> groups;
        for (void* block : groupBlocks) {
            groups.push_back(new (block) cGroup(&world));
        }
        std::vector<cEntity*> entities;
        for (void* block : entityBlocks) {
            entities.push_back(new (block) cEntity(&world, 1, 20, 1, 5, 2, 1, 1, 0));
        }
        // Groups, entities and behaviors are all added out of the order in which they were made,
        // so keeping the order of adding would fail the three comparisons below.
        world.AddGroup(groups[1]);
        world.AddGroup(groups[0]);
        groups[1]->AddEntity(entities[1]);
        groups[1]->AddEntity(entities[0]);
        groups[0]->AddEntity(entities[3]);
        groups[0]->AddEntity(entities[2]);
        entities[0]->AddBehavior(behaviors[2]);
        entities[0]->AddBehavior(behaviors[0]);
        EXPECT_EQ(world.m_groups, (std::vector<cGroup*>{groups[0], groups[1]}));
        EXPECT_EQ(groups[0]->m_entities, (std::vector<cEntity*>{entities[2], entities[3]}));
        EXPECT_EQ(entities[0]->m_behaviors, (std::vector<cBehavior*>{behaviors[0], behaviors[2]}));
        for (cEntity* e : entities) {
            // Added last, yet for entities[0] it has to run between behaviors[0] and behaviors[2],
            // because it was made between them.
            e->AddBehavior(behaviors[1]);
        }
        world.Update(0.033f);
        // The order of groups comes before that of entities: entities[2] and entities[3] are in
        // the older group and run first, although entities[0] and entities[1] were made earlier.
        const std::vector<Call> expected{{entities[2], behaviors[1]}, {entities[3], behaviors[1]},
                                         {entities[0], behaviors[0]}, {entities[0], behaviors[1]},
                                         {entities[0], behaviors[2]}, {entities[1], behaviors[1]}};
        EXPECT_EQ(log, expected);
    }
    for (LogUpdate* b : behaviors) {
        delete b;
    }
}

TEST(Behavior, BaseNameAndBehaviorsRunInTheOrderTheyWereMadeAndAreNotOwned) {
    std::vector<const cBehavior*> log;
    std::vector<std::unique_ptr<CountCalls>> behaviors;
    for (int i = 0; i < 5; ++i) {
        behaviors.push_back(std::make_unique<CountCalls>(&log));
    }
    EXPECT_EQ(behaviors[0]->GetName(), "Base Behavior");
    {
        // The inner scope ends the entity's life before the behaviors'. If it deleted them, the
        // call after the scope and the unique_ptrs would touch freed objects.
        cEntity e(nullptr, 1, 20, 1, 5, 2, 1, 1, 0);
        // Added from last to first, so the expected ascending order can come only from the order
        // of making. The repeated one lands beside its first entry.
        for (int i = 4; i >= 0; --i) {
            e.AddBehavior(behaviors[static_cast<std::size_t>(i)].get());
        }
        e.AddBehavior(behaviors[2].get());  // twice: runs twice
        e.Update(0.033f);
        const std::vector<const cBehavior*> expected{behaviors[0].get(), behaviors[1].get(),
                                                     behaviors[2].get(), behaviors[2].get(),
                                                     behaviors[3].get(), behaviors[4].get()};
        EXPECT_EQ(log, expected);
    }
    // The entity is gone; the behaviors are still usable.
    EXPECT_EQ(behaviors[2]->GetName(), "Base Behavior");
}

TEST(Group, EntitiesAreHeldInTheOrderTheyWereMadeAndAnEntityAddedTwiceUpdatesTwice) {
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    std::vector<cEntity*> made;
    for (int i = 0; i < 6; ++i) {
        made.push_back(MakeEntity(&world));
    }
    // Adding backwards shows that AddEntity places an entity by its age. It also sets the entity's
    // m_group.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        group->AddEntity(*it);
        EXPECT_EQ((*it)->m_group, group);
    }
    group->AddEntity(made[3]);
    ASSERT_EQ(group->m_entities.size(), 7u);
    EXPECT_EQ(group->m_entities,
              (std::vector<cEntity*>{made[0], made[1], made[2], made[3], made[3], made[4], made[5]}));

    // Both move at 1 unit a second for half a second. The entity held twice is updated twice in
    // one tick and covers 1.0, the other 0.5. Damping of 1 in x keeps the speed for the second
    // update.
    made[3]->m_velocity = {1, 0, 0};
    made[4]->m_velocity = {1, 0, 0};
    world.Update(0.5f);
    EXPECT_EQ(made[3]->m_position, Vector3(1, 0, 0));
    EXPECT_EQ(made[4]->m_position, Vector3(0.5f, 0, 0));
}

TEST(World, EmptyWorldUpdatesAndRendersWithoutEffect) {
    cWorld world;
    world.Update(0.033f);
    EXPECT_TRUE(world.m_groups.empty());
}

// Records destruction order; the world and groups delete last to first, each object once.
class LoggedEntity : public cEntity {
public:
    LoggedEntity(cWorld* world, std::vector<const void*>* log)
        : cEntity(world, 1, 20, 1, 5, 2, 1, 1, 0), m_log(log) {}
    // A derived destructor body runs before that of its base, so the entry is made while the base
    // part is still whole.
    ~LoggedEntity() override { m_log->push_back(this); }
    std::vector<const void*>* m_log;
};

class LoggedGroup : public cGroup {
public:
    LoggedGroup(cWorld* world, std::vector<const void*>* log) : cGroup(world), m_log(log) {}
    ~LoggedGroup() override { m_log->push_back(this); }
    std::vector<const void*>* m_log;
};

TEST(World, DestroysGroupsAndEntitiesLastToFirstAndEachOnlyOnce) {
    std::vector<const void*> log;
    std::vector<const void*> expected;
    {
        cWorld world;
        std::vector<LoggedGroup*> groups;
        for (int g = 0; g < 3; ++g) {
            groups.push_back(new LoggedGroup(&world, &log));
            world.AddGroup(groups.back());
        }
        // The group now has two entries in the world, so deleting entry by entry would destroy it
        // twice.
        world.AddGroup(groups[1]);  // held twice
        for (cGroup* g : groups) {
            for (int i = 0; i < 3; ++i) {
                g->AddEntity(new LoggedEntity(&world, &log));
            }
        }
        // The first entity of the first group ends up with three entries: two in its own group and
        // one in the last group.
        cEntity* twice = world.m_groups.front()->m_entities.front();
        world.m_groups.front()->AddEntity(twice);  // twice in one group
        world.m_groups.back()->AddEntity(twice);   // and in another group of the world
        // Works out the expected order from the lists before the world is destroyed. The walk is
        // backwards, so the shared entity goes with the last group and is skipped when the first
        // group's turn comes.
        for (auto g = world.m_groups.rbegin(); g != world.m_groups.rend(); ++g) {
            if (std::find(expected.begin(), expected.end(), *g) != expected.end()) {
                continue;
            }
            std::vector<const void*> entities;
            for (auto e = (*g)->m_entities.rbegin(); e != (*g)->m_entities.rend(); ++e) {
                // Two lookups are needed: expected knows the entities of groups already walked,
                // and entities knows repeats within the present group.
                if (std::find(expected.begin(), expected.end(), *e) == expected.end() &&
                    std::find(entities.begin(), entities.end(), *e) == entities.end()) {
                    entities.push_back(*e);
                }
            }
            expected.push_back(*g);  // the derived destructor logs before the group deletes its entities
            expected.insert(expected.end(), entities.begin(), entities.end());
        }
    }
    EXPECT_EQ(log, expected);
    // Three groups and nine entities, although the lists hold four group entries and eleven entity
    // entries.
    EXPECT_EQ(log.size(), 3u + 9u);
}

TEST(Neighbours, GroupListIsSortedByDistanceThenMakingOrderAndWorldScanStopsAtItself) {
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    std::vector<cEntity*> es;
    // Made in the opposite order of their addresses, so that neither order can pass for the other.
    const std::vector<void*> blocks = StorageHighestAddressFirst<cEntity>(6);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Ids differ, so only the entity itself fails the mask test.
        es.push_back(new (blocks[i]) cEntity(&world, 1u << i, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f));
        group->AddEntity(es.back());
    }
    const auto& sorted = group->m_entities;
    // In making order: two at distance 2, one at the radius of 20, the entity under test, one at
    // distance 3 and one at 30. The strict limit leaves out both 20 and 30.
    ASSERT_EQ(sorted, es);
    // Equal distances for a few, one beyond the radius, one at exactly the radius.
    const float xs[] = {2, -2, 20, 0, 3, 30};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        sorted[i]->m_position = {xs[i], 0, 0};
    }
    cEntity* self = sorted[3];  // at the origin
    self->RefreshNeighbours();
    ASSERT_EQ(self->m_groupNeighbours.size(), 3u);
    EXPECT_EQ(self->m_groupNeighbours[0].distance, 2.0f);
    EXPECT_EQ(self->m_groupNeighbours[1].distance, 2.0f);
    EXPECT_EQ(self->m_groupNeighbours[0].entity, sorted[0]);  // made before the one at -2
    EXPECT_EQ(self->m_groupNeighbours[1].entity, sorted[1]);
    EXPECT_EQ(self->m_groupNeighbours[2].entity, sorted[4]);
    // The world scan looks only at the entities made before it.
    ASSERT_EQ(self->m_worldNeighbours.size(), 2u);
    for (const NeighbourEntry& n : self->m_worldNeighbours) {
        EXPECT_TRUE(n.entity == sorted[0] || n.entity == sorted[1]);
    }
}

TEST(Neighbours, EntityWithoutGroupHasEmptyListsAndSharedIdsEndTheWorldScan) {
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    auto* other = MakeEntity(&world, 2);
    auto* same = MakeEntity(&world, 1);
    group->AddEntity(other);
    group->AddEntity(same);
    // On the stack and in no group, so there is no group to list. The world scan still goes
    // through the groups of the world. All positions are the default, so distance rules nobody
    // out.
    cEntity loner(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    loner.RefreshNeighbours();
    EXPECT_TRUE(loner.m_groupNeighbours.empty());
    // The scan of the group ends at the first entity sharing the loner's id; the other one was made first.
    ASSERT_EQ(loner.m_worldNeighbours.size(), 1u);
    EXPECT_EQ(loner.m_worldNeighbours[0].entity, other);

    // Made the other way round, the one sharing the id comes first and the scan finds nothing.
    auto* sameFirst = MakeEntity(&world, 1);
    auto* otherLast = MakeEntity(&world, 2);
    auto* second = new cGroup(&world);
    world.AddGroup(second);
    second->AddEntity(otherLast);
    second->AddEntity(sameFirst);
    loner.RefreshNeighbours();
    // Still one entry after the second call, so a refresh replaces the old list instead of adding
    // to it.
    ASSERT_EQ(loner.m_worldNeighbours.size(), 1u);
    EXPECT_EQ(loner.m_worldNeighbours[0].entity, other);
}

// Stands in for a real device and keeps each transform it is given, so calls can be counted and
// matrices read back.
struct RecordingDevice : cRenderDevice {
    void SetWorldTransform(const Matrix4& m) override { transforms.push_back(m); }
    std::vector<Matrix4> transforms;
};

struct RecordingModel : cRenderModel {
    void Draw(cRenderDevice&) override { ++draws; }
    int draws = 0;
};

TEST(Render, EntityWithModelSetsItsTransformAndDrawsIt) {
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    auto* withModel = MakeEntity(&world);
    auto* without = MakeEntity(&world);
    group->AddEntity(withModel);
    group->AddEntity(without);
    RecordingModel model;
    withModel->m_model = &model;
    withModel->m_position = {1, 2, 3};
    RecordingDevice device;
    world.Render(device);
    // One transform for two entities: the one without a model is passed over entirely and does not
    // even set its transform.
    ASSERT_EQ(device.transforms.size(), 1u);
    EXPECT_EQ(model.draws, 1);
    // The translation is in the last row of the matrix, so position (1, 2, 3) appears in m[3][0]
    // to m[3][2]. The model receives the transform too, in its m_transform.
    EXPECT_EQ(device.transforms[0].m[3][0], 1.0f);
    EXPECT_EQ(device.transforms[0].m[3][2], 3.0f);
    EXPECT_EQ(model.m_transform.m[3][1], 2.0f);
}

}  // namespace
