#pragma once

#include <cstdint>
#include <string_view>

// The colour of a state's spans on the timeline, red in the lowest byte: picked from the name alone, so a
// state keeps its colour across runs, reloads and machines. Light enough for black text on it.
std::uint32_t StateColour(std::string_view name);
