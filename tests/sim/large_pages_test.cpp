#include "sim/large_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Arrays on either side of the size where memory is mapped on its own keep what is written to them through
// growth (each step a new block, the old one given back) and copies between the two kinds.
TEST(LargeArray, KeepsItsElementsThroughGrowthAcrossTheMappedSize) {
    std::vector<std::uint32_t, LargeArrayAllocator<std::uint32_t>> values;
    for (std::uint32_t i = 0; i < (3u << 20); ++i) {  // 12 MB by the end, passing every size on the way
        values.push_back(i * 2654435761u);
    }
    for (std::uint32_t i = 0; i < values.size(); i += 4099) {
        ASSERT_EQ(values[i], i * 2654435761u);
    }
    const std::vector<std::uint32_t> plain(values.begin(), values.end());
    std::vector<std::uint32_t, LargeArrayAllocator<std::uint32_t>> copy(plain.begin(), plain.end());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), values.begin(), values.end()));
    values.resize(10);
    values.shrink_to_fit();  // from mapped memory back to ordinary memory
    EXPECT_EQ(values[9], 9u * 2654435761u);
}

}  // namespace
