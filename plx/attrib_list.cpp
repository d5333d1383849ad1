/*
 * Looks up, inserts and merges string attributes on top of the ordered map, searching with string
 * views so that a key string is built only when an entry is added.
 */
#include "plx/attrib_list.h"

#include <iterator>
#include <utility>

namespace plx {

AttribList::~AttribList() = default;

std::string AttribList::Get(std::string_view name) const {
    auto it = find(name);
    return it == end() ? std::string() : it->second;
}

bool AttribList::Has(std::string_view name) const {
    return find(name) != end();
}

std::string& AttribList::Ref(std::string_view name) {
    auto it = lower_bound(name);
    // The lower bound is either the entry itself or the place where it belongs, so it serves as
    // the insertion hint and no second search is needed.
    if (it == end() || it->first != name) {
        it = emplace_hint(it, std::string(name), std::string());
    }
    return it->second;
}

void AttribList::Erase(std::string_view name) {
    auto it = find(name);
    if (it != end()) {
        erase(it);
    }
}

void AttribList::Merge(const AttribList& other) {
    if (&other == this) {
        return;
    }
    if (empty()) {
        *this = other;
        return;
    }
    for (const auto& [key, value] : other) {
        auto it = lower_bound(key);
        if (it != end() && it->first == key) {
            it->second = value;
        } else {
            emplace_hint(it, key, value);
        }
    }
}

void AttribList::Merge(AttribList&& other) {
    if (&other == this) {
        return;
    }
    if (empty()) {
        *this = std::move(other);
        return;
    }
    // Entries this list lacks change lists whole, without a new allocation.
    for (auto it = other.begin(); it != other.end();) {
        // Taken before the node can be extracted: afterwards it belongs to this list, and stepping
        // on from it would walk the wrong map.
        auto next = std::next(it);
        auto mine = lower_bound(it->first);
        if (mine != end() && mine->first == it->first) {
            // Only the value is taken; the emptied entry stays behind in other.
            mine->second = std::move(it->second);
        } else {
            insert(mine, other.extract(it));
        }
        it = next;
    }
}

}  // namespace plx
