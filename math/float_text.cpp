// The shortest decimal that reads back as a float, found the Schubfach way (Giulietti): scale the float and the
// two ends of its rounding interval by a power of ten chosen so that the interval spans between one and ten
// units, then take the candidate with one digit fewer if the interval holds one, else the nearer of the two
// whole units around the value. Each scaling is one 64 x 64-bit multiply by a table entry; 32 fraction bits of
// the product are kept, which is enough for every binary32 input to tell an exact end or a half from a near
// one (tools/float_text_exhaustive.cpp checks all 2^32 of them against std::to_chars).
//
// The text then follows std::to_chars without a format: fixed or scientific, whichever is shorter, fixed on a
// tie; a whole number in fixed form is the float's exact value, as printf would write it, not the shortest
// digits padded with zeros.
//
// A writer of many different numbers cannot predict which way the tests on the digits go, so they are all
// made and combined without branches, and the text is put together in registers and written in stores of
// fixed sizes, which cost the same whatever the number of digits.
#include "math/float_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

__extension__ typedef unsigned __int128 Uint128;

static_assert(std::endian::native == std::endian::little, "the digits are put together in little-endian words");

// 10^e for e = kSmallestPower.., scaled into [2^63, 2^64) and rounded up; printed by tools/float_text_powers.py.
constexpr int kSmallestPower = -31;
constexpr std::uint64_t kPowersOfTen[] = {
    0x81ceb32c4b43fcf5, 0xa2425ff75e14fc32, 0xcad2f7f5359a3b3f,
    0xfd87b5f28300ca0e, 0x9e74d1b791e07e49, 0xc612062576589ddb,
    0xf79687aed3eec552, 0x9abe14cd44753b53, 0xc16d9a0095928a28,
    0xf1c90080baf72cb2, 0x971da05074da7bef, 0xbce5086492111aeb,
    0xec1e4a7db69561a6, 0x9392ee8e921d5d08, 0xb877aa3236a4b44a,
    0xe69594bec44de15c, 0x901d7cf73ab0acda, 0xb424dc35095cd810,
    0xe12e13424bb40e14, 0x8cbccc096f5088cc, 0xafebff0bcb24aaff,
    0xdbe6fecebdedd5bf, 0x89705f4136b4a598, 0xabcc77118461cefd,
    0xd6bf94d5e57a42bd, 0x8637bd05af6c69b6, 0xa7c5ac471b478424,
    0xd1b71758e219652c, 0x83126e978d4fdf3c, 0xa3d70a3d70a3d70b,
    0xcccccccccccccccd, 0x8000000000000000, 0xa000000000000000,
    0xc800000000000000, 0xfa00000000000000, 0x9c40000000000000,
    0xc350000000000000, 0xf424000000000000, 0x9896800000000000,
    0xbebc200000000000, 0xee6b280000000000, 0x9502f90000000000,
    0xba43b74000000000, 0xe8d4a51000000000, 0x9184e72a00000000,
    0xb5e620f480000000, 0xe35fa931a0000000, 0x8e1bc9bf04000000,
    0xb1a2bc2ec5000000, 0xde0b6b3a76400000, 0x8ac7230489e80000,
    0xad78ebc5ac620000, 0xd8d726b7177a8000, 0x878678326eac9000,
    0xa968163f0a57b400, 0xd3c21bcecceda100, 0x84595161401484a0,
    0xa56fa5b99019a5c8, 0xcecb8f27f4200f3a, 0x813f3978f8940985,
    0xa18f07d736b90be6, 0xc9f2c9cd04674edf, 0xfc6f7c4045812297,
    0x9dc5ada82b70b59e, 0xc5371912364ce306, 0xf684df56c3e01bc7,
    0x9a130b963a6c115d, 0xc097ce7bc90715b4, 0xf0bdc21abb48db21,
    0x96769950b50d88f5, 0xbc143fa4e250eb32, 0xeb194f8e1ae525fe,
    0x92efd1b8d0cf37bf, 0xb7abc627050305ae, 0xe596b7b0c643c71a,
    0x8f7e32ce7bea5c70, 0xb35dbf821ae4f38c,
};

// floor(q log10 2), floor(log10(3/4 2^q)) and floor(e log2 10) over the exponents that occur here (the table
// script checks them).
constexpr int FloorLog10Pow2(int q) { return (q * 78913) >> 18; }
constexpr int FloorLog10ThreeQuartersPow2(int q) { return (q * 78913 - 32752) >> 18; }
constexpr int FloorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// How c 2^q is scaled by 10^-k: the value 4c 2^(q-2) and the ends of its interval, in units of 2^(q-2), are
// shifted left so that the high word of their product with the table entry is the value in units of 10^k with
// 32 bits of fraction.
struct Scale {
    std::uint64_t power;
    int shift;  // of c itself, two more than that of 4c
    int k;
};

constexpr Scale ScaleFor(int q, int k) {
    return {kPowersOfTen[-k - kSmallestPower], q + FloorLog2Pow10(-k) + 33, k};
}

// By biased exponent, for every c but a power of two above the smallest normal.
constexpr auto kScales = [] {
    std::array<Scale, 255> scales{};
    for (int biased = 0; biased < 255; ++biased) {
        const int q = biased == 0 ? -149 : biased - 150;
        scales[biased] = ScaleFor(q, FloorLog10Pow2(q));
    }
    return scales;
}();

constexpr std::uint64_t MulHigh(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>((static_cast<Uint128>(a) * b) >> 64);
}

constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr auto kPowersOfTenWhole = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 10;
    }
    return powers;
}();

int DigitCount(std::uint64_t v) {
    const int guess = (static_cast<int>(std::bit_width(v | 1)) * 1233) >> 12;
    return guess + (v >= kPowersOfTenWhole[guess] ? 1 : 0);
}

// The eight digits of v < 10^8 as characters in one word, the first in the lowest byte.
#if defined(__SSE2__)
// Each half of four digits goes into four 16-bit lanes, which divide it by 1000, 100, 10 and 1 at once (two
// multiplies that keep the high half: 4x times 8389, 5243, 3277, 32768, then times 2^-9, 2^-5, 2^-1, 2^-1
// give those quotients exactly for every x below 10^4); a digit is its quotient less ten times the quotient
// of the lane before. The integer units, which the rest of the formatter keeps busy, are spared the work.
std::uint64_t EightDigits(std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v - high * 10000;
    const __m128i halves = _mm_cvtsi32_si128(static_cast<int>(high | (low << 16)));
    const __m128i twice = _mm_unpacklo_epi16(halves, halves);
    const __m128i lanes = _mm_unpacklo_epi32(twice, twice);
    const __m128i quotients = _mm_mulhi_epu16(
        _mm_mulhi_epu16(_mm_slli_epi16(lanes, 2), _mm_setr_epi16(8389, 5243, 3277, -32768, 8389, 5243, 3277, -32768)),
        _mm_setr_epi16(128, 2048, -32768, -32768, 128, 2048, -32768, -32768));
    // The lane before the first of each half shifts in as zero; ten times the last falls out.
    const __m128i digits =
        _mm_sub_epi16(quotients, _mm_slli_epi64(_mm_mullo_epi16(quotients, _mm_set1_epi16(10)), 16));
    const __m128i text = _mm_add_epi8(_mm_packus_epi16(digits, digits), _mm_set1_epi8('0'));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(text));
}
#else
std::uint64_t Pair(std::uint32_t v) {
    std::uint16_t pair;
    std::memcpy(&pair, &kDigitPairs[2 * v], 2);
    return pair;
}

// The four pairs come from divisions made side by side rather than one after another.
std::uint64_t EightDigits(std::uint32_t v) {
    const std::uint32_t millions = v / 1000000, tenThousands = v / 10000, hundreds = v / 100;
    return Pair(millions) | Pair(tenThousands - 100 * millions) << 16 | Pair(hundreds - 100 * tenThousands) << 32 |
           Pair(v - 100 * hundreds) << 48;
}
#endif

void PutEight(char* at, std::uint64_t text) { std::memcpy(at, &text, 8); }
void PutSixteen(char* at, Uint128 text) { std::memcpy(at, &text, 16); }

struct Decimal {
    std::uint32_t digits;  // no trailing zeros
    int exponent;          // the value is digits * 10^exponent
};

// The shortest decimal in the rounding interval of c 2^q (ends included when c is even), the nearest to it
// when several are, the even one when two are equally near. `lowStep` is how far below the value its
// interval reaches, in the units of the shifted c: half the gap to the float below, which is half as far as
// the one above when c is a power of two.
[[gnu::always_inline]] inline Decimal ShortestDecimal(std::uint32_t c, const Scale& scale, std::uint64_t lowStep) {
    const std::uint64_t shifted = std::uint64_t{c} << scale.shift;
    const std::uint64_t highStep = std::uint64_t{1} << (scale.shift - 1);
    const std::uint64_t value = MulHigh(shifted, scale.power);
    // The whole units the interval holds: from lowest to highest. An end is in it when c is even; for an odd c
    // the ends move in by the least step.
    const std::uint64_t odd = c & 1;
    const auto lowestUnit = static_cast<std::uint32_t>(
        (MulHigh(shifted - lowStep, scale.power) + odd + 0xFFFFFFFFu) >> 32);
    const auto highestUnit = static_cast<std::uint32_t>((MulHigh(shifted + highStep, scale.power) - odd) >> 32);

    // The interval is under ten units wide, so it holds at most one multiple of ten, and the largest multiple
    // of ten up to its top is that one if any.
    const std::uint32_t tens = highestUnit / 10;
    const std::uint32_t ten = static_cast<std::uint32_t>(tens * 10 >= lowestUnit);
    // It is at least one unit wide, so one of the two units around the value lies in it; the nearer is taken
    // when both do, the even one on a tie.
    const auto whole = static_cast<std::uint32_t>(value >> 32);
    const auto unitBelowIn = static_cast<std::uint32_t>(whole >= lowestUnit);
    const auto unitAboveIn = static_cast<std::uint32_t>(whole + 1 <= highestUnit);
    const std::uint64_t fraction = static_cast<std::uint32_t>(value);
    const auto nearerAbove = static_cast<std::uint32_t>(fraction + (whole & 1) > 0x80000000u);
    const std::uint32_t unit = whole + (unitAboveIn & ((unitBelowIn ^ 1) | nearerAbove));
    const std::uint32_t tenMask = 0 - ten;
    Decimal d{(tens & tenMask) | (unit & ~tenMask), scale.k + static_cast<int>(ten)};
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    return d;
}

// A power of two above the smallest normal: its interval is narrower below, and so the power of ten too may
// have to be one smaller.
[[gnu::noinline]] Scale ScaleOfPowerOfTwo(int q) { return ScaleFor(q, FloorLog10ThreeQuartersPow2(q)); }

[[gnu::noinline]] char* PutNotFinite(char* at, std::uint32_t fraction) {
    std::memcpy(at, fraction != 0 ? "nan" : "inf", 3);
    return at + 3;
}

// The whole number c 2^q of at most 14 digits, exactly.
[[gnu::noinline]] char* PutWhole(char* at, std::uint32_t c, std::uint32_t biased) {
    const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    const std::uint64_t exact = q >= 0 ? std::uint64_t{c} << q : std::uint64_t{c >> -q};
    const int length = DigitCount(exact);
    const Uint128 text = EightDigits(static_cast<std::uint32_t>(exact / 100000000)) |
                         (Uint128{EightDigits(static_cast<std::uint32_t>(exact % 100000000))} << 64);
    PutSixteen(at, text >> (8 * (16 - length)));
    return at + length;
}

void PutWord(char* at, std::uint64_t text) { PutEight(at, text); }
void PutWord(char* at, Uint128 text) { PutSixteen(at, text); }

// The n digits in `text` (the first in its lowest byte) times 10^exponent, other than a whole number in
// fixed form. Whatever the word holds after the digits is written too, past the end of the text: with the
// sign, the stores here and in PutWhole reach at most 26 characters from the start, within the 32 the
// caller gives.
template <typename Word>
char* PutDigits(char* at, Word text, int n, int exponent) {
    const int scientificExponent = exponent + n - 1;
    if (exponent < 0 && scientificExponent >= 0) {
        // d.d, always shorter than the scientific form: the digits, then again those after the point one
        // place further on, then the point.
        const int wholeDigits = scientificExponent + 1;
        PutWord(at, text);
        PutWord(at + wholeDigits + 1, text >> (8 * wholeDigits));
        at[wholeDigits] = '.';
        return at + n + 1;
    }
    // Scientific takes the digits, a point when there are two or more, and four for the exponent (a float's
    // is never three digits long).
    const int pointLength = n > 1 ? 1 : 0;
    if (exponent < 0 && scientificExponent >= -3 - pointLength) {
        // 0.0d: "0.", the zeros after the point, the digits.
        std::memcpy(at, "0.000000", 8);
        at += 2 + (-scientificExponent - 1);
        PutWord(at, text);
        return at + n;
    }
    at[0] = static_cast<char>(text);
    at[1] = '.';
    PutWord(at + 2, text >> 8);
    at += n + pointLength;
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;  // at most 45
    const char exponentText[4] = {'e', scientificExponent < 0 ? '-' : '+', kDigitPairs[2 * magnitude],
                                  kDigitPairs[2 * magnitude + 1]};
    std::memcpy(at, exponentText, 4);
    return at + 4;
}

// Fixed form is the shorter (or as short) for a whole number up to five zeros after its digits, four after a
// single digit.
bool WrittenWhole(int n, int exponent) { return exponent >= 0 && exponent <= 4 + (n > 1 ? 1 : 0); }

// Nine digits: the first is a 1, since d.digits is below 10 times 2^24.
[[gnu::noinline]] char* PutNineDigits(char* at, Decimal d, std::uint32_t c, std::uint32_t biased) {
    if (WrittenWhole(9, d.exponent)) {
        return PutWhole(at, c, biased);
    }
    return PutDigits(at, '1' | (Uint128{EightDigits(d.digits - 100000000)} << 8), 9, d.exponent);
}

}  // namespace

char* PutShortestFloat(char* at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    *at = '-';
    at += bits >> 31;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    if (biased == 0xFF) [[unlikely]] {
        return PutNotFinite(at, fraction);
    }
    const std::uint32_t c = fraction | (static_cast<std::uint32_t>(biased != 0) << 23);
    Scale scale = kScales[biased];
    std::uint64_t lowStep = std::uint64_t{1} << (scale.shift - 1);
    if (fraction == 0) [[unlikely]] {
        if (biased == 0) {
            *at = '0';
            return at + 1;
        }
        if (biased > 1) {
            scale = ScaleOfPowerOfTwo(static_cast<int>(biased) - 150);
            lowStep = std::uint64_t{1} << (scale.shift - 2);
        }
    }
    const Decimal d = ShortestDecimal(c, scale, lowStep);

    if (d.digits >= 100000000) [[unlikely]] {
        return PutNineDigits(at, d, c, biased);
    }
    // Eight digits or fewer, without the zeros before them, which are found in the word.
    const std::uint64_t eight = EightDigits(d.digits);
    const int zeroBits = std::countr_zero((eight - 0x3030303030303030ull) | (std::uint64_t{1} << 63)) & ~7;
    const int n = 8 - (zeroBits >> 3);
    if (WrittenWhole(n, d.exponent)) [[unlikely]] {
        return PutWhole(at, c, biased);
    }
    return PutDigits(at, eight >> zeroBits, n, d.exponent);
}
