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
