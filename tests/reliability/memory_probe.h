#pragma once

#include <cstddef>

// Bytes the process holds on the heap right now, as the allocator counts them (the sanitizer's allocator when
// the build has one). Finer than the resident size, which pages and allocator caches blur.
std::size_t HeapBytesInUse();

// Memory blocks the interpreter holds in its own small-object allocator (0 when it allocates from the heap,
// where HeapBytesInUse sees them).
std::size_t InterpreterBlocks();

// Both at once, after a garbage collection of the interpreter, so cycles that would be collected anyway do
// not count as growth.
struct MemoryFigure {
    std::size_t heapBytes = 0;
    std::size_t interpreterBlocks = 0;
};
MemoryFigure MeasureMemory();
