/*
 * Scales one integer by the ratio of two others through a 64-bit product, which two 32-bit factors
 * cannot overflow.
 */
#include "plx/surface.h"

#include <cstdlib>
#include <limits>

namespace plx {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) {
        return -1;
    }
    const std::int64_t product = std::int64_t{a} * b;
    const std::int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounding works on magnitudes: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4.
    const std::int64_t q = (std::llabs(product) + half) / std::llabs(c);
    const std::int64_t result = negative ? -q : q;
    if (result > std::numeric_limits<std::int32_t>::max() ||
        result < std::numeric_limits<std::int32_t>::min()) {
        return -1;
    }
    return static_cast<std::int32_t>(result);
}

}  // namespace plx
