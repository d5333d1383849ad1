// PutShortestFloat against std::to_chars(first, last, float) on the same 4096 values: positions such as the
// trace writes (uniform in [-500, 500], so every fraction changes from one to the next) and floats spread over
// every exponent (random finite bit patterns). Before timing, each set is checked to come out as the same text
// from both. BM_*Ratio times the two by turns over the set and reports ours / to_chars as `ratio`.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "math/float_text.h"

namespace {

constexpr std::size_t kValues = 4096;

std::vector<float> Positions() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    std::vector<float> values(kValues);
    for (float& v : values) {
        v = position(random);
    }
    return values;
}

std::vector<float> AllExponents() {
    std::mt19937 random(2);
    std::vector<float> values;
    while (values.size() < kValues) {
        const auto bits = static_cast<std::uint32_t>(random());
        if (((bits >> 23) & 0xFF) != 0xFF) {
            values.push_back(std::bit_cast<float>(bits));
        }
    }
    return values;
}

const std::vector<float>& Set(int which) {
    static const std::vector<float> positions = Positions(), spread = AllExponents();
    return which == 0 ? positions : spread;
}

const char* SetName(int which) { return which == 0 ? "positions" : "all exponents"; }

// Writes every value of the set one after the other, as a writer fills its buffer; returns the bytes written.
std::size_t Ours(const std::vector<float>& values, char* buffer) {
    char* at = buffer;
    for (const float v : values) {
        at = PutShortestFloat(at, v);
    }
    return static_cast<std::size_t>(at - buffer);
}

std::size_t Library(const std::vector<float>& values, char* buffer) {
    char* at = buffer;
    for (const float v : values) {
        at = std::to_chars(at, at + 32, v).ptr;
    }
    return static_cast<std::size_t>(at - buffer);
}

bool TextsAgree(const std::vector<float>& values) {
    char ours[32], library[32];
    for (const float v : values) {
        const auto oursLength = static_cast<std::size_t>(PutShortestFloat(ours, v) - ours);
        const auto libraryLength = static_cast<std::size_t>(std::to_chars(library, library + 32, v).ptr - library);
        if (oursLength != libraryLength || std::memcmp(ours, library, oursLength) != 0) {
            return false;
        }
    }
    return true;
}

template <std::size_t (*Write)(const std::vector<float>&, char*)>
void BM_Write(benchmark::State& state) {
    const std::vector<float>& values = Set(static_cast<int>(state.range(0)));
    state.SetLabel(SetName(static_cast<int>(state.range(0))));
    if (!TextsAgree(values)) {
        state.SkipWithError("PutShortestFloat and std::to_chars disagree on the set");
        return;
    }
    std::vector<char> buffer(kValues * 32);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes += Write(values, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_PutShortestFloat(benchmark::State& state) { BM_Write<Ours>(state); }
void BM_ToChars(benchmark::State& state) { BM_Write<Library>(state); }

// Both in the same iteration, one after the other, so that whatever else the machine does falls on both alike.
void BM_Ratio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<float>& values = Set(static_cast<int>(state.range(0)));
    state.SetLabel(SetName(static_cast<int>(state.range(0))));
    if (!TextsAgree(values)) {
        state.SkipWithError("PutShortestFloat and std::to_chars disagree on the set");
        return;
    }
    std::vector<char> buffer(kValues * 32);
    Clock::duration ours{}, library{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(Ours(values, buffer.data()));
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(Library(values, buffer.data()));
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        library += t2 - t1;
    }
    const double calls = static_cast<double>(state.iterations()) * kValues;
    state.counters["ours_ns"] = std::chrono::duration<double, std::nano>(ours).count() / calls;
    state.counters["to_chars_ns"] = std::chrono::duration<double, std::nano>(library).count() / calls;
    state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(library).count();
}

BENCHMARK(BM_PutShortestFloat)->Arg(0)->Arg(1);
BENCHMARK(BM_ToChars)->Arg(0)->Arg(1);
BENCHMARK(BM_Ratio)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
