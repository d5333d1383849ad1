// Ticks of a headless run of the demonstration: the whole program as `trellwick --headless` runs it
// (document, main window and views on the offscreen platform), without painting and with the window painted
// every tick.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/trace_writer.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/trellwick_app.h"

namespace {

void BM_HeadlessTick(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    CommandLineOptions options;
    options.headless = true;
    options.seed = 1;
    // The interpreter belongs to the benchmark program, which starts it once for every benchmark.
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    if (run.Start() != kExitOk) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    for (auto _ : state) {
        if (!run.Step(paint)) {
            state.SkipWithError("a script error stopped the demonstration");
            break;
        }
    }
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessTick)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The baseline of a trace tick: the rows, already gathered as plain values, formatted with std::to_chars into
// one buffer through a pointer (no walk of the world, no field quoting, no capacity checks, every number
// formatted afresh). The caller leaves room for the row.
char* FormatBaseline(char* at, const TraceRow& row) {
    const auto number = [&at](auto value) { at = std::to_chars(at, at + 32, value).ptr; };
    const auto text = [&at](const std::string& value) {
        std::memcpy(at, value.data(), value.size());
        at += value.size();
    };
    number(row.tick);
    *at++ = ',';
    const std::uint64_t ms = row.tick * kTickMilliseconds;
    number(ms / 1000);
    at[0] = '.';
    at[1] = static_cast<char>('0' + ms % 1000 / 100);
    at[2] = static_cast<char>('0' + ms % 100 / 10);
    at[3] = static_cast<char>('0' + ms % 10);
    at[4] = ',';
    at += 5;
    number(row.entity);
    *at++ = ',';
    text(row.kind);
    for (float v : {row.x, row.y, row.z, row.speed}) {
        *at++ = ',';
        number(v);
    }
    *at++ = ',';
    text(row.state);
    static const char kDigits[] = "0123456789abcdef";
    at[0] = ',';
    at[1] = '#';
    for (int i = 0; i < 3; ++i) {
        at[2 + 2 * i] = kDigits[(row.colour >> (8 * i + 4)) & 0xfu];
        at[3 + 2 * i] = kDigits[(row.colour >> (8 * i)) & 0xfu];
    }
    at[8] = ',';
    at += 9;
    text(row.waypoint);
    *at++ = ',';
    number(row.pathLength);
    *at++ = ',';
    if (row.hasGoal) {
        number(row.goalX);
    }
    *at++ = ',';
    if (row.hasGoal) {
        number(row.goalY);
    }
    *at++ = '\n';
    return at;
}

std::string ReadWhole(const char* path) {
    std::string text;
    if (std::FILE* file = std::fopen(path, "rb")) {
        char block[1 << 16];
        std::size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
            text.append(block, n);
        }
        std::fclose(file);
    }
    return text;
}

// What --trace adds to a tick of the demonstration, tick after tick of a running demonstration (the squad
// walks, changes state and waypoint, stands and waits): the writer's WriteTick, rows gathered from the world
// and formatted into its buffer, which goes to the file in 256 KiB blocks; beside it, on the same ticks, the
// baseline formatting the same rows. The ticks themselves and the checks are outside the timing. The
// baseline's text of every tick must equal the rows as CTraceWriter::FormatRow writes them, and the writer's
// file must equal all of them. `timeBaseline` says which of the two is the benchmark's time; both are
// counters, with their ratio.
void RunTraceTicks(benchmark::State& state, bool timeBaseline) {
    CommandLineOptions options;
    options.headless = true;
    options.seed = 1;
    CHeadlessRun run(options, /*manageScriptEngine=*/false);
    if (run.Start() != kExitOk) {
        state.SkipWithError("the demonstration did not start");
        return;
    }
    for (int i = 0; i < 100; ++i) {
        run.Step(false);
    }
    const CTrellwickDoc& document = *run.GetApp().GetDocument();
    char path[] = "/tmp/trellwick-trace-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    CTraceWriter writer;
    writer.Open(path);
    std::string expected = CTraceWriter::Header();
    // The baseline's buffer: a few ticks' rows, started again from the front when it is nearly full.
    constexpr std::size_t kBaselineRoom = 1 << 16;
    std::vector<char> baseline(kBaselineRoom);
    std::size_t baselineUsed = 0;
    std::vector<TraceRow> rows;
    using Clock = std::chrono::steady_clock;
    Clock::duration writerTime{}, baselineTime{};
    std::uint64_t tick = 100;
    bool agrees = true;
    for (auto _ : state) {
        if (!run.Step(false)) {
            state.SkipWithError("a script error stopped the demonstration");
            break;
        }
        ++tick;
        const auto t0 = Clock::now();
        writer.WriteTick(document, tick);
        const auto t1 = Clock::now();
        CollectTraceRows(document, tick, rows);
        const std::size_t expectedFrom = expected.size();
        for (const TraceRow& row : rows) {
            expected += CTraceWriter::FormatRow(row);
        }
        if (baselineUsed > kBaselineRoom - 4096) {
            baselineUsed = 0;
        }
        char* const baselineFrom = baseline.data() + baselineUsed;
        const auto t2 = Clock::now();
        char* baselineEnd = baselineFrom;
        for (const TraceRow& row : rows) {
            baselineEnd = FormatBaseline(baselineEnd, row);
        }
        benchmark::DoNotOptimize(baselineEnd);
        const auto t3 = Clock::now();
        baselineUsed = static_cast<std::size_t>(baselineEnd - baseline.data());
        agrees =
            agrees && std::string_view(baselineFrom, static_cast<std::size_t>(baselineEnd - baselineFrom)) ==
                          std::string_view(expected).substr(expectedFrom);
        writerTime += t1 - t0;
        baselineTime += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(timeBaseline ? t3 - t2 : t1 - t0).count());
    }
    writer.Close();
    const bool fileAgrees = ReadWhole(path) == expected;
    std::remove(path);
    if (!agrees) {
        state.SkipWithError("the baseline's text differs from the rows");
        return;
    }
    if (!fileAgrees) {
        state.SkipWithError("the writer's file differs from the rows");
        return;
    }
    const double ticks = static_cast<double>(state.iterations());
    const double writerNs = std::chrono::duration<double, std::nano>(writerTime).count() / ticks;
    const double baselineNs = std::chrono::duration<double, std::nano>(baselineTime).count() / ticks;
    state.counters["writer_ns"] = writerNs;
    state.counters["baseline_ns"] = baselineNs;
    state.counters["ratio"] = writerNs / baselineNs;
    state.counters["rows_per_tick"] = static_cast<double>(rows.size());
}

// 20,000 ticks: the demonstration keeps walking, and the texts to check stay a few megabytes.
constexpr int kTraceTicks = 20000;

void BM_TraceTick(benchmark::State& state) {
    RunTraceTicks(state, false);
}
BENCHMARK(BM_TraceTick)->UseManualTime()->Iterations(kTraceTicks)->Unit(benchmark::kNanosecond);

void BM_TraceTickBaseline(benchmark::State& state) {
    RunTraceTicks(state, true);
}
BENCHMARK(BM_TraceTickBaseline)->UseManualTime()->Iterations(kTraceTicks)->Unit(benchmark::kNanosecond);

}  // namespace
