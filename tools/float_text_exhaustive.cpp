// Compares PutShortestFloat with std::to_chars on every one of the 2^32 float bit patterns, on several threads,
// and prints the first mismatches and their count. Takes the number of threads (1 to 8, default 8).
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "math/float_text.h"

namespace {

// Worker threads claim chunks of bit patterns from a shared atomic counter until it passes the
// end, format each value both ways and compare the texts byte for byte. Mismatches go into one
// list under a mutex, while their total is kept in an atomic. After all threads are joined, the
// list is sorted, cut and printed. The exit status is 0 for no mismatch, 1 for some and 2 for a
// bad thread count.
constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
// Must divide kPatterns exactly, as the inner loop has no other end check: 2^32 / 2^22 gives 1024
// chunks.
constexpr std::uint64_t kChunk = std::uint64_t{1} << 22;
constexpr std::size_t kShown = 20;

struct Mismatch {
    std::uint32_t bits;
    std::string ours, theirs;
};

}  // namespace

int main(int argc, char** argv) {
    int threads = 8;
    if (argc > 1) {
        // Text that is not a number gives 0 and is refused by the range check.
        threads = std::atoi(argv[1]);
        if (threads < 1 || threads > 8) {
            std::fprintf(stderr, "usage: %s [threads, 1 to 8]\n", argv[0]);
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> nextChunk{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex shownLock;
    std::vector<Mismatch> shown;
    const auto work = [&] {
        char ours[48], theirs[48];
        for (;;) {
            // fetch_add returns the old value, so no two threads get the same chunk.
            const std::uint64_t first = nextChunk.fetch_add(kChunk);
            if (first >= kPatterns) {
                return;
            }
            std::uint64_t found = 0;
            // The counter is 64 bits wide because the last chunk ends at 2^32, which a 32-bit one
            // would never reach.
            for (std::uint64_t b = first; b < first + kChunk; ++b) {
                const auto bits = static_cast<std::uint32_t>(b);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                const char* oursEnd = PutShortestFloat(ours, value);
                char* theirsEnd = std::to_chars(theirs, theirs + 32, value).ptr;
                const auto oursLength = static_cast<std::size_t>(oursEnd - ours);
                if (oursLength == static_cast<std::size_t>(theirsEnd - theirs) &&
                    std::memcmp(ours, theirs, oursLength) == 0) {
                    continue;
                }
                ++found;
                const std::lock_guard lock(shownLock);
                shown.push_back({bits, std::string(ours, oursLength), std::string(theirs, static_cast<std::size_t>(theirsEnd - theirs))});
                // Trimming at 81 entries bounds the memory. A dropped entry already has 20 smaller
                // patterns ahead of it, so it could not be among those printed.
                if (shown.size() > 4 * kShown) {
                    std::sort(shown.begin(), shown.end(),
                              [](const Mismatch& x, const Mismatch& y) { return x.bits < y.bits; });
                    shown.resize(kShown);
                }
            }
            mismatches += found;
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back(work);
    }
    // The list is read without the lock below, which is sound only once every worker has ended.
    for (std::thread& t : pool) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(shown.begin(), shown.end(), [](const Mismatch& x, const Mismatch& y) { return x.bits < y.bits; });
    if (shown.size() > kShown) {
        shown.resize(kShown);
    }
    for (const Mismatch& m : shown) {
        std::printf("0x%08x: ours \"%s\", std::to_chars \"%s\"\n", m.bits, m.ours.c_str(), m.theirs.c_str());
    }
    std::printf("%llu patterns, %d threads, %.1f s: %llu mismatches\n", static_cast<unsigned long long>(kPatterns),
                threads, seconds, static_cast<unsigned long long>(mismatches.load()));
    return mismatches == 0 ? 0 : 1;
}
