/*
 * Checks at which recorded ticks a breakpoint fires and how a breakpoint list handles duplicates,
 * removal and its text form. The fixture records a short run and lets the scene go, so Evaluate
 * works from the recording alone and can be asked about ticks in any order. The list tests at the
 * end need no recording and build their breakpoints with the same two helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/breakpoint.h"
#include "record/recorder.h"
#include "record/recording.h"
#include "tests/record/record_scene.h"

namespace {

// Leaves scope and enabled at their defaults, so the result watches the single entity with this
// index. Index 0 is the leader and 1 to 3 are the members.
cBreakpoint Make(cBreakpoint::Kind kind, std::uint32_t entity, const std::string& state = {}) {
    cBreakpoint breakpoint;
    breakpoint.kind = kind;
    breakpoint.entity = entity;
    breakpoint.state = state;
    return breakpoint;
}

// With machine scope the machine name selects the entities, so one breakpoint covers all members
// at once and the index 0 passed on carries no meaning.
cBreakpoint ForMachine(cBreakpoint::Kind kind, const std::string& machine, const std::string& state) {
    cBreakpoint breakpoint = Make(kind, 0, state);
    breakpoint.scope = cBreakpoint::Scope::kMachine;
    breakpoint.machine = machine;
    return breakpoint;
}

// Twenty ticks of the scene (see recording_test.cpp for its machines), with a script error at tick 12.
class BreakpointTicks : public ::testing::Test {
protected:
    // Tick 0 is captured before the first update, which gives a change in tick 1 an earlier state
    // to be measured against.
    void SetUp() override {
        RecordScene scene(99);
        cRecorder recorder(recording);
        recorder.Capture(scene.World(), 0);
        for (std::uint64_t tick = 1; tick <= 20; ++tick) {
            scene.Tick();
            const std::string error = "failed";
            recorder.Capture(scene.World(), tick, tick == 12 ? &error : nullptr);
        }
    }

    // Returns the ticks at which this breakpoint fires when it is alone in the list. Clear comes
    // first because a new list already holds a script error breakpoint, which would fire at tick
    // 12 and take index 0.
    std::vector<std::uint64_t> FiringTicks(const cBreakpoint& breakpoint) const {
        cBreakpointList list;
        list.Clear();
        list.Add(breakpoint);
        // Add can switch a breakpoint on, as it does for a repeated condition, so the wanted flag
        // is set after it.
        list.SetEnabled(0, breakpoint.enabled);
        std::vector<std::uint64_t> ticks;
        // The range runs two ticks past the end of the recording, where nothing may fire.
        for (std::uint64_t tick = 0; tick <= 22; ++tick) {
            const std::vector<FiredBreakpoint> fired = list.Evaluate(recording, tick);
            // Several entities can meet the condition in the same tick, as all three members do
            // when they enter Odd at tick 3, yet the breakpoint is reported once.
            EXPECT_LE(fired.size(), 1u);
            if (!fired.empty()) {
                ticks.push_back(tick);
            }
        }
        return ticks;
    }

    cRecording recording;
};

TEST_F(BreakpointTicks, EachFiresAtTheTicksOfItsConditionOnly) {
    using K = cBreakpoint::Kind;
    // A transition from a state into itself counts as entering it: the leader comes from Waiting
    // at tick 4 and then re-enters Counting every third tick, while it leaves Waiting just once.
    const struct {
        const char* name;
        cBreakpoint breakpoint;
        std::vector<std::uint64_t> ticks;
    } cases[] = {
        {"entering, one entity", Make(K::kEntering, 0, "Counting"), {4, 7, 10, 13, 16, 19}},
        {"leaving, one entity", Make(K::kLeaving, 0, "Waiting"), {4}},
        {"entering, every member", ForMachine(K::kEntering, "Squad Member", "Odd"), {3, 16, 20}},
        {"leaving, one member", Make(K::kLeaving, 2, "Odd"), {13, 17}},
        {"entering, wrong machine", ForMachine(K::kEntering, "Squad Member", "Counting"), {}},
        {"entering, a state never entered", Make(K::kEntering, 1, "Waiting"), {}},
        {"any transition", Make(K::kAnyTransition, 0), {4, 7, 10, 13, 16, 19}},
        {"any transition of a member", Make(K::kAnyTransition, 3), {3, 13, 16, 17, 20}},
        {"script error", cBreakpoint{}, {12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FiringTicks(c.breakpoint), c.ticks) << c.name;
        cBreakpoint disabled = c.breakpoint;
        disabled.enabled = false;
        EXPECT_TRUE(FiringTicks(disabled).empty()) << c.name << ", disabled";
    }
}

TEST_F(BreakpointTicks, ReportsEveryBreakpointThatFiredAndWhoMadeIt) {
    cBreakpointList list;
    // The built-in script error breakpoint keeps index 0, so these two get 1 and 2. At tick 13
    // member 2 leaves Odd and the leader re-enters Counting, and the results follow list order,
    // not entity order.
    list.Add(Make(cBreakpoint::Kind::kLeaving, 2, "Odd"));
    list.Add(Make(cBreakpoint::Kind::kEntering, 0, "Counting"));
    const std::vector<FiredBreakpoint> fired = list.Evaluate(recording, 13);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].index, 1u);
    EXPECT_EQ(fired[0].entity, 2u);
    EXPECT_EQ(fired[1].index, 2u);
    EXPECT_EQ(fired[1].entity, 0u);
    EXPECT_TRUE(list.Evaluate(recording, 12).size() == 1 && list.Evaluate(recording, 12)[0].index == 0);
}

TEST(BreakpointList, StartsWithScriptErrorsAndKeepsOneOfEachCondition) {
    cBreakpointList list;
    ASSERT_EQ(list.Get().size(), 1u);
    EXPECT_EQ(list.Get()[0].kind, cBreakpoint::Kind::kScriptError);
    EXPECT_TRUE(list.Get()[0].enabled);
    list.SetEnabled(0, false);
    // Adding a condition that is already there returns its index and switches it back on instead
    // of storing a second copy.
    EXPECT_EQ(list.Add(cBreakpoint{}), 0u);
    EXPECT_TRUE(list.Get()[0].enabled);
    EXPECT_EQ(list.Add(Make(cBreakpoint::Kind::kEntering, 1, "A")), 1u);
    // Entity and scope belong to the condition, so the same state on another entity or on a whole
    // machine is a separate entry.
    EXPECT_EQ(list.Add(Make(cBreakpoint::Kind::kEntering, 2, "A")), 2u);
    EXPECT_EQ(list.Add(Make(cBreakpoint::Kind::kEntering, 1, "A")), 1u);
    EXPECT_EQ(list.Add(ForMachine(cBreakpoint::Kind::kEntering, "Squad Member", "A")), 3u);
    // Removal moves the later entries down, so entity 2 goes from index 2 to index 1. An index
    // past the end is ignored, leaving three of the four.
    list.Remove(1);
    list.Remove(17);
    EXPECT_EQ(list.Get().size(), 3u);
    EXPECT_EQ(list.Get()[1].entity, 2u);
}

TEST(BreakpointList, SettingsLinesReadBackAndBadLinesAreSkipped) {
    cBreakpointList list;
    list.Add(Make(cBreakpoint::Kind::kEntering, 1, "Walk To Goal"));
    list.Add(Make(cBreakpoint::Kind::kLeaving, 3, "Idle"));
    list.Add(Make(cBreakpoint::Kind::kAnyTransition, 2));
    list.Add(ForMachine(cBreakpoint::Kind::kLeaving, "Squad Leader", "Waiting"));
    // Two entries are switched off so that the flag has to survive the round trip too.
    list.SetEnabled(2, false);
    list.SetEnabled(0, false);

    std::vector<std::string> lines = list.Serialise();
    // The fields are separated by tabs: kind, on or off, scope, target, state. Each line here
    // breaks the format in some way, for instance by a missing or surplus field, an unknown word,
    // a number with a sign or a trailing letter, one too large for 32 bits, or a line break inside
    // the state.
    const std::vector<std::string> bad{
        "",
        "enter",
        "enter\ton",
        "enter\tmaybe\tentity\t1\tA",
        "enter\ton\tentity\t1",
        "enter\ton\tentity\t-1\tA",
        "enter\ton\tentity\t1x\tA",
        "enter\ton\tentity\t99999999999\tA",
        "enter\ton\tentity\t1\t",
        "enter\ton\tgroup\t1\tA",
        "enter\ton\tmachine\t\tA",
        "transition\ton\tmachine\tSquad Member",
        "transition\ton\tentity\t1\tA",
        "error\ton\textra",
        "leave\ton\tentity\t1\tA\tB",
        "leave\ton\tentity\t1\tA\n",
        std::string(5000, 'x'),
    };
    lines.insert(lines.end(), bad.begin(), bad.end());
    cBreakpointList loaded;
    // Load returns how many lines it skipped, and the good lines before them still count.
    EXPECT_EQ(loaded.Load(lines), bad.size());
    ASSERT_EQ(loaded.Get().size(), list.Get().size());
    for (std::size_t i = 0; i < list.Get().size(); ++i) {
        EXPECT_TRUE(loaded.Get()[i].SameCondition(list.Get()[i])) << list.Get()[i].Serialise();
        EXPECT_EQ(loaded.Get()[i].enabled, list.Get()[i].enabled) << list.Get()[i].Serialise();
    }
    // A breakpoint stores an index and not an entity name, so the caller supplies the name to
    // show. Machine scope puts "every" in front of it.
    EXPECT_EQ(loaded.Get()[1].Describe("Squad Member 1"), "Break on Entering Walk To Goal (Squad Member 1)");
    EXPECT_EQ(loaded.Get()[3].Describe("Squad Member 2"), "Break on Any Transition (Squad Member 2)");
    EXPECT_EQ(loaded.Get()[4].Describe("Squad Leader"), "Break on Leaving Waiting (every Squad Leader)");
    EXPECT_EQ(loaded.Get()[0].Describe(""), "Break on Script Error");
}

}  // namespace
