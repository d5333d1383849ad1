#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "record/recorder.h"
#include "record/recording.h"
#include "record/world_state.h"
#include "tests/record/record_scene.h"

namespace {

constexpr unsigned kSeed = 4711;

// The scene run for `ticks` ticks with every tick recorded, the state before the first one included.
void RecordRun(cRecording& recording, std::uint64_t ticks, unsigned seed = kSeed) {
    // The scene ends with this function, so whatever is read from the recording later cannot lean
    // on live entities.
    RecordScene scene(seed);
    cRecorder recorder(recording);
    recorder.Capture(scene.World(), 0);
    for (std::uint64_t tick = 1; tick <= ticks; ++tick) {
        scene.Tick();
        recorder.Capture(scene.World(), tick);
    }
}

// The reference for the comparisons: it takes its snapshot straight from a new world, with no
// recorder involved.
WorldState FreshRunStoppedAt(std::uint64_t tick, unsigned seed = kSeed) {
    RecordScene scene(seed);
    scene.Run(tick);
    return TakeWorldState(scene.World(), tick);
}

TEST(Recording, ATickReadBackIsExactlyAFreshRunStoppedThere) {
    cRecording recording;
    RecordRun(recording, 3000);
    ASSERT_EQ(recording.GetFirstTick(), 0u);
    ASSERT_EQ(recording.GetLastTick(), 3000u);
    WorldState shown;
    std::set<std::vector<UniqueId>> paths;
    // The ticks lie at both ends and in between. The same `shown` is filled again each time, so a
    // field that At failed to overwrite would show up as a difference.
    for (const std::uint64_t tick : {0, 1, 2, 17, 500, 1234, 2001, 2999, 3000}) {
        ASSERT_TRUE(recording.At(tick, shown));
        const WorldState fresh = FreshRunStoppedAt(tick);
        EXPECT_EQ(shown, fresh) << "tick " << tick << ": " << FirstDifference(shown, fresh);
        // One leader and three members; index 1 is the first member, whose path stands for the
        // squad's route.
        ASSERT_EQ(shown.entities.size(), 4u);
        paths.insert(shown.entities[1].path);
    }
    // The run must have sent the squad on, or routes planned after the first would go untested.
    EXPECT_GT(paths.size(), 3u);
    EXPECT_FALSE(recording.At(3001, shown));
}

TEST(Recording, CapDropsTheOldestTicksAndSaysHowMany) {
    cRecording full;
    RecordRun(full, 3000);
    cRecording capped;
    capped.SetCap(100);
    RecordRun(capped, 3000);
    // Ticks 0 to 3000 are 3001 in all. Keeping 100 drops 2901 of them, and since counting starts
    // at 0 the first one left is also number 2901.
    EXPECT_EQ(capped.GetFirstTick(), 2901u);
    EXPECT_EQ(capped.GetTickCount(), 100u);
    EXPECT_EQ(capped.GetDroppedTicks(), 2901u);
    WorldState a;
    WorldState b;
    EXPECT_FALSE(capped.At(2900, a));
    // Steps of 33 visit 2901, 2934, 2967 and 3000, so both the oldest and the newest kept tick are
    // compared.
    for (std::uint64_t tick = 2901; tick <= 3000; tick += 33) {
        ASSERT_TRUE(capped.At(tick, a));
        ASSERT_TRUE(full.At(tick, b));
        EXPECT_EQ(a, b) << "tick " << tick;
    }
    // The list of state changes has to be trimmed along with the ticks, or it would point at ticks
    // that can no longer be read.
    for (const StateChange& change : capped.GetStateChanges()) {
        EXPECT_GE(change.tick, 2901u);
    }
    EXPECT_FALSE(capped.GetStateChanges().empty());
    // A cap set later drops at once.
    full.SetCap(10);
    // The last ten of 3000 begin at 2991. This recording has now lost its early ticks as well, so
    // the comparison is with a new run.
    EXPECT_EQ(full.GetFirstTick(), 2991u);
    ASSERT_TRUE(full.At(2991, a));
    EXPECT_EQ(a, FreshRunStoppedAt(2991));
}

TEST(Recording, TruncatedAndContinuedByAnotherRunEqualsTheWholeRun) {
    cRecording whole;
    RecordRun(whole, 600);
    // A cut at 0 leaves just the starting state, and one at 599 leaves a single tick to be
    // recorded again.
    for (const std::uint64_t cut : {0, 1, 250, 599}) {
        cRecording continued;
        RecordRun(continued, 600);
        // The tick named by the cut is kept; the ones after it go.
        continued.TruncateAfter(cut);
        ASSERT_EQ(continued.GetLastTick(), cut);
        // Another world brought to the cut, then recorded from there on.
        RecordScene scene(kSeed);
        scene.Run(cut);
        cRecorder recorder(continued);
        // The recording already holds the cut tick and the new world stands exactly there, so the
        // recorder is tied to that world without a capture and goes on at cut + 1.
        recorder.Rebind(scene.World());
        for (std::uint64_t tick = cut + 1; tick <= 600; ++tick) {
            scene.Tick();
            recorder.Capture(scene.World(), tick);
        }
        WorldState a;
        WorldState b;
        for (std::uint64_t tick = 0; tick <= 600; tick += 37) {
            ASSERT_TRUE(continued.At(tick, a));
            ASSERT_TRUE(whole.At(tick, b));
            EXPECT_EQ(a, b) << "cut " << cut << ", tick " << tick << ": " << FirstDifference(a, b);
        }
        // Equal counts show that the cut removed the later changes and that continuing neither
        // lost nor doubled one at the join.
        ASSERT_EQ(continued.GetStateChanges().size(), whole.GetStateChanges().size()) << "cut " << cut;
        for (std::size_t i = 0; i < whole.GetStateChanges().size(); ++i) {
            EXPECT_EQ(continued.GetStateChanges()[i].tick, whole.GetStateChanges()[i].tick);
        }
    }
}

// The leader counts to 4 in Waiting, then leaves Counting for itself every third tick; the members flip
// from Even to Odd after 3 ticks and back once Odd's value, 0.5 a tick and never reset, reaches 5.
TEST(Recorder, SeesEveryStateChangeTransitionsIntoTheSameStateIncluded) {
    cRecording recording;
    RecordRun(recording, 20);
    // State names are stored in the recording as ids. Turning them into text here lets the
    // expected lists be written plainly and compared as whole vectors.
    struct Seen {
        std::uint64_t tick;
        std::uint32_t entity;
        std::string from;
        std::string to;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> leader;
    std::vector<Seen> member;
    for (const StateChange& change : recording.GetStateChanges()) {
        const Seen seen{change.tick, change.entity, recording.Name(change.from), recording.Name(change.to)};
        // Entity 2 speaks for all members, as they run the same machine.
        if (change.entity == 0) {
            leader.push_back(seen);
        } else if (change.entity == 2) {
            member.push_back(seen);
        }
    }
    // From tick 7 on the state has the same name before and after, so comparing names between two
    // ticks would miss these changes.
    const std::vector<Seen> leaderExpected{{4, 0, "Waiting", "Counting"},   {7, 0, "Counting", "Counting"},
                                           {10, 0, "Counting", "Counting"}, {13, 0, "Counting", "Counting"},
                                           {16, 0, "Counting", "Counting"}, {19, 0, "Counting", "Counting"}};
    // Odd takes ten steps of 0.5 to reach 5, from tick 3 to 13. After three ticks in Even it
    // returns at 16 with its value still at 5 or more, so it leaves again at 17, and three more
    // ticks lead to 20.
    const std::vector<Seen> memberExpected{{3, 2, "Even", "Odd"},
                                           {13, 2, "Odd", "Even"},
                                           {16, 2, "Even", "Odd"},
                                           {17, 2, "Odd", "Even"},
                                           {20, 2, "Even", "Odd"}};
    EXPECT_EQ(leader, leaderExpected);
    EXPECT_EQ(member, memberExpected);
    // The leader's change and one from each of the three members fall on tick 13.
    EXPECT_EQ(recording.StateChangesAt(13).size(), 4u);
    EXPECT_TRUE(recording.StateChangesAt(14).empty());
    // Tick 5 has no change of its own, so the answer comes from the one at tick 4.
    EXPECT_EQ(recording.Name(recording.StateAt(0, 5)), "Counting");
}

TEST(Recorder, KeepsTheScriptErrorOfATickAndRecapturesAfterAnAction) {
    cRecording recording;
    RecordScene scene(kSeed);
    cRecorder recorder(recording);
    recorder.Capture(scene.World(), 0);
    scene.Tick();
    const std::string error = "Traceback: something failed";
    recorder.Capture(scene.World(), 1, &error);
    ASSERT_EQ(recording.ScriptErrorsAt(1).size(), 1u);
    EXPECT_EQ(recording.ScriptErrorsAt(1).front().text, error);
    EXPECT_TRUE(recording.ScriptErrorsAt(0).empty());

    // The user moved the leader between two ticks: the tick shows the world as it is now.
    scene.leader->m_position = {1.0f, 2.0f, 3.0f};
    // Recapture rewrites the last recorded tick instead of adding one. The script error already
    // stored for that tick stays, and there is still just one.
    recorder.Recapture(scene.World());
    WorldState shown;
    ASSERT_TRUE(recording.At(1, shown));
    EXPECT_EQ(shown.entities[0].position.y, 2.0f);
    EXPECT_EQ(recording.GetLastTick(), 1u);
    EXPECT_EQ(recording.ScriptErrorsAt(1).size(), 1u);
}

TEST(Recording, EntitiesThatComeAndGoKeepTheirLanes) {
    cRecording recording;
    WorldState state;
    // These states are made by hand, and a recording may begin at any tick, here 5.
    state.tick = 5;
    state.entities.resize(1);
    state.entities[0].kind = "Squad Leader";
    ASSERT_TRUE(recording.Append(state));
    state.tick = 6;
    // Two entities appear at once. The one at index 1 keeps its default values, so a lane has to
    // cope with an entity that has no machine.
    state.entities.resize(3);
    state.entities[2].kind = "Squad Member";
    state.entities[2].states = {{"A", 1.0f, 2.0f}, {"B", 3.0f, 4.0f}};
    state.entities[2].hasMachine = true;
    state.entities[2].state = "B";
    ASSERT_TRUE(recording.Append(state));
    state.tick = 7;
    state.entities.resize(1);
    ASSERT_TRUE(recording.Append(state));
    state.tick = 9;
    // Ticks must follow each other without a gap: after 7 comes 8, so 9 is refused.
    EXPECT_FALSE(recording.Append(state));

    WorldState shown;
    for (const auto& [tick, count] :
         std::vector<std::pair<std::uint64_t, std::size_t>>{{5, 1}, {6, 3}, {7, 1}}) {
        ASSERT_TRUE(recording.At(tick, shown));
        EXPECT_EQ(shown.entities.size(), count) << "tick " << tick;
    }
    ASSERT_TRUE(recording.At(6, shown));
    const std::vector<StateValue> values{{"A", 1.0f, 2.0f}, {"B", 3.0f, 4.0f}};
    EXPECT_EQ(shown.entities[2].states, values);
    EXPECT_EQ(shown.entities[2].state, "B");
    // The lanes of entities that have gone stay, which is why there are still three although the
    // last tick has one entity.
    EXPECT_EQ(recording.GetLaneCount(), 3u);
    EXPECT_EQ(recording.KindAt(2, 7), "");
    EXPECT_EQ(recording.KindAt(2, 6), "Squad Member");
}

TEST(Recording, StateSpansCoverTheTicksAskedFor) {
    cRecording recording;
    RecordRun(recording, 20);
    const std::vector<StateSpan> spans = recording.StateSpans(2, 0, 20);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().first, 0u);
    EXPECT_EQ(spans.back().last, 20u);
    std::vector<std::pair<std::uint64_t, std::string>> starts;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0) {
            // The spans join without gap or overlap, and two neighbours always differ in state, so
            // an unchanged state is not split.
            EXPECT_EQ(spans[i].first, spans[i - 1].last + 1);
            EXPECT_NE(spans[i].state, spans[i - 1].state);
        }
        starts.emplace_back(spans[i].first, recording.Name(spans[i].state));
    }
    const std::vector<std::pair<std::uint64_t, std::string>> expected{{0, "Even"}, {3, "Odd"},   {13, "Even"},
                                                                      {16, "Odd"}, {17, "Even"}, {20, "Odd"}};
    EXPECT_EQ(starts, expected);
    // Ticks 14 and 15 both lie in the stay in Even that begins at 13, so a range without any
    // change still gives one span.
    EXPECT_EQ(recording.StateSpans(2, 14, 15).size(), 1u);
}

TEST(WorldDigest, AgreesBetweenRunsAndChangesWithEveryField) {
    for (const std::uint64_t tick : {0, 1, 250}) {
        // Two separate worlds must agree, so nothing that varies between runs, such as an address,
        // may enter the digest.
        EXPECT_EQ(DigestWorldState(FreshRunStoppedAt(tick)), DigestWorldState(FreshRunStoppedAt(tick)));
    }
    EXPECT_NE(DigestWorldState(FreshRunStoppedAt(250, 1)), DigestWorldState(FreshRunStoppedAt(250, 2)));

    // The changes below need an entity with a machine and at least one state value, because they
    // call front and back on its states.
    const WorldState base = FreshRunStoppedAt(40);
    const std::uint64_t digest = DigestWorldState(base);
    using Change = void (*)(EntityState&);
    // Each entry alters one field of an entity. A field added to EntityState needs an entry here,
    // or nothing in this test would show that the digest leaves it out.
    const std::vector<std::pair<const char*, Change>> changes{
        {"kind", [](EntityState& e) { e.kind = "Other"; }},
        {"position", [](EntityState& e) { e.position.z += 1.0f; }},
        {"velocity", [](EntityState& e) { e.velocity.x = -e.velocity.x + 1.0f; }},
        {"orientation", [](EntityState& e) { e.orientation.w += 0.5f; }},
        {"steering", [](EntityState& e) { e.steering.y += 1.0f; }},
        {"goal", [](EntityState& e) { e.goal.x += 1.0f; }},
        {"target time", [](EntityState& e) { e.targetTime += 1.0f; }},
        {"colour", [](EntityState& e) { e.colour ^= 1u; }},
        {"waypoint", [](EntityState& e) { e.waypoint.m_data4[7] ^= 1u; }},
        {"path", [](EntityState& e) { e.path.push_back(UniqueId{}); }},
        {"machine", [](EntityState& e) { e.hasMachine = !e.hasMachine; }},
        {"state", [](EntityState& e) { e.state += "x"; }},
        {"state value", [](EntityState& e) { e.states.back().value += 1.0f; }},
        {"initial value", [](EntityState& e) { e.states.front().initialValue += 1.0f; }},
        {"state name", [](EntityState& e) { e.states.front().name += "x"; }},
    };
    for (const auto& [name, change] : changes) {
        // Starting from a new copy each time keeps the changes apart, so a failure names the one
        // field that went unnoticed.
        WorldState changed = base;
        change(changed.entities[1]);
        EXPECT_NE(DigestWorldState(changed), digest) << name;
        EXPECT_FALSE(changed == base) << name;
        // The difference text must see the change too, since other tests print it to explain a
        // mismatch.
        EXPECT_FALSE(FirstDifference(changed, base).empty()) << name;
    }
}

}  // namespace

namespace {

// A recording started again (a new run, a new scenario) begins at its first tick: nothing that was seen
// before may come out as a change there, even when the machines it saw lie at the same addresses with other
// counts.
TEST(Recording, ARecordingStartedAgainReportsNoChangeAtItsFirstTick) {
    RecordScene scene(kSeed);
    cRecording recording;
    cRecorder recorder(recording);
    recorder.Capture(scene.World(), 0);
    for (std::uint64_t tick = 1; tick <= 600; ++tick) {
        scene.Tick();
        recorder.Capture(scene.World(), tick);
    }
    ASSERT_FALSE(recording.GetStateChanges().empty());
    // The world goes on unrecorded (its machines change state), then a recording starts afresh on it.
    for (int tick = 0; tick < 600; ++tick) {
        scene.Tick();
    }
    recording.Clear();
    recorder.Capture(scene.World(), 0);
    EXPECT_TRUE(recording.GetStateChanges().empty());
}

}  // namespace
