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
#include "math/float_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 Uint128;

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

// Writes the digits of `v` so that the last one is just before `end`, two at a time.
template <typename Unsigned>
void PutDigitsBefore(char* end, Unsigned v) {
    while (v >= 100) {
        const auto pair = static_cast<unsigned>(v % 100);
        v /= 100;
        end -= 2;
        std::memcpy(end, &kDigitPairs[2 * pair], 2);
    }
    if (v >= 10) {
        std::memcpy(end - 2, &kDigitPairs[2 * static_cast<unsigned>(v)], 2);
    } else {
        end[-1] = static_cast<char>('0' + v);
    }
}

struct Decimal {
    std::uint32_t digits;  // no trailing zeros
    int exponent;          // the value is digits * 10^exponent
};

// The shortest decimal in the rounding interval of c 2^q (ends included when c is even), the nearest to it
// when several are, the even one when two are equally near.
Decimal ShortestDecimal(std::uint32_t c, int q, bool irregular) {
    const int k = irregular ? FloorLog10ThreeQuartersPow2(q) : FloorLog10Pow2(q);
    const int shift = q + FloorLog2Pow10(-k) + 31;
    const std::uint64_t power = kPowersOfTen[-k - kSmallestPower];
    // Four times c, and the ends of its interval, in units of 2^(q-2), scaled to units of 10^k with 32 bits of
    // fraction. Below a power of two the next float down is half as far.
    const std::uint64_t cb = std::uint64_t{c} << 2;
    const std::uint64_t value = MulHigh(cb << shift, power);
    const std::uint64_t low = MulHigh((cb - (irregular ? 1 : 2)) << shift, power);
    const std::uint64_t high = MulHigh((cb + 2) << shift, power);
    const bool endsIn = (c & 1) == 0;
    const auto atLeastLow = [&](std::uint32_t n) {
        const std::uint64_t fixed = std::uint64_t{n} << 32;
        return endsIn ? fixed >= low : fixed > low;
    };
    const auto atMostHigh = [&](std::uint32_t n) {
        const std::uint64_t fixed = std::uint64_t{n} << 32;
        return endsIn ? fixed <= high : fixed < high;
    };

    const auto whole = static_cast<std::uint32_t>(value >> 32);
    Decimal d{};
    // The interval is under ten units wide, so at most one multiple of ten lies in it: the one at or below the
    // value or the one above.
    const std::uint32_t tensBelow = whole / 10 * 10;
    const bool belowIn = atLeastLow(tensBelow);
    const bool aboveIn = atMostHigh(tensBelow + 10);
    if (belowIn != aboveIn) {
        d = {tensBelow / 10 + (aboveIn ? 1 : 0), k + 1};
    } else {
        // At least one unit wide: one of the two units around the value lies in it.
        const bool unitBelowIn = atLeastLow(whole);
        const bool unitAboveIn = atMostHigh(whole + 1);
        std::uint32_t digits = whole;
        if (unitBelowIn != unitAboveIn) {
            digits = unitBelowIn ? whole : whole + 1;
        } else {
            const auto fraction = static_cast<std::uint32_t>(value);
            if (fraction > 0x80000000u || (fraction == 0x80000000u && (whole & 1) != 0)) {
                digits = whole + 1;
            }
        }
        d = {digits, k};
    }
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    return d;
}

char* PutExponent(char* at, int exponent) {
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;  // at most 45 for a float
    std::memcpy(at, &kDigitPairs[2 * magnitude], 2);
    return at + 2;
}

}  // namespace

char* PutShortestFloat(char* at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    if ((bits >> 31) != 0) {
        *at++ = '-';
    }
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    if (biased == 0xFF) {
        std::memcpy(at, fraction != 0 ? "nan" : "inf", 3);
        return at + 3;
    }
    if (biased == 0 && fraction == 0) {
        *at = '0';
        return at + 1;
    }
    const std::uint32_t c = biased == 0 ? fraction : fraction | 0x800000u;
    const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    const Decimal d = ShortestDecimal(c, q, fraction == 0 && biased > 1);

    const int n = DigitCount(d.digits);
    const int scientificExponent = d.exponent + n - 1;
    // Scientific takes the digits, a point when there are two or more, and four for the exponent (a float's
    // is never three digits long).
    const int pointLength = n > 1 ? 1 : 0;
    if (d.exponent >= 0) {
        if (d.exponent <= 4 + pointLength) {
            // A whole number of at most 14 digits, written exactly.
            const std::uint64_t exact = q >= 0 ? std::uint64_t{c} << q : std::uint64_t{c >> -q};
            const int length = DigitCount(exact);
            PutDigitsBefore(at + length, exact);
            return at + length;
        }
    } else if (scientificExponent >= 0) {
        // d.d: always shorter than the scientific form.
        const int wholeDigits = scientificExponent + 1;
        PutDigitsBefore(at + n, d.digits);
        std::memmove(at + wholeDigits + 1, at + wholeDigits, static_cast<std::size_t>(n - wholeDigits));
        at[wholeDigits] = '.';
        return at + n + 1;
    } else if (scientificExponent >= -3 - pointLength) {
        // 0.0d: two for "0.", the zeros after the point, the digits.
        const int zeros = -scientificExponent - 1;
        at[0] = '0';
        at[1] = '.';
        std::memset(at + 2, '0', static_cast<std::size_t>(zeros));
        PutDigitsBefore(at + 2 + zeros + n, d.digits);
        return at + 2 + zeros + n;
    }
    PutDigitsBefore(at + 1 + n, d.digits);
    at[0] = at[1];
    if (n > 1) {
        at[1] = '.';
        at += n + 1;
    } else {
        at += 1;
    }
    return PutExponent(at, scientificExponent);
}
