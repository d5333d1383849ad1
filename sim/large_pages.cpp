#include "sim/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// The size of one large page, and the boundary every mapping starts on.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeArray = std::size_t{1} << 18;

std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

bool MappedOnItsOwn(std::size_t bytes) {
    return bytes >= kLargeArray && bytes <= static_cast<std::size_t>(-1) / 2;
}

// A mapping of `bytes` (a multiple of kLargePage) that starts on a large page's boundary and is asked to lie
// on large pages. Null when the system gives no memory.
void* MapForLargePages(std::size_t bytes) {
#if defined(__linux__)
    // One large page more than asked for, so that the mapping can start on a large page's boundary.
    void* mapped =
        mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned != begin) {
        munmap(mapped, aligned - begin);
    }
    const std::uintptr_t end = begin + bytes + kLargePage;
    if (end != aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    }
    // Only a wish: where large pages are off the memory is simply ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
#else
    (void)bytes;
    return nullptr;
#endif
}

void UnmapLargePages(void* memory, std::size_t bytes) {
#if defined(__linux__)
    munmap(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

}  // namespace

void* AllocateLargeArray(std::size_t bytes) {
#if defined(__linux__)
    if (MappedOnItsOwn(bytes)) {
        void* memory = MapForLargePages(RoundUp(bytes));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
#endif
    return ::operator new(bytes);
}

void FreeLargeArray(void* memory, std::size_t bytes) {
#if defined(__linux__)
    if (MappedOnItsOwn(bytes)) {
        UnmapLargePages(memory, RoundUp(bytes));
        return;
    }
#endif
    ::operator delete(memory);
}
