#include "record/state_colour.h"

#include <array>

namespace {

constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | (green << 8) | (blue << 16);
}

// Twelve pastel hues that stay apart from each other and from the red mark of the current tick.
constexpr std::array<std::uint32_t, 12> kPalette{
    Rgb(141, 211, 199), Rgb(255, 255, 179), Rgb(190, 186, 218), Rgb(128, 177, 211),
    Rgb(253, 180, 98),  Rgb(179, 222, 105), Rgb(252, 205, 229), Rgb(217, 217, 217),
    Rgb(188, 128, 189), Rgb(204, 235, 197), Rgb(255, 237, 111), Rgb(166, 206, 227),
};

}  // namespace

std::uint32_t StateColour(std::string_view name) {
    if (name.empty()) {
        return Rgb(245, 245, 245);
    }
    // FNV-1a: the same number for the same name in every process.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return kPalette[hash % kPalette.size()];
}
