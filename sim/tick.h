#pragma once

#include <cstdint>

// The length of one tick, for every run in every mode and at every speed. A replay or a run continued from a
// past tick is only the recorded run again when it steps the world exactly as the recording did, and the
// trace, the timeline and the inspector turn tick counts into time: all of them take the length from here.
//
// Whole milliseconds are the source, so that the times a trace writes come out exact; the seconds are worked
// out from them (the division rounds to the same float and double as the literal 0.033 would).
inline constexpr int kTickMilliseconds = 33;

// What a world's Update is handed for one tick.
inline constexpr float kTickSeconds = static_cast<float>(kTickMilliseconds) / 1000.0f;
static_assert(kTickSeconds == 0.033f);

// The simulated time `ticks` ticks stand for, in seconds, for showing; the world itself is stepped by
// kTickSeconds, tick after tick.
constexpr double TicksToSeconds(std::uint64_t ticks) {
    return static_cast<double>(ticks) * (static_cast<double>(kTickMilliseconds) / 1000.0);
}
static_assert(static_cast<double>(kTickMilliseconds) / 1000.0 == 0.033);
