/*
 * Checks how colour texts and colour names turn into packed Color values. ParseColor is run over a
 * table of hexadecimal, hue-saturation-value and named forms, while ColorByName is asked directly
 * for chosen rows, whole families of numbered names and names just outside them. Red sits in the
 * lowest byte, then green, blue and alpha, and a text that can't be read gives 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "plx/color.h"

namespace plx {
namespace {

struct ColorCase {
    const char* text;
    Color expected;
};

class ParseColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(ParseColorTest, GivesTheColour) {
    EXPECT_EQ(ParseColor(GetParam().text), GetParam().expected);
}

// Pure red is 255 because alpha stays 0 when the text gives none; #0000ff80 puts 0x80 = 128 in the
// top byte and 255 in the blue one. Seven digits still give an alpha, from the single last digit,
// but three digits give 0. Three plain numbers are hue, saturation and value, and fractions are
// cut: 0.5 * 255 = 127.5 becomes 127, and 0.5 * 0.5 * 255 = 63.75 becomes 63. Names match whatever
// their case, spaces or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseColorTest,
    testing::Values(ColorCase{"#ff0000", 255}, ColorCase{"#0000ff80", 128u * 16777216u + 255u * 65536u},
                    ColorCase{"#FF8000", MakeColor(255, 128, 0)}, ColorCase{"#123", 0},
                    ColorCase{"#fFfF00", MakeColor(255, 255, 0)},
                    ColorCase{"#ff000001", MakeColor(255, 0, 0, 1)},
                    ColorCase{"#ff00001", MakeColor(255, 0, 0, 1)}, ColorCase{"# ff 00 00", 255},
                    ColorCase{"#ff0000zz", 255},  // two numbers only, and no colour is named 123
                    ColorCase{"0 0 0.5", 127u + 127u * 256u + 127u * 65536u},
                    ColorCase{"1 1 1", 255},  // hue 1 counts as 0
                    ColorCase{"0.5,0.5,0.5", MakeColor(63, 127, 127)},
                    ColorCase{"0.5 1 1", MakeColor(0, 255, 255)},
                    ColorCase{"-3 2 7", 255},  // clamped to 0 1 1
                    ColorCase{"nan nan nan", 0}, ColorCase{"Red", 255}, ColorCase{"no such colour", 0},
                    ColorCase{"", 0}, ColorCase{"Light Grey", MakeColor(211, 211, 211)},
                    ColorCase{"light_grey", MakeColor(211, 211, 211)}));

struct NamedCase {
    const char* name;
    unsigned r, g, b;
};

// The values that the diagrams and the shell rely on, including the ones the HSV round trip bends.
TEST(ColorByNameTest, TellingRows) {
    // The name transparent packs to the same value as white, so the result alone can't tell the
    // two apart.
    const NamedCase rows[] = {
        {"black", 0, 0, 0},           {"white", 255, 255, 255},
        {"red", 255, 0, 0},           {"green", 0, 255, 0},
        {"blue", 0, 0, 255},          {"navy", 0, 0, 128},
        {"lightgrey", 211, 211, 211}, {"lightgray", 211, 211, 211},
        {"gray", 192, 192, 192},      {"grey", 192, 192, 192},
        {"gray0", 0, 0, 0},           {"gray1", 3, 3, 3},
        {"gray50", 127, 127, 127},    {"gray100", 255, 255, 255},
        {"yellow", 255, 252, 0},      {"gold", 255, 210, 0},
        {"orange", 255, 162, 0},      {"cyan", 0, 255, 252},
        {"magenta", 252, 0, 255},     {"purple", 159, 31, 240},
        {"crimson", 220, 20, 62},     {"transparent", 255, 255, 255},
        {"aliceblue", 240, 248, 255}, {"antiquewhite1", 255, 238, 219},
        {"lightblue", 173, 217, 230}, {"maroon", 176, 48, 96},
    };
    for (const NamedCase& row : rows) {
        EXPECT_EQ(ColorByName(row.name), MakeColor(row.r, row.g, row.b)) << row.name;
    }
}

TEST(ColorByNameTest, TableHoldsEveryNameOnce) {
    // The exact size is pinned, so adding or removing a name means changing this number too.
    EXPECT_EQ(ColorNameCount(), 653u);
    // Every suffixed family has 1 to 4, and gray/grey run from 0 to 100 with equal values.
    for (const char* base : {"antiquewhite", "violetred", "lightgoldenrod", "yellow"}) {
        for (int i = 1; i <= 4; ++i) {
            const std::string name = base + std::to_string(i);
            // An unknown name gives 0, which is also the packed value of black, so this check
            // suits only families without a black member.
            EXPECT_NE(ColorByName(name), 0u) << name;
        }
    }
    for (int i = 0; i <= 100; ++i) {
        // The two spellings are compared with each other because gray0 is black: a check for
        // non-zero would fail at i = 0.
        EXPECT_EQ(ColorByName("gray" + std::to_string(i)), ColorByName("grey" + std::to_string(i))) << i;
    }
    EXPECT_EQ(ColorByName("gray101"), 0u);
    EXPECT_EQ(ColorByName("red5"), 0u);
    EXPECT_EQ(ColorByName("REd3"), ColorByName("red3"));
    // The digit is part of the name and is not dropped to fall back on the plain colour.
    EXPECT_NE(ColorByName("red3"), ColorByName("red"));
}

}  // namespace
}  // namespace plx
