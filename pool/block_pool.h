#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// Small objects that a scene makes one or a few of for every member (entities, their state machines, states,
// actions, transitions and the short lists between them) and reads on every tick, kept on large pages.
//
// From the ordinary heap each such object lies on an ordinary 4 KiB page of its own neighbourhood; with 10^5
// members the processor's table of pages can no longer hold them, and nearly every member's objects cost a
// walk of the page tables before the first read. The pool carves them from 2 MiB chunks that start on a large
// page's boundary and are asked to lie on large pages, so the same objects need a few hundred table entries
// instead of tens of thousands.
//
// Blocks come in size classes (multiples of 16 bytes up to 64, of 64 up to kLargestBlock); each class takes
// runs of blocks from the chunks and keeps the blocks given back for the next request of its size, so
// loading and dropping a scene again and again reuses the same memory. Chunks are kept for the life of the
// pool. A block is aligned to 16 bytes, and to 64 from 64 bytes up, so that an object starts on a cache line.
// Larger requests, and every request of a pool without large pages, go to the ordinary heap.
class cBlockPool {
public:
    // Maps `bytes` (a multiple of kChunk) starting on a kChunk boundary, or gives null; `advised` says whether
    // the memory was taken for large pages. MapForLargePages (pool/large_pages.h) is the real one.
    using ChunkMapper = void* (*)(std::size_t bytes, bool& advised);

    static constexpr std::size_t kAlignment = 16;
    static constexpr std::size_t kLargestBlock = 1024;
    static constexpr std::size_t kChunk = std::size_t{2} << 20;

    // A null mapper makes a pool that hands every request to the ordinary heap. A mapper that gives memory
    // not taken for large pages makes the pool give that memory back and do the same from then on: without
    // large pages it would only keep memory that the heap could use better.
    explicit cBlockPool(ChunkMapper mapper);
    // Gives the chunks back; every block from them must be gone.
    ~cBlockPool();
    cBlockPool(const cBlockPool&) = delete;
    cBlockPool& operator=(const cBlockPool&) = delete;

    // Never null: throws std::bad_alloc as operator new does.
    void* Allocate(std::size_t bytes);
    // `bytes` as given to Allocate for this block. A null block is ignored.
    void Free(void* block, std::size_t bytes) noexcept;

    // While off, new requests go to the ordinary heap; blocks already made still come back to the pool. For
    // comparisons of the same objects made both ways in one process.
    void SetEnabled(bool enabled);

    // Whether the block lies in one of the pool's chunks (and not on the ordinary heap).
    bool Holds(const void* block) const;
    std::size_t ChunkCount() const;
    // The size of the block a request of `bytes` gets, for requests up to kLargestBlock.
    static std::size_t BlockSize(std::size_t bytes);

    // The process's pool, on large pages where the system offers them. A sanitized build hands everything
    // to the ordinary heap, so that the sanitizers see every object's bounds and every leak.
    static cBlockPool& Shared();

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct SizeClass {
        FreeBlock* free = nullptr;
        char* next = nullptr;  // the run being carved
        char* end = nullptr;
    };
    static constexpr std::size_t kSmallClasses = 4;  // 16, 32, 48, 64
    static constexpr std::size_t kClasses = kSmallClasses + kLargestBlock / 64 - 1;
    static constexpr std::size_t kRun = std::size_t{64} << 10;

    static std::size_t ClassOf(std::size_t bytes);
    bool HoldsLocked(const void* block) const;
    // The next run of a chunk, mapping a new chunk when the current one is used up; null when there is none.
    char* TakeRunLocked();

    mutable std::mutex m_mutex;
    ChunkMapper m_mapper;
    bool m_pooling;
    bool m_enabled = true;
    std::array<SizeClass, kClasses> m_classes{};
    std::vector<std::uintptr_t> m_chunks;  // starts, ascending
    char* m_runNext = nullptr;             // the rest of the newest chunk
    char* m_runEnd = nullptr;
};

// The shared pool's Allocate and Free, for class-level operator new and delete.
void* PoolAllocate(std::size_t bytes);
void PoolFree(void* block, std::size_t bytes) noexcept;

// A standard allocator on the shared pool, for std::allocate_shared and the containers of such objects.
template <class T>
struct PoolAllocator {
    using value_type = T;

    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        if constexpr (alignof(T) > cBlockPool::kAlignment) {
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
        } else {
            return static_cast<T*>(PoolAllocate(n * sizeof(T)));
        }
    }
    void deallocate(T* memory, std::size_t n) noexcept {
        if constexpr (alignof(T) > cBlockPool::kAlignment) {
            ::operator delete(memory, std::align_val_t{alignof(T)});
        } else {
            PoolFree(memory, n * sizeof(T));
        }
    }

    template <class U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }
};

// std::make_shared on the shared pool: the object and its shared pointer's bookkeeping in one pooled block.
template <class T, class... Arguments>
std::shared_ptr<T> MakePooledShared(Arguments&&... arguments) {
    return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Arguments>(arguments)...);
}
