/*
 * Recreates a recorded run inside a live document by laying its stored files out in a temporary
 * folder, building a fresh scenario from them and ticking forward. A round of the loop applies the
 * journal entries due, decides whether to stop, ticks once and compares the digest if there is
 * one. Seeding must precede building the scenario, and the run listener must be told after the new
 * world exists but before the first tick. The starting files are checked before the world is
 * replaced; a later failure leaves the document part-way through the run.
 */
#include "app/document/run_rebuild.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/document/state_machine_reload.h"
#include "app/document/trellwick_doc.h"
#include "app/shell/resources.h"
#include "record/world_state.h"
#include "script/script_engine.h"

namespace {

constexpr float kTickSeconds = 0.033f;
// Ticks between two calls of the progress callback: it is asked at ticks 0, 256, 512 and so on.
constexpr std::uint64_t kProgressEvery = 256;

// The run's files laid out in a folder of their own, one subfolder per journal entry, under their own names,
// so that messages about them read as they did in the recorded run.
class CInputFolder {
public:
    bool IsValid() const { return m_folder.isValid(); }

    // Writes `input` under `slot`; empty on failure.
    std::string Write(const std::string& slot, const RunInput& input) {
        // Keeps the last path component alone, so "machines/leader" is written as "leader"
        // directly under the slot. An empty name or a dot name would stand for a folder, hence the
        // replacement.
        std::filesystem::path name = std::filesystem::path(input.name).filename();
        if (name.empty() || name == "." || name == "..") {
            name = "input";
        }
        const std::filesystem::path folder = std::filesystem::path(m_folder.path().toStdString()) / slot;
        std::error_code error;
        // The error code is not looked at: without the folder the file does not open, and the
        // stream test below returns an empty path.
        std::filesystem::create_directories(folder, error);
        const std::filesystem::path path = folder / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
        return out ? path.string() : std::string();
    }

private:
    QTemporaryDir m_folder;
};

// Puts the scenario's file names back however the rebuild ends.
class CKeepScenarioFiles {
public:
    explicit CKeepScenarioFiles(CTrellwickDoc& document)
        : m_document(document), m_files(document.GetScenarioFiles()) {}
    // Runs on each way out of RebuildRun, early returns included, so the document does not go on
    // naming files in a folder that is deleted.
    ~CKeepScenarioFiles() { m_document.SetScenarioFiles(m_files); }
    const CTrellwickDoc::ScenarioFiles& Files() const { return m_files; }
    CKeepScenarioFiles(const CKeepScenarioFiles&) = delete;
    CKeepScenarioFiles& operator=(const CKeepScenarioFiles&) = delete;

private:
    CTrellwickDoc& m_document;
    CTrellwickDoc::ScenarioFiles m_files;
};

// False means that an input is absent or could not be written. The document is touched only after
// those checks, so a refused entry leaves it as it was.
bool ApplyEntry(CTrellwickDoc& document, CInputFolder& folder, const JournalEntry& entry, std::size_t index) {
    const std::string slot = "journal-" + std::to_string(index);
    if (entry.kind == JournalKind::kOpenNetwork) {
        const RunInput* network = FindRunInput(entry.inputs, RunInputRole::kNetwork);
        const std::string path = network != nullptr ? folder.Write(slot, *network) : std::string();
        if (path.empty()) {
            return false;
        }
        document.OpenDocument(path);
        return true;
    }
    const RunInput* leader = FindRunInput(entry.inputs, RunInputRole::kLeaderMachine);
    const RunInput* member = FindRunInput(entry.inputs, RunInputRole::kMemberMachine);
    if (leader == nullptr || member == nullptr) {
        return false;
    }
    // Starts from the present names so that the network's name is carried over. The two machines
    // get separate subfolders because their file names may be equal.
    CTrellwickDoc::ScenarioFiles files = document.GetScenarioFiles();
    files.leaderMachine = folder.Write(slot + "/leader", *leader);
    files.memberMachine = folder.Write(slot + "/member", *member);
    if (files.leaderMachine.empty() || files.memberMachine.empty()) {
        return false;
    }
    // The names go in first because ReloadStateMachines is given nothing but the document. They
    // stay until `keep` in RebuildRun puts the old ones back.
    document.SetScenarioFiles(files);
    ReloadStateMachines(document);
    return true;
}

}  // namespace

std::string DivergenceMessage(std::uint64_t tick) {
    return "run diverges at tick " + std::to_string(tick);
}

RunRebuildResult RebuildRun(CTrellwickDoc& document, const RunFile& run, std::uint64_t toTick,
                            bool checkDigests,
                            const std::function<bool(std::uint64_t, std::uint64_t)>& progress,
                            const std::function<void(std::uint64_t)>& afterTick) {
    RunRebuildResult result;
    const CKeepScenarioFiles keep(document);
    CInputFolder folder;
    const RunInput* network = FindRunInput(run.inputs, RunInputRole::kNetwork);
    const RunInput* leader = FindRunInput(run.inputs, RunInputRole::kLeaderMachine);
    const RunInput* member = FindRunInput(run.inputs, RunInputRole::kMemberMachine);
    if (!folder.IsValid() || network == nullptr || leader == nullptr || member == nullptr) {
        result.outcome = RunRebuildResult::Outcome::kFailed;
        result.message = "the run's files could not be laid out for the rebuild";
        return result;
    }
    CTrellwickDoc::ScenarioFiles files;
    files.network = folder.Write("start/network", *network);
    files.leaderMachine = folder.Write("start/leader", *leader);
    files.memberMachine = folder.Write("start/member", *member);
    if (files.network.empty() || files.leaderMachine.empty() || files.memberMachine.empty()) {
        result.outcome = RunRebuildResult::Outcome::kFailed;
        result.message = "the run's files could not be written to a temporary folder";
        return result;
    }

    document.NotifyWorldAboutToChange();
    // What start-up does before the scenario is built, in the same order.
    GetScriptEngine().ResetMainNamespace(run.seed);
    // Seeded again because numbers already drawn in this process would otherwise shift those of
    // the rebuilt run.
    std::srand(run.seed);
    document.SetScenarioFiles(files);
    document.NewDocument();
    // The run's names serve the build alone, so the document's own return now and not just at the
    // end; a journal reload may replace them again for a while.
    document.SetScenarioFiles(keep.Files());
    // The views still hold what they drew of the old world.
    document.UpdateAllViews(nullptr, res::kHintRebuildTree);
    document.UpdateAllViews(nullptr, res::kHintWatchedEntityChanged);
    // Hands over the stored bytes and seed, so the listener can begin its log without reading the
    // document's files, which may differ from the run's by now.
    if (CRunListener* listener = document.GetRunListener()) {
        listener->OnRunRebuilt(document, run.inputs, run.seed);
    }

    std::size_t nextEntry = 0;
    std::size_t nextDigest = 0;
    // Applies the entries stamped with the current tick, in journal order, and passes over older
    // ones. With entries at 0, 5 and 5, the first is applied before any tick and the other two
    // between ticks 5 and 6. The journal must be in ascending tick order, as the index never goes
    // back.
    const auto applyDue = [&] {
        while (nextEntry < run.journal.size() && run.journal[nextEntry].tick <= document.GetTickCount()) {
            if (run.journal[nextEntry].tick == document.GetTickCount() &&
                !ApplyEntry(document, folder, run.journal[nextEntry], nextEntry)) {
                return false;
            }
            ++nextEntry;
        }
        return true;
    };
    for (;;) {
        // Placed ahead of the `toTick` test so that entries stamped `toTick` still take effect.
        // Entries of a tick are thus applied after that tick's digest was compared in the previous
        // round.
        if (!applyDue()) {
            result.outcome = RunRebuildResult::Outcome::kFailed;
            result.message = "a journal entry's files could not be written to a temporary folder";
            break;
        }
        const std::uint64_t tick = document.GetTickCount();
        result.tick = tick;
        if (tick >= toTick) {
            break;
        }
        if (progress && tick % kProgressEvery == 0 && !progress(tick, toTick)) {
            result.outcome = RunRebuildResult::Outcome::kCancelled;
            break;
        }
        if (document.IsPaused()) {
            // The recorded run went on from here, this one cannot: a script error stopped it where the
            // recorded one had none.
            result.outcome = RunRebuildResult::Outcome::kDiverged;
            // Names the tick that could not be run: paused at 40, the message says 41.
            result.tick = tick + 1;
            break;
        }
        document.Tick(kTickSeconds);
        const std::uint64_t ticked = document.GetTickCount();
        // Told before the digest is compared, so a diverging tick still reaches the callback.
        if (afterTick) {
            afterTick(ticked);
        }
        // Drops digests of ticks already passed: with digests at 10 and 20 and `ticked` at 11, the
        // index moves on to 20 and waits there. Like the journal, the digests must ascend by tick.
        while (nextDigest < run.digests.size() && run.digests[nextDigest].tick < ticked) {
            ++nextDigest;
        }
        // The cheap conditions come first, so the world's state is gathered and digested only when
        // the run holds a digest for this very tick.
        if (checkDigests && nextDigest < run.digests.size() && run.digests[nextDigest].tick == ticked &&
            document.GetWorld() != nullptr &&
            DigestWorldState(TakeWorldState(*document.GetWorld(), ticked)) !=
                run.digests[nextDigest].digest) {
            result.outcome = RunRebuildResult::Outcome::kDiverged;
            result.tick = ticked;
            break;
        }
    }
    if (result.outcome == RunRebuildResult::Outcome::kDiverged) {
        result.message = DivergenceMessage(result.tick);
    }
    return result;
}
