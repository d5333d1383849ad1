#include "sim/allocation_order.h"

#include <atomic>

std::uint64_t cAllocationNumber::Next() {
    // Numbers start at 1, below every object but above the null pointer. The simulation runs on one
    // thread, but tests and loaders may build objects elsewhere; the numbers stay distinct either way.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
