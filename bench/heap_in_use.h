#pragma once

#include <malloc.h>

#include <cstddef>

// Bytes the allocator hands out at this moment, large blocks (which it maps on their own) included.
inline std::size_t HeapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
