#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/document/private_folder.h"
#include "record/run_file.h"

class CTrellwickDoc;
struct StateMachineReloadReport;

// The files a run carries, laid out in a private folder under their own names so that messages about them
// read as they did in the recorded run. Each version of a file (its name and bytes) is written once, however
// many journal entries carry it: a run that reloads the same two files a hundred thousand times has them
// here once. The inputs written must outlive the folder (they are the run's, which outlives its rebuild).
class CRunInputFolder {
public:
    CRunInputFolder() = default;
    CRunInputFolder(const CRunInputFolder&) = delete;
    CRunInputFolder& operator=(const CRunInputFolder&) = delete;

    bool IsValid() const { return m_folder.IsValid(); }
    const std::string& Path() const { return m_folder.Path(); }
    // The path of `input`'s version, written now if it is new; empty on failure.
    std::string Write(const RunInput& input);
    // How many versions were written.
    std::size_t GetVersionCount() const { return m_versions; }

private:
    struct Version {
        std::string_view name;
        std::string_view bytes;
        std::string path;
    };
    CPrivateFolder m_folder;
    std::unordered_map<std::size_t, std::vector<Version>> m_byHash;
    std::size_t m_versions = 0;
};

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
// go on; `afterTick` is told of every tick; `stop`, asked before every tick and every journal entry, ends the
// rebuild (kCancelled) when it says so. The document's own scenario file names are kept; the run's bytes
// are read from `folder` when one is given (it may hold them already), otherwise from a private folder
// that is gone when this returns. `reloaded` is told what each reload of the journal did, as it is applied:
// one that fails now failed when the run was recorded too, and is said as it was then.
RunRebuildResult RebuildRun(CTrellwickDoc& document, const RunFile& run, std::uint64_t toTick,
                            bool checkDigests,
                            const std::function<bool(std::uint64_t done, std::uint64_t total)>& progress = {},
                            const std::function<void(std::uint64_t tick)>& afterTick = {},
                            const std::function<bool()>& stop = {}, CRunInputFolder* folder = nullptr,
                            const std::function<void(const StateMachineReloadReport&)>& reloaded = {});

// The scenario files of the run's start, written to `folder`; false when they could not be written.
bool WriteStartFiles(CRunInputFolder& folder, const RunFile& run, std::string& network,
                     std::string& leaderMachine, std::string& memberMachine);

// "run diverges at tick N"
std::string DivergenceMessage(std::uint64_t tick);
