#include "math/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace {

std::string Ours(float value) {
    char text[32];
    return std::string(text, PutShortestFloat(text, value));
}

std::string Library(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

struct Case {
    std::uint32_t bits;
    const char* text;
};

// The forms std::to_chars chooses between, pinned as text so that a change in either shows.
constexpr Case kCases[] = {
    {0x00000000, "0"},
    {0x80000000, "-0"},
    {0x7f800000, "inf"},
    {0xff800000, "-inf"},
    {0x7fc00000, "nan"},
    {0xffc00000, "-nan"},
    {0x7f800001, "nan"},            // a signalling NaN reads the same
    {0xffbfffff, "-nan"},
    {0x00000001, "1e-45"},           // the smallest subnormal
    {0x80000001, "-1e-45"},
    {0x00000002, "3e-45"},
    {0x007fffff, "1.1754942e-38"},   // the largest subnormal
    {0x00800000, "1.1754944e-38"},   // the smallest normal
    {0x7f7fffff, "3.4028235e+38"},   // the largest finite
    {0xff7fffff, "-3.4028235e+38"},
    {0x7e967699, "1e+38"},
    {0x3f800000, "1"},
    {0x3f800001, "1.0000001"},
    {0x3f7fffff, "0.99999994"},
    {0x3dcccccd, "0.1"},
    {0x3e4ccccd, "0.2"},
    {0x3e99999a, "0.3"},
    {0x3a83126f, "0.001"},           // fixed on a tie with 1e-03
    {0x38d1b717, "1e-04"},           // scientific is shorter than 0.0001
    {0x391d4952, "0.00015"},         // fixed on a tie with 1.5e-04
    {0x3727c5ac, "1e-05"},
    {0x461c4000, "10000"},           // fixed on a tie with 1e+04
    {0x47c35000, "1e+05"},
    {0x4b189680, "1e+07"},
    {0x501502f9, "1e+10"},
    {0x4b800000, "16777216"},
    {0x4b800001, "16777218"},
    {0x4c000001, "33554436"},
    {0x51e5f4c9, "123456790528"},    // a whole number in fixed form is the exact value, not 123456790000
    {0x53800000, "1099511627776"},   // 1.0995116e+12 is as long: fixed
    {0x55000000, "8.796093e+12"},
    {0x5533a73c, "1.2345678e+13"},
    {0x43fa0000, "500"},
    {0xc3fa0000, "-500"},
    {0x42f6e979, "123.456"},
    {0xc2f6e979, "-123.456"},
    {0x4049999a, "3.15"},
    {0x3f000000, "0.5"},
    {0x7f000000, "1.7014118e+38"},  // a power of two: the interval below is half as wide
    {0x4c800000, "67108864"},
    {0x00400000, "5.877472e-39"},
};

TEST(FloatText, EdgeCasesReadAsToCharsWritesThem) {
    for (const Case& c : kCases) {
        const auto value = std::bit_cast<float>(c.bits);
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.bits);
        EXPECT_EQ(Library(value), c.text);
        EXPECT_EQ(Ours(value), c.text);
    }
}

TEST(FloatText, MatchesToCharsAcrossEveryExponent) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::uint32_t> fraction(0, 0x7FFFFF);
    int mismatches = 0;
    for (std::uint32_t biased = 0; biased < 255; ++biased) {
        for (int i = 0; i < 8192; ++i) {
            // The ends of each binade as well as random fractions.
            const std::uint32_t f = i == 0 ? 0 : i == 1 ? 1 : i == 2 ? 0x7FFFFF : fraction(random);
            const std::uint32_t bits = (static_cast<std::uint32_t>(i & 1) << 31) | (biased << 23) | f;
            const auto value = std::bit_cast<float>(bits);
            const std::string ours = Ours(value), library = Library(value);
            if (ours != library && ++mismatches <= 10) {
                ADD_FAILURE() << std::hex << "0x" << bits << ": " << ours << " instead of " << library;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FloatText, MatchesToCharsOnPositions) {
    // Numbers such as the trace writes: positions of a few hundred units, with changing fractions.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const float value = position(random);
        const std::string ours = Ours(value), library = Library(value);
        if (ours != library && ++mismatches <= 10) {
            ADD_FAILURE() << std::hex << "0x" << std::bit_cast<std::uint32_t>(value) << ": " << ours
                          << " instead of " << library;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
