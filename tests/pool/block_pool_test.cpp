#include "pool/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "pool/large_pages.h"

namespace {

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Fills a block with a pattern of its own and checks it later, so that two blocks sharing memory show.
void Fill(void* block, std::size_t bytes, std::uint32_t seed) {
    auto* p = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < bytes; ++i) {
        p[i] = static_cast<unsigned char>((seed * 2654435761u + i * 40503u) >> 13);
    }
}
bool Holds(const void* block, std::size_t bytes, std::uint32_t seed) {
    const auto* p = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (p[i] != static_cast<unsigned char>((seed * 2654435761u + i * 40503u) >> 13)) {
            return false;
        }
    }
    return true;
}

struct Block {
    void* memory;
    std::size_t bytes;
    std::uint32_t seed;
};

TEST(BlockPool, SizeClassesRoundUpToSixteenThenSixtyFour) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 16},    {1, 16},    {16, 16},   {17, 32},
                                                         {48, 48},   {49, 64},   {64, 64},   {65, 128},
                                                         {128, 128}, {129, 192}, {1000, 1024}, {1024, 1024}};
    for (const auto& [bytes, size] : cases) {
        EXPECT_EQ(cBlockPool::BlockSize(bytes), size) << bytes;
    }
}

// Every request size up to the largest block, a few blocks each: every block lies in the pool, on its
// alignment (16, and 64 from 64 bytes up), and no two share a byte.
TEST(BlockPool, EverySizeGetsAlignedBlocksOfItsOwn) {
    cBlockPool pool(&MapForLargePages);
    std::vector<Block> blocks;
    std::uint32_t seed = 0;
    for (std::size_t bytes = 1; bytes <= cBlockPool::kLargestBlock; ++bytes) {
        for (int k = 0; k < 3; ++k) {
            void* p = pool.Allocate(bytes);
            ASSERT_TRUE(pool.Holds(p)) << bytes;
            ASSERT_EQ(Address(p) % cBlockPool::kAlignment, 0u) << bytes;
            if (cBlockPool::BlockSize(bytes) >= 64) {
                ASSERT_EQ(Address(p) % 64, 0u) << bytes;
            }
            Fill(p, bytes, ++seed);
            blocks.push_back({p, bytes, seed});
        }
    }
    for (const Block& b : blocks) {
        ASSERT_TRUE(Holds(b.memory, b.bytes, b.seed)) << b.bytes;
    }
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.memory < b.memory; });
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        ASSERT_LE(Address(blocks[i - 1].memory) + blocks[i - 1].bytes, Address(blocks[i].memory));
    }
    for (const Block& b : blocks) {
        pool.Free(b.memory, b.bytes);
    }
}

// A scene loaded and dropped again and again: after the first load, every block is one given back before,
// and the pool maps no further chunk.
TEST(BlockPool, ReusesFreedBlocksSoRepeatedLoadsStayBounded) {
    cBlockPool pool(&MapForLargePages);
    const std::size_t sizes[] = {24, 200, 376, 520};
    std::set<void*> first;
    std::size_t chunks = 0;
    for (int load = 0; load < 20; ++load) {
        std::vector<std::pair<void*, std::size_t>> scene;
        for (int member = 0; member < 5000; ++member) {
            for (std::size_t bytes : sizes) {
                scene.emplace_back(pool.Allocate(bytes), bytes);
            }
        }
        for (const auto& [p, bytes] : scene) {
            ASSERT_TRUE(pool.Holds(p));
            if (load == 0) {
                first.insert(p);
            } else {
                ASSERT_EQ(first.count(p), 1u) << "load " << load;
            }
        }
        if (load == 0) {
            chunks = pool.ChunkCount();
        }
        ASSERT_EQ(pool.ChunkCount(), chunks);
        // Given back in another order than made, as a scene's objects are.
        std::shuffle(scene.begin(), scene.end(), std::mt19937(static_cast<unsigned>(load)));
        for (const auto& [p, bytes] : scene) {
            pool.Free(p, bytes);
        }
    }
    EXPECT_GE(chunks, 1u);
}

// Sizes of every kind mixed (some larger than any block, which go to the heap), freed and made at random:
// what each block holds stays its own.
TEST(BlockPool, ManySizesMadeAndFreedAtRandomKeepTheirContents) {
    cBlockPool pool(&MapForLargePages);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size(0, 2 * cBlockPool::kLargestBlock);
    std::vector<Block> live;
    std::uint32_t seed = 0;
    for (int step = 0; step < 40000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            const std::size_t bytes = size(random);
            void* p = pool.Allocate(bytes);
            ASSERT_EQ(pool.Holds(p), bytes <= cBlockPool::kLargestBlock);
            Fill(p, bytes, ++seed);
            live.push_back({p, bytes, seed});
        } else {
            const std::size_t k = random() % live.size();
            ASSERT_TRUE(Holds(live[k].memory, live[k].bytes, live[k].seed));
            pool.Free(live[k].memory, live[k].bytes);
            live[k] = live.back();
            live.pop_back();
        }
    }
    for (const Block& b : live) {
        ASSERT_TRUE(Holds(b.memory, b.bytes, b.seed));
        pool.Free(b.memory, b.bytes);
    }
}

TEST(BlockPool, ThreadsAllocatingAtOnceGetBlocksOfTheirOwn) {
    cBlockPool pool(&MapForLargePages);
    constexpr int kThreads = 8;
    std::vector<std::vector<Block>> kept(kThreads);
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<Block> live;
            std::uint32_t seed = static_cast<std::uint32_t>(t) << 24;
            for (int step = 0; step < 20000; ++step) {
                if (live.empty() || random() % 2 != 0) {
                    const std::size_t bytes = 1 + random() % cBlockPool::kLargestBlock;
                    void* p = pool.Allocate(bytes);
                    Fill(p, bytes, ++seed);
                    live.push_back({p, bytes, seed});
                } else {
                    const std::size_t k = random() % live.size();
                    faults[t] += Holds(live[k].memory, live[k].bytes, live[k].seed) ? 0 : 1;
                    pool.Free(live[k].memory, live[k].bytes);
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            kept[t] = std::move(live);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<Block> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(faults[t], 0) << "thread " << t;
        all.insert(all.end(), kept[t].begin(), kept[t].end());
    }
    for (const Block& b : all) {
        EXPECT_TRUE(Holds(b.memory, b.bytes, b.seed));
    }
    std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return a.memory < b.memory; });
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_LE(Address(all[i - 1].memory) + all[i - 1].bytes, Address(all[i].memory));
    }
    for (const Block& b : all) {
        pool.Free(b.memory, b.bytes);
    }
}

// Chunk mappers for a system without large pages, without memory, or with memory for one chunk only.
void* NoMemory(std::size_t, bool& advised) {
    advised = false;
    return nullptr;
}
void* NotForLargePages(std::size_t bytes, bool& advised) {
    void* memory = MapForLargePages(bytes, advised);
    advised = false;
    return memory;
}
int g_chunksLeft = 0;
void* OneChunk(std::size_t bytes, bool& advised) {
    if (g_chunksLeft == 0) {
        advised = false;
        return nullptr;
    }
    --g_chunksLeft;
    return MapForLargePages(bytes, advised);
}

// Without chunks every block comes from the heap, works, and is given back there.
TEST(BlockPool, FallsBackToTheHeapWithoutLargePages) {
    const cBlockPool::ChunkMapper mappers[] = {nullptr, &NoMemory, &NotForLargePages};
    for (cBlockPool::ChunkMapper mapper : mappers) {
        cBlockPool pool(mapper);
        std::vector<Block> blocks;
        for (std::uint32_t k = 0; k < 200; ++k) {
            const std::size_t bytes = 1 + k * 7 % cBlockPool::kLargestBlock;
            void* p = pool.Allocate(bytes);
            EXPECT_FALSE(pool.Holds(p));
            Fill(p, bytes, k);
            blocks.push_back({p, bytes, k});
        }
        EXPECT_EQ(pool.ChunkCount(), 0u);
        for (const Block& b : blocks) {
            EXPECT_TRUE(Holds(b.memory, b.bytes, b.seed));
            pool.Free(b.memory, b.bytes);
        }
    }
}

// When the system runs out of memory after one chunk, the blocks from the heap and from the chunk live side
// by side, and each goes back where it came from: the chunk's blocks are made again, the heap's are not.
TEST(BlockPool, BlocksFromTheHeapAndFromChunksEachGoBackWhereTheyCameFrom) {
    g_chunksLeft = 1;
    cBlockPool pool(&OneChunk);
    constexpr std::size_t kBytes = 1000;
    const std::size_t count = 2 * cBlockPool::kChunk / kBytes;
    std::vector<void*> blocks;
    std::set<void*> pooled;
    for (std::size_t k = 0; k < count; ++k) {
        blocks.push_back(pool.Allocate(kBytes));
        if (pool.Holds(blocks.back())) {
            pooled.insert(blocks.back());
        }
    }
    ASSERT_EQ(pool.ChunkCount(), 1u);
    ASSERT_GT(pooled.size(), count / 4);
    ASSERT_LT(pooled.size(), count);
    for (void* p : blocks) {
        pool.Free(p, kBytes);
    }
    std::set<void*> again;
    for (std::size_t k = 0; k < count; ++k) {
        blocks[k] = pool.Allocate(kBytes);
        if (pool.Holds(blocks[k])) {
            again.insert(blocks[k]);
        }
    }
    EXPECT_EQ(again, pooled);
    for (void* p : blocks) {
        pool.Free(p, kBytes);
    }
}

// Class-level operators on the shared pool, as the entities and machines have them: deleting through the
// base gives the derived object's block back to the derived size, which the next such object reuses.
struct Pooled {
    virtual ~Pooled() = default;
    static void* operator new(std::size_t bytes) { return PoolAllocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { PoolFree(block, bytes); }
    char small[8] = {};
};
struct LargerPooled : Pooled {
    char large[600] = {};
};

TEST(BlockPool, DeletingThroughTheBaseGivesBackTheDerivedSize) {
    std::unique_ptr<Pooled> derived = std::make_unique<LargerPooled>();
    if (!cBlockPool::Shared().Holds(derived.get())) {
        GTEST_SKIP() << "the shared pool uses the ordinary heap here (no large pages, or a sanitized build)";
    }
    void* where = derived.get();
    derived.reset();
    auto base = std::make_unique<Pooled>();
    EXPECT_NE(static_cast<void*>(base.get()), where);
    auto again = std::make_unique<LargerPooled>();
    EXPECT_EQ(static_cast<void*>(again.get()), where);

    auto shared = MakePooledShared<LargerPooled>();
    EXPECT_TRUE(cBlockPool::Shared().Holds(shared.get()));
    std::vector<int, PoolAllocator<int>> list(10, 3);
    EXPECT_TRUE(cBlockPool::Shared().Holds(list.data()));
}

}  // namespace
