#include "pool/large_pages.h"

#include <cstdint>
#include <fstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargeArray = std::size_t{1} << 18;

std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

bool MappedOnItsOwn(std::size_t bytes) {
    return bytes >= kLargeArray && bytes <= static_cast<std::size_t>(-1) / 2;
}

}  // namespace

void* MapForLargePages(std::size_t bytes, bool& advised) {
    advised = false;
#if defined(__linux__)
    // One large page more than asked for, so that the mapping can start on a large page's boundary.
    void* mapped = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
    advised = madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE) == 0;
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

bool LargePagesOffered() {
#if defined(__linux__)
    // The mode in use is the one in brackets: "always [madvise] never".
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
#else
    return false;
#endif
}

void* AllocateLargeArray(std::size_t bytes) {
#if defined(__linux__)
    if (MappedOnItsOwn(bytes)) {
        bool advised = false;
        void* memory = MapForLargePages(RoundUp(bytes), advised);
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
