#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// Laid-out diagrams kept by the text they were laid out from, so that a text is laid out once. The least
// recently used go first when either bound is reached; an entry larger than the byte bound is not kept.
namespace layout {

struct LayoutResult {
    bool laidOut = false;
    // The xdot text when laid out, otherwise the reason (without "The diagram could not be laid out: ").
    std::string text;
};

class LayoutCache {
public:
    explicit LayoutCache(std::size_t maxEntries = 64, std::size_t maxBytes = std::size_t{64} << 20);

    // The result for `dot`, now the most recently used; null when there is none.
    std::shared_ptr<const LayoutResult> Find(std::string_view dot);
    void Store(std::shared_ptr<const std::string> dot, std::shared_ptr<const LayoutResult> result);
    void Clear();

    std::size_t GetSize() const { return m_entries.size(); }
    std::size_t GetBytes() const { return m_bytes; }

private:
    struct Entry {
        std::shared_ptr<const std::string> dot;
        std::shared_ptr<const LayoutResult> result;
        std::size_t bytes = 0;
    };
    void Evict(std::list<Entry>::iterator entry);

    std::size_t m_maxEntries;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::list<Entry> m_entries;                                                // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_index;  // views of the entries' texts
};

}  // namespace layout
