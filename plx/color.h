#pragma once

#include <cstdint>
#include <string_view>

namespace plx {

// Red in the lowest byte, then green, then blue; the top byte is the alpha of an eight-digit "#rrggbbaa"
// colour and 0 otherwise.
using Color = std::uint32_t;

constexpr Color MakeColor(unsigned red, unsigned green, unsigned blue, unsigned alpha = 0) {
    return (red & 0xffu) | (green & 0xffu) << 8 | (blue & 0xffu) << 16 | (alpha & 0xffu) << 24;
}
constexpr unsigned RedOf(Color c) {
    return c & 0xffu;
}
constexpr unsigned GreenOf(Color c) {
    return (c >> 8) & 0xffu;
}
constexpr unsigned BlueOf(Color c) {
    return (c >> 16) & 0xffu;
}
constexpr unsigned AlphaOf(Color c) {
    return (c >> 24) & 0xffu;
}

// The table's values of the names the style rules fall back on, for use without a lookup.
inline constexpr Color kColorBlack = MakeColor(0, 0, 0);
inline constexpr Color kColorWhite = MakeColor(255, 255, 255);
inline constexpr Color kColorLightGrey = MakeColor(211, 211, 211);

// A DOT colour: "#rrggbb[aa]", three blank-separated HSV numbers in 0..1, or a colour name.
Color ParseColor(std::string_view text);

// Looks the letters and digits of the text up, ignoring case, among the X11 colour names; unknown names are
// black.
Color ColorByName(std::string_view text);

// The number of entries of the colour-name table.
std::size_t ColorNameCount();

}  // namespace plx
