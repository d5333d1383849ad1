#pragma once

#include <cmath>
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

// Layout output carries decimals ("112.39"); they are rounded to the nearest layout unit. False for a value
// that is no finite number or does not fit.
inline bool RoundToLayoutUnit(double value, std::int32_t& out) {
    const double r = std::round(value);
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    out = static_cast<std::int32_t>(r);
    return true;
}

}  // namespace plx
