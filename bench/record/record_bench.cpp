// The recording of the demonstration scenario (data/demo.wpn with the two scripted machines, the real
// interpreter): what 10^5 recorded ticks cost in memory, and how fast one tick's whole world comes back.
#include <benchmark/benchmark.h>
#include <QApplication>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "app/document/trellwick_doc.h"
#include "record/recorder.h"
#include "record/recording.h"
#include "record/world_state.h"
#include "script/script_engine.h"
#include "sim/squad.h"
#include "sim/tick.h"

namespace {

const std::string kData = TRELLWICK_DATA_DIR;
constexpr std::uint64_t kTicks = 100000;

class QuietReporter : public CUserReporter {
public:
    void ReportWarning(const std::string&, const std::string&) override {}
};

// The demo as the program starts it with --seed 1.
std::unique_ptr<CTrellwickDoc> DemoDocument(QuietReporter& reporter) {
    std::srand(1);
    GetScriptEngine().RunScript("seed", "import random\nrandom.seed(1)\ndel random\n");
    auto document = std::make_unique<CTrellwickDoc>();
    document->SetReporter(&reporter);
    document->SetScenarioFiles({kData + "/demo.wpn", kData + "/SquadLeader.stm", kData + "/SquadMember.stm"});
    document->NewDocument();
    return document;
}

// What the same ticks take kept whole, one world state per tick: the plain way to keep a recording.
std::size_t WholeStateBytes(const WorldState& state) {
    std::size_t bytes = sizeof(WorldState);
    for (const EntityState& entity : state.entities) {
        bytes += sizeof(EntityState) + entity.kind.size() + entity.state.size() +
                 entity.path.size() * sizeof(UniqueId);
        for (const StateValue& value : entity.states) {
            bytes += sizeof(StateValue) + value.name.size();
        }
    }
    return bytes;
}

struct DemoRecording {
    QuietReporter reporter;
    std::unique_ptr<CTrellwickDoc> document;
    cRecording recording;
    std::size_t wholeBytes = 0;
};

DemoRecording& Recorded() {
    static DemoRecording* demo = [] {
        auto* d = new DemoRecording;
        d->document = DemoDocument(d->reporter);
        cRecorder recorder(d->recording);
        recorder.Capture(*d->document->GetWorld(), 0);
        for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
            d->document->Tick(kTickSeconds);
            recorder.Capture(*d->document->GetWorld(), tick);
            if (tick % 1000 == 0) {
                d->wholeBytes += WholeStateBytes(TakeWorldState(*d->document->GetWorld(), tick)) * 1000;
            }
        }
        return d;
    }();
    return *demo;
}

// How a recording grows with its length: N ticks of the demo recorded from the start, with the bytes stored
// per tick, the capture's own time per tick (the ticks themselves outside it) and the time to read back the
// whole world at a random tick, as a scrub does.
void BM_RecordTicks(benchmark::State& state) {
    const auto ticks = static_cast<std::uint64_t>(state.range(0));
    QuietReporter reporter;
    double captureSeconds = 0.0, lookupSeconds = 0.0;
    std::size_t bytes = 0, lookups = 0;
    for (auto _ : state) {
        auto document = DemoDocument(reporter);
        cRecording recording;
        cRecorder recorder(recording);
        recorder.Capture(*document->GetWorld(), 0);
        for (std::uint64_t tick = 1; tick <= ticks; ++tick) {
            document->Tick(kTickSeconds);
            const auto t0 = std::chrono::steady_clock::now();
            recorder.Capture(*document->GetWorld(), tick);
            captureSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        bytes = recording.StoredBytes();
        std::mt19937_64 random(7);
        std::uniform_int_distribution<std::uint64_t> at(0, ticks);
        WorldState shown;
        const auto t0 = std::chrono::steady_clock::now();
        for (lookups = 0; lookups < 2000; ++lookups) {
            benchmark::DoNotOptimize(recording.At(at(random), shown));
        }
        lookupSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(ticks);
    state.counters["capture_ns_per_tick"] = captureSeconds * 1e9 / runs / static_cast<double>(ticks);
    state.counters["lookup_us"] = lookupSeconds * 1e6 / runs / static_cast<double>(lookups);
}
BENCHMARK(BM_RecordTicks)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One tick of the demo and its capture, against the tick alone: the share of a tick the recording takes.
void BM_DemoTick(benchmark::State& state) {
    QuietReporter reporter;
    auto document = DemoDocument(reporter);
    cRecording recording;
    cRecorder recorder(recording);
    const bool record = state.range(0) != 0;
    std::uint64_t tick = 0;
    for (auto _ : state) {
        document->Tick(kTickSeconds);
        ++tick;
        if (record) {
            recorder.Capture(*document->GetWorld(), tick);
        }
    }
    if (record) {
        state.counters["bytes_per_tick"] =
            static_cast<double>(recording.StoredBytes()) / static_cast<double>(recording.GetTickCount());
    }
}
BENCHMARK(BM_DemoTick)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 10^5 recorded ticks: bytes stored per tick, against keeping every tick's state whole.
void BM_RecordingMemory(benchmark::State& state) {
    DemoRecording& demo = Recorded();
    for (auto _ : state) {
        benchmark::DoNotOptimize(demo.recording.StoredBytes());
    }
    const auto ticks = static_cast<double>(demo.recording.GetTickCount());
    const auto bytes = static_cast<double>(demo.recording.StoredBytes());
    state.counters["ticks"] = ticks;
    state.counters["MB"] = bytes / 1e6;
    state.counters["bytes_per_tick"] = bytes / ticks;
    state.counters["whole_state_bytes_per_tick"] = static_cast<double>(demo.wholeBytes) / kTicks;
    state.counters["ratio"] = static_cast<double>(demo.wholeBytes) / kTicks / (bytes / ticks);
}
BENCHMARK(BM_RecordingMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole world at a random tick of the 10^5, into a reused state, as a scrub does.
void BM_LookupTick(benchmark::State& state) {
    DemoRecording& demo = Recorded();
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint64_t> ticks(0, kTicks);
    WorldState shown;
    for (auto _ : state) {
        benchmark::DoNotOptimize(demo.recording.At(ticks(random), shown));
    }
}
BENCHMARK(BM_LookupTick)->Unit(benchmark::kMicrosecond);

// The baseline: the same state read from the live world's objects, into a reused state.
void BM_ReadLiveWorld(benchmark::State& state) {
    DemoRecording& demo = Recorded();
    const std::vector<cSquadEntity*> order = SquadOf(*demo.document->GetWorld());
    WorldState shown;
    shown.entities.resize(order.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            TakeEntityState(*order[i], shown.entities[i]);
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_ReadLiveWorld)->Unit(benchmark::kMicrosecond);

// Every lane's state spans over the whole recording, as the timeline draws them zoomed out.
void BM_StateSpansWholeRecording(benchmark::State& state) {
    DemoRecording& demo = Recorded();
    for (auto _ : state) {
        std::size_t spans = 0;
        for (std::size_t lane = 0; lane < demo.recording.GetLaneCount(); ++lane) {
            spans += demo.recording.StateSpans(lane, 0, kTicks).size();
        }
        benchmark::DoNotOptimize(spans);
    }
}
BENCHMARK(BM_StateSpansWholeRecording)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The timeline benchmarks paint the window on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GetScriptEngine().Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GetScriptEngine().Shutdown();
    return 0;
}
