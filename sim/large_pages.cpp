#include "sim/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargeArray = std::size_t{1} << 18;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* AllocateLargeArray(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= kLargeArray && bytes <= static_cast<std::size_t>(-1) / 2) {
        // One large page more than asked for, so that the array can start on a large page's boundary.
        const std::size_t size = RoundUp(bytes);
        void* mapped =
            mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (begin + kLargePage - 1) / kLargePage * kLargePage;
        if (aligned != begin) {
            munmap(mapped, aligned - begin);
        }
        const std::uintptr_t end = begin + size + kLargePage;
        if (end != aligned + size) {
            munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
        }
        // Only a wish: where large pages are off the memory is simply ordinary pages.
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    return ::operator new(bytes);
}

void FreeLargeArray(void* memory, std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= kLargeArray && bytes <= static_cast<std::size_t>(-1) / 2) {
        munmap(memory, RoundUp(bytes));
        return;
    }
#endif
    ::operator delete(memory);
}
