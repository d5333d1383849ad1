/*
 * Checks a cache of layout results that is bounded both by entry count and by bytes and gives up
 * the least recently used entries first. Each table case stores texts in order, may look some up
 * before the last store, then probes which survived and compares the totals. The last test covers
 * exact matching of texts and clearing.
 */
#include "layout/layout_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layout {
namespace {

std::shared_ptr<const std::string> Text(const std::string& text) {
    return std::make_shared<const std::string>(text);
}

std::shared_ptr<const LayoutResult> Result(std::size_t bytes) {
    return std::make_shared<const LayoutResult>(LayoutResult{true, std::string(bytes, 'x')});
}

// Find() counts as a use, so probing changes the eviction order; call this only after the last
// store. Letters come back in probing order, not by age.
std::string Kept(LayoutCache& cache, const std::vector<std::string>& texts) {
    std::string kept;
    for (const std::string& text : texts) {
        if (cache.Find(text) != nullptr) {
            kept += text;
        }
    }
    return kept;
}

struct CacheCase {
    const char* name;
    std::size_t maxEntries;
    // Text and result both count: "a" with a 9-byte result takes 10.
    std::size_t maxBytes;
    std::vector<std::pair<std::string, std::size_t>> stored;  // text, result bytes, in order
    std::string looked;                                       // texts found once before the last store
    std::string kept;
    std::size_t bytes;
};

void PrintTo(const CacheCase& cacheCase, std::ostream* os) {
    *os << cacheCase.name;
}

class LayoutCacheBounds : public testing::TestWithParam<CacheCase> {};

TEST_P(LayoutCacheBounds, KeepTheMostRecentlyUsed) {
    const CacheCase& c = GetParam();
    LayoutCache cache(c.maxEntries, c.maxBytes);
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
        // With a and b stored and room for two, finding a here leaves b the oldest, so storing c
        // drops b.
        if (i + 1 == c.stored.size()) {
            for (const char looked : c.looked) {
                ASSERT_NE(cache.Find(std::string(1, looked)), nullptr) << looked;
            }
        }
        cache.Store(Text(c.stored[i].first), Result(c.stored[i].second));
    }
    EXPECT_EQ(Kept(cache, {"a", "b", "c", "d"}), c.kept);
    EXPECT_EQ(cache.GetBytes(), c.bytes);
    // Works because every text is a single letter, so the string's length is the number of
    // entries.
    EXPECT_EQ(cache.GetSize(), c.kept.size());
}

// In the bytes case 10 + 10 + 21 = 41 exceeds 30; dropping a leaves 31, so b goes too. An entry of
// 31 is refused without evicting a.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutCacheBounds,
    testing::Values(
        CacheCase{"AllFit", 4, 100, {{"a", 9}, {"b", 9}, {"c", 9}}, "", "abc", 30},
        CacheCase{"EntriesBoundDropsTheOldest", 2, 100, {{"a", 9}, {"b", 9}, {"c", 9}}, "", "bc", 20},
        CacheCase{"AUseKeepsAnEntry", 2, 100, {{"a", 9}, {"b", 9}, {"c", 9}}, "a", "ac", 20},
        CacheCase{"BytesBoundDropsAsManyAsNeeded", 8, 30, {{"a", 9}, {"b", 9}, {"c", 20}}, "", "c", 21},
        CacheCase{"AnEntryOverTheBoundIsNotKept", 8, 30, {{"a", 9}, {"b", 30}}, "", "a", 10},
        CacheCase{"StoringATextAgainReplacesIt", 8, 100, {{"a", 9}, {"b", 9}, {"a", 19}}, "", "ab", 30},
        CacheCase{"NoRoomAtAll", 0, 100, {{"a", 9}}, "", "", 0}),
    [](const testing::TestParamInfo<CacheCase>& param) { return std::string(param.param.name); });

TEST(LayoutCache, FindsByTheWholeTextAndClears) {
    LayoutCache cache;
    const auto result = Result(3);
    cache.Store(Text("digraph { a }"), result);
    // Compares pointers: the stored result itself comes back, not an equal copy.
    EXPECT_EQ(cache.Find("digraph { a }"), result);
    EXPECT_EQ(cache.Find("digraph { a } "), nullptr);
    EXPECT_EQ(cache.Find("digraph { a"), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.Find("digraph { a }"), nullptr);
    EXPECT_EQ(cache.GetBytes(), 0u);
}

}  // namespace
}  // namespace layout
