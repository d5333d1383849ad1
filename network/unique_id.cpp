#include "network/unique_id.h"

#include "network/token_reader.h"

#include <cstring>
#include <random>

namespace {

// xoshiro256**: fast enough for the one id every waypoint and edge gets when it is made, even
// while a large file is read; seeded once per thread from the system's entropy source.
class IdEngine {
public:
    IdEngine() {
        std::random_device device;
        for (auto& word : m_state) {
            word = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        }
        if ((m_state[0] | m_state[1] | m_state[2] | m_state[3]) == 0) {
            m_state[0] = 0x9E3779B97F4A7C15ull;  // the one state the generator cannot leave
        }
    }

    std::uint64_t Next() {
        const std::uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = Rotl(m_state[3], 45);
        return result;
    }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t m_state[4];
};

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Positions of the digits in the braced form, most significant nibble first, 32 in all.
constexpr int kDigitPositions[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                                     20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

// HexDigitValue of every byte, so that reading the 32 digits of an id takes no branch per digit.
constexpr auto kHexValue = [] {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<std::int8_t>(wpn::HexDigitValue(static_cast<char>(c)));
    }
    return table;
}();

// The id as its 16 bytes in text order (the parts big-endian).
std::array<std::uint8_t, 16> TextBytes(const UniqueId& id) {
    std::array<std::uint8_t, 16> b{};
    b[0] = static_cast<std::uint8_t>(id.m_data1 >> 24);
    b[1] = static_cast<std::uint8_t>(id.m_data1 >> 16);
    b[2] = static_cast<std::uint8_t>(id.m_data1 >> 8);
    b[3] = static_cast<std::uint8_t>(id.m_data1);
    b[4] = static_cast<std::uint8_t>(id.m_data2 >> 8);
    b[5] = static_cast<std::uint8_t>(id.m_data2);
    b[6] = static_cast<std::uint8_t>(id.m_data3 >> 8);
    b[7] = static_cast<std::uint8_t>(id.m_data3);
    std::memcpy(&b[8], id.m_data4.data(), 8);
    return b;
}

}  // namespace

UniqueId UniqueId::Generate() {
    thread_local IdEngine engine;
    const std::uint64_t hi = engine.Next();
    const std::uint64_t lo = engine.Next();
    UniqueId id;
    id.m_data1 = static_cast<std::uint32_t>(hi >> 32);
    id.m_data2 = static_cast<std::uint16_t>(hi >> 16);
    // Version 4 (random) in the top nibble of the third part, variant 10xx in byte 0.
    id.m_data3 = static_cast<std::uint16_t>((hi & 0x0FFFu) | 0x4000u);
    for (int i = 0; i < 8; ++i) {
        id.m_data4[i] = static_cast<std::uint8_t>(lo >> (8 * (7 - i)));
    }
    id.m_data4[0] = static_cast<std::uint8_t>((id.m_data4[0] & 0x3Fu) | 0x80u);
    return id;
}

std::string UniqueId::ToString() const {
    std::string text(kTextSize, '\0');
    ToChars(text.data());
    return text;
}

void UniqueId::ToChars(char* out) const {
    std::memcpy(out, "{00000000-0000-0000-0000-000000000000}", kTextSize);
    const auto bytes = TextBytes(*this);
    for (int i = 0; i < 16; ++i) {
        out[kDigitPositions[2 * i]] = kUpperHex[bytes[i] >> 4];
        out[kDigitPositions[2 * i + 1]] = kUpperHex[bytes[i] & 0x0F];
    }
}

std::optional<UniqueId> UniqueId::Parse(std::string_view text) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    std::uint8_t bytes[16];
    int bad = 0;  // negative once any digit was not one
    for (int i = 0; i < 16; ++i) {
        const int high = kHexValue[static_cast<unsigned char>(text[kDigitPositions[2 * i]])];
        const int low = kHexValue[static_cast<unsigned char>(text[kDigitPositions[2 * i + 1]])];
        bad |= high | low;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (bad < 0) {
        return std::nullopt;
    }
    UniqueId id;
    id.m_data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    id.m_data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    id.m_data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(id.m_data4.data(), &bytes[8], 8);
    return id;
}

std::size_t std::hash<UniqueId>::operator()(const UniqueId& id) const noexcept {
    std::uint64_t lo = 0;
    std::memcpy(&lo, id.m_data4.data(), 8);
    std::uint64_t x = (static_cast<std::uint64_t>(id.m_data1) << 32 |
                       static_cast<std::uint64_t>(id.m_data2) << 16 | id.m_data3) *
                          0x9E3779B97F4A7C15ull ^
                      lo;
    // The finaliser of MurmurHash3: every input bit reaches every output bit.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
}
