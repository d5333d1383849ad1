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

// A DOT colour: "#rrggbb[aa]", three HSV numbers in 0..1 (blank-separated, or comma-separated when the text
// starts with a digit or "."), or a colour name. A name may name its scheme ("/svg/green", "/x11/green");
// otherwise `scheme` (the "colorscheme" attribute) is looked in first when it is "svg".
Color ParseColor(std::string_view text, std::string_view scheme = {});

// Looks the letters and digits of the text up, ignoring case, among the X11 colour names, then among the
// names of the svg scheme (first when `scheme` is "svg"); unknown names are black.
Color ColorByName(std::string_view text, std::string_view scheme = {});

// The first colour of a DOT colour list ("red:blue", "red;0.3:blue"), the one a single pen or brush takes.
std::string_view FirstColorOfList(std::string_view text);

// Whether the colour text draws nothing at all: an alpha of 00 ("#rrggbb00") or the name "transparent".
bool IsInvisibleColor(std::string_view text);

// The number of entries of the colour-name table.
std::size_t ColorNameCount();

}  // namespace plx
