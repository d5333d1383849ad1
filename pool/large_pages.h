#pragma once

#include <cstddef>
#include <new>

// Memory for large arrays that are read at random places, such as the world's grid: past a quarter of a
// megabyte an array is mapped on its own and asked to lie on large pages, where the system offers them. A
// random read then rarely needs the processor to walk the page tables first, which for a grid of many
// entities costs about as much as the read itself. Below that size, and where the system has no such pages,
// it is ordinary memory.
void* AllocateLargeArray(std::size_t bytes);
void FreeLargeArray(void* memory, std::size_t bytes);

// The size of one large page, and the boundary every mapping below starts on.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// A mapping of `bytes` (a multiple of kLargePage) that starts on a large page's boundary and is asked to lie
// on large pages. Null when the system gives no memory. `advised` tells whether the system took the wish:
// false where it has no large pages at all, in which case the mapping is ordinary pages.
void* MapForLargePages(std::size_t bytes, bool& advised);
void UnmapLargePages(void* memory, std::size_t bytes);

// Whether the system offers large pages to a program that asks for them (Linux's transparent huge pages
// in "always" or "madvise" mode).
bool LargePagesOffered();

template <class T>
struct LargeArrayAllocator {
    using value_type = T;

    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(AllocateLargeArray(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t n) { FreeLargeArray(memory, n * sizeof(T)); }

    template <class U>
    bool operator==(const LargeArrayAllocator<U>&) const {
        return true;
    }
};
