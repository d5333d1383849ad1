/*
 * Checks that the world's neighbour index gives the same answers as plain scans over the groups,
 * at the moment an entity is updated. A scene is filled with entities that share one behavior,
 * cWorld::Update drives that behavior, and the behavior compares both sides and adds up calls and
 * failures in its own fields. The tests read those totals once the ticks are done. The later tests
 * cover when the index is active at all: from a minimum number of entities, during an update only,
 * while enabled, and until the world changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/behavior.h"
#include "sim/entity.h"
#include "sim/group.h"
#include "sim/world.h"

namespace {

// Order counts as well as content: entry i must name the same entity in both lists.
bool SameList(const std::vector<NeighbourEntry>& a, const std::vector<NeighbourEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Comparing the bytes is stricter than ==: 0.0f and -0.0f differ, while a NaN matches a
        // NaN with the same bits, so lists that hold one can still be equal.
        if (std::memcmp(&a[i].distance, &b[i].distance, sizeof(float)) != 0 || a[i].entity != b[i].entity) {
            return false;
        }
    }
    return true;
}

// Runs inside every entity's update, right after RefreshNeighbours: compares what the index
// answered with the literal scans at that very moment, then stirs the entity with a random steering.
class CompareWithScan : public cBehavior {
public:
    explicit CompareWithScan(unsigned seed) : m_random(seed) {}

    void Update(float, cEntity& e) override {
        ++m_calls;
        if (e.m_world->GetNeighbourIndex().IsActive()) {
            ++m_indexed;
        }
        // These must be copies: the two scans below refill the same members, and references would
        // end up comparing each list with itself.
        const std::vector<NeighbourEntry> group = e.m_groupNeighbours, world = e.m_worldNeighbours;
        e.RefreshGroupNeighboursByScan();
        e.RefreshWorldNeighboursByScan();
        if (!SameList(group, e.m_groupNeighbours) || !SameList(world, e.m_worldNeighbours)) {
            Fail("neighbour lists", e);
        }
        m_worldListEntries += world.size();
        // The comparison is strictly less than, so radius 0 finds nothing, not even entities on
        // the same spot. The infinite radius takes in whatever lies at a finite distance, which
        // drives the index across the whole scene.
        for (const float radius : {0.0f, 0.7f, 1.5f, 6.0f, std::numeric_limits<float>::infinity()}) {
            std::vector<cEntity*> indexed, scanned;
            std::vector<Vector3> positions;
            // A false result means the index gives no answer for this query, so there is nothing
            // to compare. The second query runs only if the first one succeeded.
            if (!e.m_world->GetNeighbourIndex().FindEntitiesWithin(e, radius, indexed) ||
                !e.m_world->GetNeighbourIndex().FindPositionsWithin(e, radius, positions)) {
                continue;
            }
            for (const cGroup* g : e.m_world->m_groups) {
                for (cEntity* o : g->m_entities) {
                    // The pointer test leaves out the entity itself wherever it is held, but
                    // another entity held twice is pushed twice. The index has to reproduce those
                    // repeats.
                    if (o != &e && EntityDistance(e, *o) < radius) {
                        scanned.push_back(o);
                    }
                }
            }
            // Vector equality also demands the same order, which is group by group and then by
            // place within the group.
            if (indexed != scanned) {
                Fail("entities within " + std::to_string(radius), e);
            }
            // The grid's copies of the positions, bit for bit those of the entities.
            bool samePositions = positions.size() == scanned.size();
            // The size check comes first because k indexes both vectors. Once one position
            // differs, the loop ends.
            for (std::size_t k = 0; samePositions && k < scanned.size(); ++k) {
                samePositions = std::memcmp(&positions[k], &scanned[k]->m_position, sizeof(Vector3)) == 0;
            }
            if (!samePositions) {
                Fail("positions within " + std::to_string(radius), e);
            }
        }
        // Steering changes only after the comparisons, so it can't disturb them. It keeps the
        // entities moving from tick to tick; z gets a tenth of the range, at most 0.3 either way.
        std::uniform_real_distribution<float> steer(-3.0f, 3.0f);
        e.m_steering = {steer(m_random), steer(m_random), steer(m_random) * 0.1f};
    }

    // Counts each mismatch but describes just the first, since one fault can repeat for many
    // entities and ticks and would flood the output.
    void Fail(const std::string& what, const cEntity& e) {
        if (m_failures++ == 0) {
            std::ostringstream text;
            text << what << " differ for the entity at (" << e.m_position.x << ", " << e.m_position.y << ")";
            m_firstFailure = text.str();
        }
    }

    std::mt19937 m_random;
    int m_calls = 0, m_indexed = 0, m_failures = 0;
    // Total length of the world lists seen, so that a test can tell real agreement from two lists
    // that were empty throughout.
    std::size_t m_worldListEntries = 0;
    std::string m_firstFailure;
};

// A scene with clumps, a line, coincident points, mixed ids and radii, an entity held twice in a
// group and one held by two groups.
void BuildScene(cWorld& world, std::mt19937& random, cBehavior* behavior) {
    std::uniform_int_distribution<int> groupCount(1, 4), entityCount(50, 120), pick(0, 99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Repeated values weight the draw: id 1 comes up about three times in eight, radius 20 about
    // twice in six.
    const std::uint32_t ids[] = {1, 1, 1, 2, 3, 4, 6, 0x80000001u};
    const float radii[] = {20.0f, 20.0f, 3.0f, 0.5f, 0.0f, 60.0f};
    const int groups = groupCount(random);
    for (int g = 0; g < groups; ++g) {
        auto* group = new cGroup(&world);
        world.AddGroup(group);
        const int n = entityCount(random);
        const float cx = unit(random) * 200.0f, cy = unit(random) * 100.0f;
        for (int i = 0; i < n; ++i) {
            auto* e = new cEntity(&world, ids[random() % std::size(ids)], radii[random() % std::size(radii)],
                                  1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.5f);
            // Out of 100 equally likely values, 50 give the clump, 20 the line, 10 the shared spot
            // and 20 the wide scatter.
            const int kind = pick(random);
            if (kind < 50) {  // a clump
                e->m_position = {cx + unit(random) * 30.0f, cy + unit(random) * 30.0f, unit(random)};
            } else if (kind < 70) {  // a line along x
                e->m_position = {unit(random) * 300.0f, 50.0f, 0.0f};
            } else if (kind < 80) {  // all on one spot
                e->m_position = {100.0f, 20.0f, 0.0f};
            } else {
                // Covers x from -100 to 300 and y from -100 to 200, so negative coordinates occur
                // too.
                e->m_position = {unit(random) * 400.0f - 100.0f, unit(random) * 300.0f - 100.0f, 0.0f};
            }
            e->m_velocity = {(unit(random) - 0.5f) * 16.0f, (unit(random) - 0.5f) * 16.0f, 0.0f};
            e->AddBehavior(behavior);
            group->AddEntity(e);
        }
    }
    // The middle entity of the first group goes in a second time, and its front entity also joins
    // the last group. With a single group, front() and back() are the same, so the front entity is
    // then held twice there instead of by two groups.
    cGroup* first = world.m_groups.front();
    first->AddEntity(first->m_entities[first->m_entities.size() / 2]);
    world.m_groups.back()->AddEntity(first->m_entities.front());
}

TEST(NeighbourIndex, AnswersExactlyLikeThePlainScansOnRandomScenes) {
    std::size_t worldListEntries = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Declared before the world and so destroyed after it: the entities hold a pointer to this
        // behavior for as long as the world exists.
        CompareWithScan compare(seed);
        cWorld world;
        BuildScene(world, random, &compare);
        // Ticks 4, 9 and 14 are the long ones, so short steps follow the first two.
        for (int tick = 0; tick < 15; ++tick) {
            // An occasional long step makes entities move far within one tick.
            world.Update(tick % 5 == 4 ? 1.5f : 0.033f);
        }
        EXPECT_EQ(compare.m_failures, 0) << compare.m_firstFailure;
        // Each call must have found the index active. Otherwise the lists would come from scans on
        // both sides and zero failures would prove nothing.
        EXPECT_EQ(compare.m_indexed, compare.m_calls);
        worldListEntries += compare.m_worldListEntries;
    }
    EXPECT_GT(worldListEntries, 0u);  // the mixed ids do let some world lists fill
}

TEST(NeighbourIndex, PositionsThatAreNotFiniteMatchNothingOnEitherPath) {
    std::mt19937 random(99);
    CompareWithScan compare(99);
    cWorld world;
    BuildScene(world, random, &compare);
    // A NaN distance fails any less-than test, and an infinite distance isn't below the infinite
    // radius either, so the scan matches neither. BuildScene puts at least 50 entities in a group,
    // so indices 0 to 3 exist.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto& entities = world.m_groups.front()->m_entities;
    entities[0]->m_position = {nan, 0, 0};
    entities[1]->m_position = {inf, 5, 0};
    entities[2]->m_position = {3, 4, nan};
    entities[3]->m_velocity = {-inf, 0, 0};
    for (int tick = 0; tick < 5; ++tick) {
        world.Update(0.033f);
    }
    EXPECT_EQ(compare.m_failures, 0) << compare.m_firstFailure;
}

TEST(NeighbourIndex, FarPositionsAnswerLikeThePlainScans) {
    // Entities at the ends of the float range stretch the grid over all of it: every cell computation then
    // works on numbers near the limits, and pairs far out must still find each other.
    const float big = std::numeric_limits<float>::max();
    // Near 1e12 neighbouring floats are 65536 apart, so the first two points are as close as they
    // can be without coinciding. The two at 3e38 do coincide and must find each other at small
    // radii, while the difference between big and -big overflows to infinity.
    const Vector3 far[] = {{1e12f, 1e12f, 0},      {1e12f + 65536.0f, 1e12f, 0},
                           {-1e12f, 3, 0},         {big, 0, 0},
                           {-big, 0, 0},           {0, big, 0},
                           {0, -big, 0},           {big, big, 0},
                           {-big, -big, 0},        {big, -big, 0},
                           {3e38f, 3e38f, 0},      {3e38f, 3e38f, 0},
                           {1e30f, -1e30f, 1e30f}, {-3.4e38f, 5, 0}};
    for (unsigned seed = 21; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        CompareWithScan compare(seed);
        cWorld world;
        BuildScene(world, random, &compare);
        auto& entities = world.m_groups.front()->m_entities;
        for (std::size_t i = 0; i < std::size(far) && i < entities.size(); ++i) {
            entities[i]->m_position = far[i];
        }
        for (int tick = 0; tick < 5; ++tick) {
            world.Update(tick % 5 == 4 ? 1.5f : 0.033f);
        }
        EXPECT_EQ(compare.m_failures, 0) << compare.m_firstFailure;
        EXPECT_EQ(compare.m_indexed, compare.m_calls);
    }
}

TEST(NeighbourIndex, SmallWorldsAndDisabledIndexUseThePlainScans) {
    CompareWithScan compare(5);
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    // Makes one entity fewer than the minimum: if kMinEntities were 8, i would run from 0 to 6 and
    // give 7.
    for (std::size_t i = 0; i + 1 < cNeighbourIndex::kMinEntities; ++i) {
        auto* e = new cEntity(&world, 1, 20, 1, 5, 2, 1, 1, 0);
        e->AddBehavior(&compare);
        group->AddEntity(e);
    }
    world.Update(0.033f);
    EXPECT_EQ(compare.m_indexed, 0);
    EXPECT_FALSE(world.GetNeighbourIndex().IsActive());

    // One more entity reaches the minimum exactly, which is enough. The first update left
    // m_indexed at 0, so the count below comes from this update alone.
    auto* e = new cEntity(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    e->AddBehavior(&compare);
    group->AddEntity(e);
    world.Update(0.033f);
    EXPECT_EQ(compare.m_indexed, static_cast<int>(cNeighbourIndex::kMinEntities));
    EXPECT_FALSE(world.GetNeighbourIndex().IsActive());  // only during the update

    world.GetNeighbourIndex().SetEnabled(false);
    // The previous update left the count at kMinEntities, so it has to be cleared before it can
    // show that disabling wins over a large enough world.
    compare.m_indexed = 0;
    world.Update(0.033f);
    EXPECT_EQ(compare.m_indexed, 0);
    EXPECT_EQ(compare.m_failures, 0) << compare.m_firstFailure;
}

// Adding an entity during the tick leaves the rest of the tick to the plain scans.
class AddsAnEntity : public cBehavior {
public:
    void Update(float, cEntity& e) override {
        // The instance is shared by the whole group, so this flag limits the addition to the first
        // entity updated.
        if (!m_done) {
            m_done = true;
            e.m_group->AddEntity(new cEntity(e.m_world, 1, 20, 1, 5, 2, 1, 1, 0));
            m_activeAfter = e.m_world->GetNeighbourIndex().IsActive();
        }
    }
    // m_activeAfter starts as true so that the test can't pass unless Update has really stored
    // false.
    bool m_done = false, m_activeAfter = true;
};

TEST(NeighbourIndex, ChangingTheWorldDuringATickFallsBackToTheScans) {
    AddsAnEntity adds;
    cWorld world;
    auto* group = new cGroup(&world);
    world.AddGroup(group);
    // Twice the minimum, so the number of entities can't be what keeps the index inactive.
    for (std::size_t i = 0; i < 2 * cNeighbourIndex::kMinEntities; ++i) {
        auto* e = new cEntity(&world, 1, 20, 1, 5, 2, 1, 1, 0);
        e->AddBehavior(&adds);
        group->AddEntity(e);
    }
    world.Update(0.033f);
    EXPECT_TRUE(adds.m_done);
    EXPECT_FALSE(adds.m_activeAfter);
}

}  // namespace
