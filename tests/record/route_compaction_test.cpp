// A recording with a cap over a run that plans a new route every few ticks: the routes of dropped ticks go with
// them, and the ticks still held read back with their own routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "network/unique_id.h"
#include "record/recording.h"
#include "record/world_state.h"

namespace {

TEST(RouteCompaction, ACappedRecordingKeepsOnlyTheRoutesOfItsTicks) {
    cRecording recording;
    recording.SetCap(16);
    // A journey of five waypoints every five ticks, walked from the front.
    std::vector<std::vector<UniqueId>> journeys;
    const auto pathAt = [&journeys](std::uint64_t tick) {
        while (journeys.size() <= tick / 5) {
            std::vector<UniqueId>& journey = journeys.emplace_back(5);
            std::generate(journey.begin(), journey.end(), UniqueId::Generate);
        }
        const std::vector<UniqueId>& journey = journeys[tick / 5];
        return std::vector<UniqueId>(journey.begin() + static_cast<std::ptrdiff_t>(tick % 5), journey.end());
    };
    std::size_t early = 0;
    std::size_t late = 0;
    WorldState state;
    state.entities.resize(1);
    state.entities[0].kind = "Squad Member";
    for (std::uint64_t tick = 0; tick < 20000; ++tick) {
        state.tick = tick;
        state.entities[0].path = pathAt(tick);
        ASSERT_TRUE(recording.Append(state));
        // Over whole rounds of dropping, early in the run and late.
        if (tick >= 4000 && tick < 8000) {
            early = std::max(early, recording.StoredBytes());
        } else if (tick >= 16000) {
            late = std::max(late, recording.StoredBytes());
        }
    }
    EXPECT_LE(late, early);
    WorldState out;
    for (std::uint64_t tick = recording.GetFirstTick(); tick <= recording.GetLastTick(); ++tick) {
        ASSERT_TRUE(recording.At(tick, out));
        EXPECT_TRUE(out.entities[0].path == pathAt(tick)) << "tick " << tick;
    }
}

}  // namespace
