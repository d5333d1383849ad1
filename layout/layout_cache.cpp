/*
 * Pairs a list in order of use, which holds the entries, with a hash index whose keys view the
 * texts in that list. Find moves a hit to the front, Store evicts from the back until the new
 * entry fits, and m_bytes stays the sum of the entries' sizes.
 */
#include "layout/layout_cache.h"

namespace layout {

LayoutCache::LayoutCache(std::size_t maxEntries, std::size_t maxBytes)
    : m_maxEntries(maxEntries), m_maxBytes(maxBytes) {}

std::shared_ptr<const LayoutResult> LayoutCache::Find(std::string_view dot) {
    const auto found = m_index.find(dot);
    if (found == m_index.end()) {
        return nullptr;
    }
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->result;
}

void LayoutCache::Evict(std::list<Entry>::iterator entry) {
    // The index goes first, as its key views text that erasing the entry may free.
    m_index.erase(std::string_view(*entry->dot));
    m_bytes -= entry->bytes;
    m_entries.erase(entry);
}

void LayoutCache::Store(std::shared_ptr<const std::string> dot, std::shared_ptr<const LayoutResult> result) {
    if (!dot || !result) {
        return;
    }
    // The old entry goes even if its replacement proves too large to keep.
    if (const auto found = m_index.find(*dot); found != m_index.end()) {
        Evict(found->second);
    }
    const std::size_t bytes = dot->size() + result->text.size();
    if (bytes > m_maxBytes || m_maxEntries == 0) {
        return;
    }
    while (!m_entries.empty() && (m_entries.size() >= m_maxEntries || m_bytes + bytes > m_maxBytes)) {
        Evict(std::prev(m_entries.end()));
    }
    m_entries.push_front(Entry{std::move(dot), std::move(result), bytes});
    m_index.emplace(std::string_view(*m_entries.front().dot), m_entries.begin());
    m_bytes += bytes;
}

void LayoutCache::Clear() {
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
}

}  // namespace layout
