// A long headless run of the demonstration, as `trellwick --headless` makes it: the whole application with
// its views, one tick after another. tools/soak.sh does the same for a million ticks from outside the
// process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/document/trellwick_doc.h"
#include "app/run/headless.h"
#include "app/shell/trellwick_app.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"
#include "tests/reliability/memory_probe.h"

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Steps the application tick by tick, counts how often each member enters the Arrived state, and
// compares memory after the warm-up with memory at the end.
TEST(SoakTest, TheSquadKeepsArrivingForAHundredThousandTicksInFlatMemory) {
    constexpr std::uint64_t kTicks = 100000;
    constexpr std::uint64_t kWarmUp = 10000;

    CommandLineOptions options;
    options.headless = true;
    options.seed = 20261222;
    options.ticks = kTicks;
    // The test environment already starts and shuts down the one interpreter, so the run must
    // leave it alone.
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    ASSERT_EQ(run.Start(), kExitOk);
    CTrellwickDoc& doc = *run.GetApp().GetDocument();
    const std::vector<cSquadEntity*>& members = doc.GetLeader()->GetMembers();
    ASSERT_EQ(members.size(), 3u);

    // Arrivals per member, in the first and the second half of the run after the warm-up.
    std::vector<int> arrivalsEarly(members.size(), 0);
    std::vector<int> arrivalsLate(members.size(), 0);
    std::vector<const cState*> lastState(members.size(), nullptr);
    MemoryFigure warm;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        ASSERT_TRUE(run.Step(false)) << "stopped at tick " << tick;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const cSquadEntity& member = *members[i];
            ASSERT_NE(member.m_stateMachine, nullptr);
            const cState* state = member.m_stateMachine->GetCurrentState().get();
            // Only a change of state counts, so a member that stays in Arrived for many ticks adds
            // one arrival.
            if (state != lastState[i] && state != nullptr && state->GetName() == "Arrived") {
                // The split is at (10000 + 100000) / 2 = 55000: tick 54999 still counts as early,
                // and so do arrivals during the warm-up.
                ++(tick < (kWarmUp + kTicks) / 2 ? arrivalsEarly : arrivalsLate)[i];
            }
            lastState[i] = state;
            if (tick % 1000 == 0) {
                ASSERT_TRUE(Finite(member.m_position) && Finite(member.m_velocity))
                    << "member " << i << " at tick " << tick;
            }
        }
        // The baseline waits until caches have had time to fill, so their first growth is not
        // taken for a leak.
        if (tick == kWarmUp) {
            warm = MeasureMemory();
        }
    }
    const MemoryFigure end = MeasureMemory();
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_GT(arrivalsEarly[i], 0) << "member " << i;
        EXPECT_GT(arrivalsLate[i], 0) << "member " << i;
    }
    // One mebibyte over the remaining 90000 ticks is under 12 bytes a tick, so even a small
    // allocation lost on every tick fails here.
    EXPECT_LT(end.heapBytes, warm.heapBytes + 1024 * 1024)
        << "heap grew from " << warm.heapBytes << " to " << end.heapBytes << " bytes";
    // Likewise, 1000 blocks allow about one lost block in 90 ticks.
    EXPECT_LT(end.interpreterBlocks, warm.interpreterBlocks + 1000)
        << "interpreter blocks grew from " << warm.interpreterBlocks << " to " << end.interpreterBlocks;
    EXPECT_EQ(run.Finish(kExitOk), kExitOk);
}

}  // namespace
