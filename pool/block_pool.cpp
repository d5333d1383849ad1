#include "pool/block_pool.h"

#include <algorithm>

#include "pool/large_pages.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(leak_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

static_assert(cBlockPool::kChunk == kLargePage);

}  // namespace

cBlockPool::cBlockPool(ChunkMapper mapper) : m_mapper(mapper), m_pooling(mapper != nullptr) {}

cBlockPool::~cBlockPool() {
    for (std::uintptr_t chunk : m_chunks) {
        UnmapLargePages(reinterpret_cast<void*>(chunk), kChunk);
    }
}

std::size_t cBlockPool::ClassOf(std::size_t bytes) {
    if (bytes <= 64) {
        return bytes == 0 ? 0 : (bytes - 1) / 16;
    }
    return kSmallClasses + (bytes - 1) / 64 - 1;
}

std::size_t cBlockPool::BlockSize(std::size_t bytes) {
    const std::size_t c = ClassOf(bytes);
    return c < kSmallClasses ? (c + 1) * 16 : (c - kSmallClasses + 2) * 64;
}

char* cBlockPool::TakeRunLocked() {
    if (m_runNext == m_runEnd) {
        bool advised = false;
        void* chunk = m_mapper(kChunk, advised);
        if (chunk == nullptr) {
            return nullptr;  // this request goes to the heap; a later one may find memory again
        }
        if (!advised) {
            UnmapLargePages(chunk, kChunk);
            m_pooling = false;
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(chunk);
        m_chunks.insert(std::upper_bound(m_chunks.begin(), m_chunks.end(), start), start);
        m_runNext = static_cast<char*>(chunk);
        m_runEnd = m_runNext + kChunk;
    }
    char* run = m_runNext;
    m_runNext += kRun;
    return run;
}

void* cBlockPool::Allocate(std::size_t bytes) {
    if (bytes <= kLargestBlock) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pooling && m_enabled) {
            SizeClass& sizeClass = m_classes[ClassOf(bytes)];
            if (FreeBlock* block = sizeClass.free) {
                sizeClass.free = block->next;
                return block;
            }
            const std::size_t size = BlockSize(bytes);
            if (static_cast<std::size_t>(sizeClass.end - sizeClass.next) < size) {
                // What is left of the old run (less than one block) stays unused.
                char* run = TakeRunLocked();
                if (run != nullptr) {
                    sizeClass.next = run;
                    sizeClass.end = run + kRun;
                }
            }
            if (static_cast<std::size_t>(sizeClass.end - sizeClass.next) >= size) {
                void* block = sizeClass.next;
                sizeClass.next += size;
                return block;
            }
        }
    }
    return ::operator new(bytes);
}

void cBlockPool::Free(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (bytes <= kLargestBlock) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (HoldsLocked(block)) {
            SizeClass& sizeClass = m_classes[ClassOf(bytes)];
            auto* freed = static_cast<FreeBlock*>(block);
            freed->next = sizeClass.free;
            sizeClass.free = freed;
            return;
        }
    }
    ::operator delete(block);
}

void cBlockPool::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enabled;
}

bool cBlockPool::HoldsLocked(const void* block) const {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) & ~(kChunk - 1);
    return std::binary_search(m_chunks.begin(), m_chunks.end(), start);
}

bool cBlockPool::Holds(const void* block) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return HoldsLocked(block);
}

std::size_t cBlockPool::ChunkCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks.size();
}

cBlockPool& cBlockPool::Shared() {
    // Never destroyed: objects made from it may still be deleted by the destructors of other objects at exit.
    static cBlockPool* const pool = new cBlockPool(!kSanitized && LargePagesOffered() ? &MapForLargePages : nullptr);
    return *pool;
}

void* PoolAllocate(std::size_t bytes) {
    return cBlockPool::Shared().Allocate(bytes);
}

void PoolFree(void* block, std::size_t bytes) noexcept {
    cBlockPool::Shared().Free(block, bytes);
}
