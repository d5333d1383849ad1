#pragma once

#include <cstdint>
#include <limits>

namespace plx {

// Layout coordinates: points, x to the right, y upwards.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// "top" is the smaller y.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const Rect&) const = default;

    // The start value of the bounds of a point sequence: any point shrinks it to itself.
    static constexpr Rect Inverted() {
        return {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    }
};

}  // namespace plx
