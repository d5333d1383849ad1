#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace plx {

// String attributes exactly as they were read; keys are ordered byte-wise. The transparent comparator lets
// lookups by a literal or a view skip building a temporary key.
class AttribList : public std::map<std::string, std::string, std::less<>> {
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
