#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace plx {

// Byte-wise order of attribute names. Names are short and mostly differ in their first bytes, where a plain
// loop beats a call to memcmp; being transparent, it lets lookups by a literal or a view skip a temporary
// key.
struct AttribNameLess {
    using is_transparent = void;

    static bool Less(std::string_view a, std::string_view b) noexcept {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i) {
            if (a[i] != b[i]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
            }
        }
        return a.size() < b.size();
    }
    bool operator()(std::string_view a, std::string_view b) const noexcept { return Less(a, b); }
};

// String attributes exactly as they were read, keys in byte-wise order.
class AttribList : public std::map<std::string, std::string, AttribNameLess> {
public:
    AttribList() = default;
    AttribList(const AttribList&) = default;
    AttribList(AttribList&&) noexcept = default;
    AttribList& operator=(const AttribList&) = default;
    AttribList& operator=(AttribList&&) noexcept = default;
    virtual ~AttribList();

    // Copy of the value, or the empty string when the name is absent.
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const;
    // The value, inserted empty when absent.
    std::string& Ref(std::string_view name);
    void Erase(std::string_view name);
    // this[key] = value for every entry of other; entries other lacks stay as they are.
    void Merge(const AttribList& other);
    // The same, taking the values out of other, which is left in an unspecified state.
    void Merge(AttribList&& other);
};

}  // namespace plx
