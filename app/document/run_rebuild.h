#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "record/run_file.h"

class CTrellwickDoc;

// How far a rebuild got.
struct RunRebuildResult {
    enum class Outcome {
        kDone,       // the document stands at the tick asked for
        kCancelled,  // the progress callback said stop
        kDiverged,   // a digest differed, or the run stopped before the tick asked for (at `tick`)
        kFailed,     // the inputs could not be used (`message` says why)
    };
    Outcome outcome = Outcome::kDone;
    std::uint64_t tick = 0;  // where the document stands now
    std::string message;
};

// Rebuilds the run in `document` from the run's inputs alone, as the program's start-up would have built it:
// the interpreter's __main__ emptied and its generator seeded, the C library's generator seeded, a fresh
// scenario from the run's file bytes, then the ticks, with each journal entry applied after the tick it came
// after, up to `toTick` (entries at `toTick` included). With `checkDigests`, every digest of the run is
// compared as its tick is reached. `progress` (ticks done, ticks in all) is asked now and then whether to
// go on; `afterTick` is told of every tick. The document's own scenario file names are kept; the run's bytes
// are read from a private folder that is gone when this returns.
RunRebuildResult RebuildRun(CTrellwickDoc& document, const RunFile& run, std::uint64_t toTick,
                            bool checkDigests,
                            const std::function<bool(std::uint64_t done, std::uint64_t total)>& progress = {},
                            const std::function<void(std::uint64_t tick)>& afterTick = {});

// "run diverges at tick N"
std::string DivergenceMessage(std::uint64_t tick);
