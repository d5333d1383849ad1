// Ticks of a headless run of the demonstration: the whole program as `trellwick --headless` runs it
// (document, main window and views on the offscreen platform), without painting and with the window painted
// every tick.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/document/headless.h"
#include "app/document/trace_writer.h"
#include "app/shell/command_line.h"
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

// What a tick of the trace costs: the squad's rows after a tick of the demonstration, gathered from the world
// and formatted into the writer's buffer (which goes to the file in 64 KiB blocks). The world stands still,
// so every iteration writes the same four rows.
void BM_TraceTick(benchmark::State& state) {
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
    writer.Open(path, 1);
    std::uint64_t tick = 100;
    for (auto _ : state) {
        writer.WriteTick(document, ++tick);
    }
    writer.Close();
    std::remove(path);
    state.counters["rows_per_tick"] = static_cast<double>(CollectTraceRows(document, tick).size());
}
BENCHMARK(BM_TraceTick)->Unit(benchmark::kNanosecond);

// The floor: the same rows, already gathered as plain values, formatted with std::to_chars into one buffer
// (no walk of the world, no field quoting). Checked to give the same text as the writer.
void BM_TraceTickFloor(benchmark::State& state) {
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
    const std::vector<TraceRow> rows = CollectTraceRows(*run.GetApp().GetDocument(), 101);
    std::string expected;
    for (const TraceRow& row : rows) {
        expected += CTraceWriter::FormatRow(row);
    }
    std::string buffer;
    buffer.reserve(1 << 16);
    auto format = [&buffer](const TraceRow& row) {
        auto number = [&buffer](auto value) {
            char text[32];
            buffer.append(text, std::to_chars(text, text + sizeof text, value).ptr);
        };
        number(row.tick);
        buffer += ',';
        const std::uint64_t ms = row.tick * 33;
        number(ms / 1000);
        const char decimals[] = {'.', static_cast<char>('0' + ms % 1000 / 100),
                                 static_cast<char>('0' + ms % 100 / 10), static_cast<char>('0' + ms % 10),
                                 ','};
        buffer.append(decimals, sizeof decimals);
        number(row.entity);
        buffer += ',';
        buffer += row.kind;
        for (float v : {row.x, row.y, row.z, row.speed}) {
            buffer += ',';
            number(v);
        }
        buffer += ',';
        buffer += row.state;
        static const char kDigits[] = "0123456789abcdef";
        char colour[] = {',', '#', 0, 0, 0, 0, 0, 0, ','};
        for (int i = 0; i < 3; ++i) {
            colour[2 + 2 * i] = kDigits[(row.colour >> (8 * i + 4)) & 0xfu];
            colour[3 + 2 * i] = kDigits[(row.colour >> (8 * i)) & 0xfu];
        }
        buffer.append(colour, sizeof colour);
        buffer += row.waypoint;
        buffer += ',';
        number(row.pathLength);
        buffer += ',';
        number(row.goalX);
        buffer += ',';
        number(row.goalY);
        buffer += '\n';
    };
    for (const TraceRow& row : rows) {
        format(row);
    }
    if (buffer != expected) {
        state.SkipWithError("the floor's text differs from the writer's");
        return;
    }
    for (auto _ : state) {
        if (buffer.size() > (1 << 16) - 1024) {
            buffer.clear();
        }
        for (const TraceRow& row : rows) {
            format(row);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_TraceTickFloor)->Unit(benchmark::kNanosecond);

}  // namespace
