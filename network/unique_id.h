#pragma once
// 128-bit ids of waypoints and points of interest, laid out like a GUID.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace unique_id_detail {
inline std::uint64_t BigEndian(const std::array<std::uint8_t, 8>& bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}
}  // namespace unique_id_detail

struct UniqueId {
    std::uint32_t m_data1 = 0;
    std::uint16_t m_data2 = 0;
    std::uint16_t m_data3 = 0;
    std::array<std::uint8_t, 8> m_data4{};

    // A random version-4 id; ids from one run never repeat in practice.
    static UniqueId Generate();

    bool IsNull() const { return *this == UniqueId{}; }

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits: the form files use.
    std::string ToString() const;
    // The same text into a buffer of kTextSize characters, for writers that must not allocate per id.
    static constexpr std::size_t kTextSize = 38;
    void ToChars(char* out) const;

    // Accepts exactly the 38-character braced form, hexadecimal digits in either case.
    static std::optional<UniqueId> Parse(std::string_view text);

    friend bool operator==(const UniqueId&, const UniqueId&) = default;

    // Part by part as unsigned numbers, which sorts ids exactly like their canonical texts.
    friend std::strong_ordering operator<=>(const UniqueId& a, const UniqueId& b) {
        if (a.m_data1 != b.m_data1) {
            return a.m_data1 <=> b.m_data1;
        }
        if (a.m_data2 != b.m_data2) {
            return a.m_data2 <=> b.m_data2;
        }
        if (a.m_data3 != b.m_data3) {
            return a.m_data3 <=> b.m_data3;
        }
        // The eight bytes as one big-endian number: the same order as comparing them one by one.
        return unique_id_detail::BigEndian(a.m_data4) <=> unique_id_detail::BigEndian(b.m_data4);
    }
};

static_assert(sizeof(UniqueId) == 16, "an id is exactly the 16 bytes of a GUID");

// Mixes all 128 bits; ids read from files may be anything but random.
template <>
struct std::hash<UniqueId> {
    std::size_t operator()(const UniqueId& id) const noexcept;
};
