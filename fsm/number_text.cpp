#include "fsm/number_text.h"

#include <cstdio>

std::string FormatNumber(float value) {
    // The largest float has 39 integer digits; with sign, point and three decimals this always fits.
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%0.3f", static_cast<double>(value));
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}
