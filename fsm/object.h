#pragma once

#include <cstddef>

#include "pool/block_pool.h"

// Common root of everything a state machine is made of, so that the tree view and the scripting layer can
// hold any of them through one type.
class cObject {
public:
    virtual ~cObject() = default;

    // Every member of a scene has its own machine, states and elements, read on every tick: they come from
    // the block pool, on large pages (those made by std::allocate_shared with a PoolAllocator too). The
    // destructor is virtual, so deleting through any base gives back the right size.
    static void* operator new(std::size_t bytes) { return PoolAllocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { PoolFree(block, bytes); }
    // Placement works as always. Such an object in memory from ::operator new may still be deleted the normal
    // way: the pool hands a block it does not hold back to the ordinary heap.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};
