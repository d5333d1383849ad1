#include "fsm/number_text.h"

#include <charconv>

std::string FormatNumber(float value) {
    // The same digits as printf "%0.3f", but never a locale's decimal comma: the program may run under any
    // locale, and these texts are read back by the layout and by people comparing runs. The largest float
    // has 39 integer digits; with sign, point and three decimals this always fits.
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 3);
    return std::string(text, result.ec == std::errc() ? result.ptr : text);
}

std::string FormatOperand(float value) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
    return std::string(text, result.ec == std::errc() ? result.ptr : text);
}
