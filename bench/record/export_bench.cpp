// Exporting a recording of the demonstration to an SQLite database: 10^4 and 10^5 recorded ticks, the whole
// database written (schema, every row in one transaction, the indexes, the file synced and renamed); and the
// same run with its export written as it goes, as a headless run does, beside the run without it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/document/recording_export.h"
#include "app/document/run_recorder.h"
#include "app/document/trellwick_doc.h"
#include "record/recorder.h"
#include "record/recording.h"
#include "script/script_engine.h"
#include "sim/tick.h"

namespace {

const std::string kData = TRELLWICK_DATA_DIR;

class QuietReporter : public CUserReporter {
public:
    void ReportWarning(const std::string&, const std::string&) override {}
};

struct Recorded {
    QuietReporter reporter;
    std::unique_ptr<CTrellwickDoc> document;
    cRecording recording;
    RunFile run;
};

// The demo with --seed 1, recorded for `ticks` ticks; made once per length.
const Recorded& RecordedDemo(std::uint64_t ticks) {
    static std::map<std::uint64_t, std::unique_ptr<Recorded>> made;
    std::unique_ptr<Recorded>& slot = made[ticks];
    if (!slot) {
        slot = std::make_unique<Recorded>();
        std::srand(1);
        GetScriptEngine().RunScript("seed", "import random\nrandom.seed(1)\ndel random\n");
        slot->document = std::make_unique<CTrellwickDoc>();
        slot->document->SetReporter(&slot->reporter);
        slot->document->SetScenarioFiles(
            {kData + "/demo.wpn", kData + "/SquadLeader.stm", kData + "/SquadMember.stm"});
        slot->document->NewDocument();
        cRecorder recorder(slot->recording);
        recorder.Capture(*slot->document->GetWorld(), 0);
        for (std::uint64_t tick = 1; tick <= ticks; ++tick) {
            slot->document->Tick(kTickSeconds);
            recorder.Capture(*slot->document->GetWorld(), tick);
        }
        slot->run.seed = 1;
        slot->run.tickCount = ticks;
        const std::pair<RunInputRole, const char*> files[] = {{RunInputRole::kNetwork, "demo.wpn"},
                                                              {RunInputRole::kLeaderMachine, "SquadLeader.stm"},
                                                              {RunInputRole::kMemberMachine, "SquadMember.stm"}};
        for (const auto& [role, name] : files) {
            RunInput input{role, name, {}};
            ReadWholeFile(kData + "/" + name, input.bytes);
            slot->run.inputs.push_back(std::move(input));
        }
    }
    return *slot;
}

void BM_ExportRecording(benchmark::State& state) {
    const auto ticks = static_cast<std::uint64_t>(state.range(0));
    const Recorded& recorded = RecordedDemo(ticks);
    RecordingExportSource source;
    source.recording = &recorded.recording;
    source.run = &recorded.run;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("trellwick_export_bench_" + std::to_string(::getpid()) + ".sqlite"))
            .string();
    for (auto _ : state) {
        std::string error;
        if (!ExportRecording(path, source, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::remove(path);
    state.counters["rows"] = static_cast<double>(ticks * 4);
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExportRecording)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The demo with --seed 1 as a headless run with --export keeps it: a recorder holding only its last few ticks.
struct Running {
    QuietReporter reporter;
    std::unique_ptr<CTrellwickDoc> document;
    std::unique_ptr<CRunRecorder> recorder;
};

std::unique_ptr<Running> StartDemo() {
    auto running = std::make_unique<Running>();
    std::srand(1);
    GetScriptEngine().RunScript("seed", "import random\nrandom.seed(1)\ndel random\n");
    running->document = std::make_unique<CTrellwickDoc>();
    running->document->SetReporter(&running->reporter);
    running->document->SetScenarioFiles({kData + "/demo.wpn", kData + "/SquadLeader.stm", kData + "/SquadMember.stm"});
    running->document->NewDocument();
    running->recorder = std::make_unique<CRunRecorder>(*running->document, 1);
    running->recorder->Begin();
    running->recorder->SetCap(CRecordingExportStream::kRecorderWindow);
    return running;
}

// `ticks` ticks of the demo, recorded, each written to the database as it is run (`stream`), or not at all:
// the difference of the two is what streaming the export costs a run.
void RunDemo(benchmark::State& state, bool stream) {
    const auto ticks = static_cast<std::uint64_t>(state.range(0));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("trellwick_stream_bench_" + std::to_string(::getpid()) + ".sqlite"))
            .string();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Running> running = StartDemo();
        CRecordingExportStream exporter(path);
        state.ResumeTiming();
        if (stream) {
            exporter.Begin();
        }
        for (std::uint64_t tick = 1; tick <= ticks; ++tick) {
            running->document->Tick(kTickSeconds);
            if (stream) {
                exporter.Feed(*running->recorder);
            }
        }
        std::string error;
        if (stream && !exporter.Finish(*running->recorder, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        running.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RunRecordedWindowed(benchmark::State& state) {
    RunDemo(state, false);
}
BENCHMARK(BM_RunRecordedWindowed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RunWithStreamedExport(benchmark::State& state) {
    RunDemo(state, true);
}
BENCHMARK(BM_RunWithStreamedExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
