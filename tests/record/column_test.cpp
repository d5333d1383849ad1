/*
 * Checks that a column storing its rows in runs gives back what was appended, also after rows are
 * cut from either end and more are added. Fill and Read turn a string into a column and back, so
 * the expected rows are plain substrings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "record/column.h"

namespace {

// Each character of a pattern is the value of one row.
cColumn<char> Fill(const std::string& pattern) {
    cColumn<char> column;
    for (const char c : pattern) {
        column.Append(c);
    }
    return column;
}

std::string Read(const cColumn<char>& column) {
    std::string out;
    for (std::size_t row = 0; row < column.Size(); ++row) {
        out += column.At(row);
    }
    return out;
}

class ColumnPatterns : public ::testing::TestWithParam<std::string> {};

TEST_P(ColumnPatterns, EveryRowReadsBackAfterAppendDropAndTruncate) {
    const std::string pattern = GetParam();
    EXPECT_EQ(Read(Fill(pattern)), pattern);
    // Both ends are included, so the cuts range from removing nothing to removing everything.
    // Dropping 3 from "aabbbcdd" lands inside a run and must leave "bbcdd".
    for (std::size_t cut = 0; cut <= pattern.size(); ++cut) {
        cColumn<char> dropped = Fill(pattern);
        dropped.DropFront(cut);
        EXPECT_EQ(Read(dropped), pattern.substr(cut)) << "dropping " << cut;
        // A dropped column goes on growing as if it had begun there.
        dropped.Append('z');
        dropped.Append('z');
        EXPECT_EQ(Read(dropped), pattern.substr(cut) + "zz") << "dropping " << cut;

        cColumn<char> truncated = Fill(pattern);
        truncated.Truncate(cut);
        EXPECT_EQ(Read(truncated), pattern.substr(0, cut)) << "keeping " << cut;
        // What comes after a cut starts from the kept rows, whatever the runs looked like there.
        for (const char c : pattern) {
            truncated.Append(c);
        }
        EXPECT_EQ(Read(truncated), pattern.substr(0, cut) + pattern) << "keeping " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ColumnPatterns,
                         ::testing::Values("a", "aaaa", "abcd", "aabbbcdd", "abab", "abbbbbc", "aaabcdeeeef",
                                           "abcddddefgh", "aab", "abb", "aaaabaaaab"));

TEST(Column, StoresAnUnchangedValueOnceAndAChangingOneWithoutRowNumbers) {
    cColumn<float> still;
    cColumn<float> moving;
    for (int row = 0; row < 1000; ++row) {
        still.Append(2.5f);
        moving.Append(static_cast<float>(row));
    }
    // A thousand equal rows are one run, and so are a thousand changing ones. The 64 bytes allow
    // for bookkeeping; a row number next to each float would go far beyond that.
    EXPECT_EQ(still.RunCount(), 1u);
    EXPECT_EQ(moving.RunCount(), 1u);
    EXPECT_LT(moving.StoredBytes(), 1000 * sizeof(float) + 64);
    EXPECT_EQ(moving.At(777), 777.0f);
}

// The two zeros compare equal with ==, so a column that detected changes that way would merge them
// and lose the sign. The test asks for the sign bit for the same reason.
TEST(Column, NegativeZeroIsAChangeFromZero) {
    cColumn<float> column;
    column.Append(0.0f);
    column.Append(-0.0f);
    EXPECT_TRUE(std::signbit(column.At(1)));
    EXPECT_FALSE(std::signbit(column.At(0)));
}

}  // namespace
