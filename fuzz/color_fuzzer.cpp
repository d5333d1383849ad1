// Colour texts of graph attributes: "#rrggbb[aa]", HSV triples, names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plx/color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    volatile plx::Color sink = plx::ParseColor(text);
    sink = plx::ColorByName(text);
    (void)sink;
    return 0;
}
