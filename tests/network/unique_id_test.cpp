/*
 * Pins down the text form, the ordering and the random generation of UniqueId. ToString and Parse
 * are checked as inverses on one hand-built id, and Parse must return an empty optional for near
 * misses of the braced form. The ordering test then leans on ToString, sorting the same ids once
 * as values and once as text and expecting both lists to agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "network/unique_id.h"
#include "tests/network/network_generator.h"

namespace {

TEST(UniqueId, CanonicalTextAndBack) {
    UniqueId id;
    id.m_data1 = 0x0123ABCD;
    id.m_data2 = 0x00EF;
    id.m_data3 = 0xA001;
    // The first two bytes form the fourth group, FE10, and the other six the last one,
    // 007A990BC201. Zeros such as 0x00 and 0x0B check that each byte prints as two digits.
    id.m_data4 = {0xFE, 0x10, 0x00, 0x7A, 0x99, 0x0B, 0xC2, 0x01};
    EXPECT_EQ(id.ToString(), "{0123ABCD-00EF-A001-FE10-007A990BC201}");
    EXPECT_EQ(UniqueId::Parse("{0123ABCD-00EF-A001-FE10-007A990BC201}"), id);
    EXPECT_EQ(UniqueId::Parse("{0123abcd-00ef-a001-fe10-007a990bc201}"), id);
    EXPECT_EQ(UniqueId{}.ToString(), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(UniqueId{}.IsNull());
    EXPECT_FALSE(id.IsNull());
}

TEST(UniqueId, ParseRefusesAnythingButTheBracedForm) {
    for (const char* text : {
             "",
             "0123ABCD-00EF-A001-FE10-007A990BC201",        // no braces
             "{0123ABCD-00EF-A001-FE10-007A990BC201",       // no closing brace
             "{0123ABCD-00EF-A001-FE10-007A990BC2011}",     // one digit too many
             "{0123ABCD-00EF-A001-FE10-007A990BC20}",       // one too few
             "{0123ABCD00EF-A001-FE10-007A990BC201-}",      // hyphen misplaced
             "{0123ABCG-00EF-A001-FE10-007A990BC201}",      // not hexadecimal
             "{+123ABCD-00EF-A001-FE10-007A990BC201}",      // sign
             "(0123ABCD-00EF-A001-FE10-007A990BC201)",      // wrong brackets
             "<id>{0123ABCD-00EF-A001-FE10-007A990BC201}",  // glued tag
         }) {
        EXPECT_FALSE(UniqueId::Parse(text).has_value()) << text;
    }
}

// The map order of ids must be the byte order of their upper-case texts, part by part.
TEST(UniqueId, OrderingFollowsTheCanonicalText) {
    UniqueId ten;
    ten.m_data1 = 10;
    UniqueId sixteen;
    sixteen.m_data1 = 16;
    EXPECT_LT(ten, sixteen);
    EXPECT_LT(ten.ToString(), sixteen.ToString());

    // Ids that differ in one part only, at the most and least significant ends of each part.
    std::mt19937_64 rng(3);
    std::vector<UniqueId> ids;
    for (int i = 0; i < 2000; ++i) {
        UniqueId id = netgen::RandomId(rng);
        if (i % 4 == 0) {
            // Flips the top bit of one byte in a copy of the previous id, so the two differ in a
            // single bit. As i is a multiple of 4 here, i % 8 picks byte 0 or byte 4.
            id = ids.empty() ? id : ids.back();
            id.m_data4[static_cast<std::size_t>(i) % 8] ^= 0x80;
        } else if (i % 4 == 1) {
            // Only 0, 1 and 2 occur here, so many ids tie on m_data1 and m_data2 decides. 0x00FF
            // must sort before 0xFF00; comparing their little-endian bytes would reverse them.
            id.m_data1 = static_cast<std::uint32_t>(i % 3);
            id.m_data2 = static_cast<std::uint16_t>(i % 5 == 0 ? 0xFF00 : 0x00FF);
        }
        ids.push_back(id);
    }
    std::vector<UniqueId> byId = ids;
    std::sort(byId.begin(), byId.end());
    std::vector<std::string> byText;
    for (const auto& id : ids) {
        byText.push_back(id.ToString());
    }
    std::sort(byText.begin(), byText.end());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(byId[i].ToString(), byText[i]);
    }
}

TEST(UniqueId, GeneratedIdsAreDistinctVersionFour) {
    std::set<UniqueId> seen;
    for (int i = 0; i < 10000; ++i) {
        const UniqueId id = UniqueId::Generate();
        // The top four bits of m_data3 hold the version, and the top two bits of m_data4[0] hold
        // the variant, binary 10.
        EXPECT_EQ(id.m_data3 >> 12, 4);
        EXPECT_EQ(id.m_data4[0] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id).second);
    }
}

}  // namespace
