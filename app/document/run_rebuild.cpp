#include "app/document/run_rebuild.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/document/data_files.h"
#include "app/document/output_hold.h"
#include "app/document/state_machine_reload.h"
#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "record/world_state.h"
#include "script/script_debugger.h"
#include "script/script_engine.h"
#include "sim/squad.h"
#include "sim/tick.h"

namespace {

// Ticks between two calls of the progress callback: it is asked at ticks 0, 256, 512 and so on.
constexpr std::uint64_t kProgressEvery = 256;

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

// A machine file of the run, written to the folder. The debugger shows it (and places breakpoints in it)
// as the document's scenario file of that name, which the run read it from; as the name the run kept
// otherwise.
std::string WriteMachine(CRunInputFolder& folder, const RunInput& input,
                         const CTrellwickDoc::ScenarioFiles* scenario) {
    std::string path = folder.Write(input);
    if (path.empty() || input.name.empty()) {
        return path;
    }
    std::string shown = input.name;
    if (scenario != nullptr) {
        for (const std::string* file : {&scenario->leaderMachine, &scenario->memberMachine}) {
            const std::string found = file->empty() ? std::string() : FindDataFile(*file);
            if (!found.empty() && std::filesystem::path(found).filename() == input.name) {
                shown = found;
            }
        }
    }
    cScriptDebugger::Get().SetFileAlias(path, shown);
    return path;
}

// The place and the Python of a console input's entry; false for an entry of another kind.
bool ScriptInputOf(const JournalEntry& entry, ScriptInputPlace& place, const std::string*& source) {
    if (entry.kind != JournalKind::kScriptInput || entry.inputs.size() != 1 ||
        !ParseScriptInputPlace(entry.inputs[0].name, place)) {
        return false;
    }
    source = &entry.inputs[0].bytes;
    return true;
}

cConsoleScene SceneOf(const CTrellwickDoc& document, const ScriptInputPlace& place, std::uint64_t tick) {
    cConsoleScene scene;
    scene.world = document.GetWorld();
    scene.tick = tick;
    if (scene.world != nullptr && place.watched >= 0) {
        const std::vector<cSquadEntity*> squad = SquadOf(*scene.world);
        if (static_cast<std::size_t>(place.watched) < squad.size()) {
            scene.watched = squad[static_cast<std::size_t>(place.watched)];
        }
    }
    return scene;
}

bool ApplyEntry(CTrellwickDoc& document, CRunInputFolder& folder, const JournalEntry& entry,
                const std::function<void(const StateMachineReloadReport&)>& reloaded) {
    if (entry.kind == JournalKind::kScriptInput) {
        ScriptInputPlace place;
        const std::string* source = nullptr;
        if (!ScriptInputOf(entry, place, source)) {
            return false;
        }
        // What it printed or raised was shown when it was typed; the run only needs what it did.
        cScriptDebugger::Get().RunConsoleInput(*source, SceneOf(document, place, document.GetTickCount()));
        if (CRunListener* listener = document.GetRunListener()) {
            listener->OnScriptInput(document, place, *source);
        }
        document.UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
        return true;
    }
    if (entry.kind == JournalKind::kOpenNetwork) {
        const RunInput* network = FindRunInput(entry.inputs, RunInputRole::kNetwork);
        const std::string path = network != nullptr ? folder.Write(*network) : std::string();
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
    CTrellwickDoc::ScenarioFiles files = document.GetScenarioFiles();
    files.leaderMachine = WriteMachine(folder, *leader, &document.GetScenarioFiles());
    files.memberMachine = WriteMachine(folder, *member, &document.GetScenarioFiles());
    if (files.leaderMachine.empty() || files.memberMachine.empty()) {
        return false;
    }
    document.SetScenarioFiles(files);
    const StateMachineReloadReport report = ReloadStateMachines(document);
    if (reloaded) {
        reloaded(report);
    }
    return true;
}

}  // namespace

std::string CRunInputFolder::Write(const RunInput& input) {
    if (!IsValid()) {
        return {};
    }
    const std::size_t hash = std::hash<std::string_view>()(input.bytes) ^
                             (std::hash<std::string_view>()(input.name) * 0x9e3779b97f4a7c15ull);
    std::vector<Version>& same = m_byHash[hash];
    for (const Version& version : same) {
        if (version.name == input.name && version.bytes == input.bytes) {
            return version.path;
        }
    }
    // The name as it was read, without any folder it came from; one that names no file gets a name.
    std::filesystem::path name = std::filesystem::path(input.name).filename();
    if (name.empty() || name == "." || name == "..") {
        name = "input";
    }
    const std::filesystem::path folder = std::filesystem::path(Path()) / std::to_string(m_versions);
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    const std::filesystem::path path = folder / name;
    {
        // Never while the end at once removes the folder.
        const auto writing = HoldOutputs();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
        out.close();
        if (error || !out) {
            return {};
        }
    }
    ++m_versions;
    same.push_back(Version{input.name, input.bytes, path.string()});
    return path.string();
}

bool WriteStartFiles(CRunInputFolder& folder, const RunFile& run, std::string& network,
                     std::string& leaderMachine, std::string& memberMachine) {
    const RunInput* networkInput = FindRunInput(run.inputs, RunInputRole::kNetwork);
    const RunInput* leaderInput = FindRunInput(run.inputs, RunInputRole::kLeaderMachine);
    const RunInput* memberInput = FindRunInput(run.inputs, RunInputRole::kMemberMachine);
    if (networkInput == nullptr || leaderInput == nullptr || memberInput == nullptr) {
        return false;
    }
    network = folder.Write(*networkInput);
    leaderMachine = WriteMachine(folder, *leaderInput, nullptr);
    memberMachine = WriteMachine(folder, *memberInput, nullptr);
    return !network.empty() && !leaderMachine.empty() && !memberMachine.empty();
}

std::string DivergenceMessage(std::uint64_t tick) {
    return "run diverges at tick " + std::to_string(tick);
}

RunRebuildResult RebuildRun(CTrellwickDoc& document, const RunFile& run, std::uint64_t toTick,
                            bool checkDigests,
                            const std::function<bool(std::uint64_t, std::uint64_t)>& progress,
                            const std::function<void(std::uint64_t)>& afterTick,
                            const std::function<bool()>& stop, CRunInputFolder* givenFolder,
                            const std::function<void(const StateMachineReloadReport&)>& reloaded) {
    RunRebuildResult result;
    const CKeepScenarioFiles keep(document);
    std::optional<CRunInputFolder> ownFolder;
    if (givenFolder == nullptr) {
        ownFolder.emplace();
    }
    CRunInputFolder& folder = givenFolder != nullptr ? *givenFolder : *ownFolder;
    CTrellwickDoc::ScenarioFiles files;
    cScriptDebugger::Get().ClearFileAliases();  // the names of the last rebuild's copies
    if (!folder.IsValid() ||
        !WriteStartFiles(folder, run, files.network, files.leaderMachine, files.memberMachine)) {
        result.outcome = RunRebuildResult::Outcome::kFailed;
        result.message = "the run's files could not be written to a temporary folder in " + TemporaryFolder();
        return result;
    }
    // The start files as the document's own, for the debugger.
    WriteMachine(folder, *FindRunInput(run.inputs, RunInputRole::kLeaderMachine), &keep.Files());
    WriteMachine(folder, *FindRunInput(run.inputs, RunInputRole::kMemberMachine), &keep.Files());

    document.NotifyWorldAboutToChange();
    // What start-up does before the scenario is built, in the same order.
    GetScriptEngine().ResetMainNamespace(run.seed);
    cScriptDebugger::Get().ResetConsole();
    std::srand(run.seed);
    document.SetScenarioFiles(files);
    document.NewDocument();
    document.SetScenarioFiles(keep.Files());
    // The views still hold what they drew of the old world.
    document.UpdateAllViews(nullptr, hints::kRebuildTree);
    document.UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
    if (CRunListener* listener = document.GetRunListener()) {
        listener->OnRunRebuilt(document, run.inputs, run.seed);
    }

    std::size_t nextEntry = 0;
    std::size_t nextDigest = 0;
    const auto stopped = [&stop] { return stop && stop(); };
    // False when an entry's files could not be written; a stop leaves the entries that are left for later.
    const auto applyDue = [&] {
        while (nextEntry < run.journal.size() && run.journal[nextEntry].tick <= document.GetTickCount()) {
            if (stopped()) {
                return true;
            }
            ScriptInputPlace place;
            const std::string* source = nullptr;
            if (ScriptInputOf(run.journal[nextEntry], place, source) && place.InsideTick()) {
                break;  // it runs inside the next tick
            }
            if (run.journal[nextEntry].tick == document.GetTickCount() &&
                !ApplyEntry(document, folder, run.journal[nextEntry], reloaded)) {
                return false;
            }
            ++nextEntry;
        }
        return true;
    };
    for (;;) {
        if (!applyDue()) {
            result.outcome = RunRebuildResult::Outcome::kFailed;
            result.message =
                "a journal entry's files could not be written to a temporary folder in " + TemporaryFolder();
            break;
        }
        const std::uint64_t tick = document.GetTickCount();
        result.tick = tick;
        if (stopped()) {
            result.outcome = RunRebuildResult::Outcome::kCancelled;
            break;
        }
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
            result.tick = tick + 1;
            break;
        }
        // The console inputs typed at stops inside this tick, run again where they were typed.
        std::vector<cScriptDebugger::ReplayInput> inside;
        std::vector<ScriptInputPlace> insidePlaces;
        while (nextEntry < run.journal.size() && run.journal[nextEntry].tick == tick) {
            ScriptInputPlace place;
            const std::string* source = nullptr;
            if (!ScriptInputOf(run.journal[nextEntry], place, source) || !place.InsideTick()) {
                break;
            }
            inside.push_back({cScriptInputPlace{place.call, place.line, place.frame}, *source,
                              SceneOf(document, place, tick + 1)});
            insidePlaces.push_back(place);
            ++nextEntry;
        }
        std::size_t missed = 0;
        std::size_t done = 0;
        if (!inside.empty()) {
            cScriptDebugger::Get().ArmReplay(
                std::move(inside), [&](const cScriptDebugger::ReplayInput& input, const cScriptInputResult&) {
                    if (CRunListener* listener = document.GetRunListener(); listener != nullptr && done < insidePlaces.size()) {
                        listener->OnScriptInput(document, insidePlaces[done], input.source);
                    }
                    ++done;
                });
        }
        document.Tick(kTickSeconds);
        if (!insidePlaces.empty()) {
            missed = cScriptDebugger::Get().DisarmReplay();
        }
        const std::uint64_t ticked = document.GetTickCount();
        if (missed != 0) {
            // The recorded run reached a place inside this tick that this one did not.
            result.outcome = RunRebuildResult::Outcome::kDiverged;
            result.tick = ticked;
            break;
        }
        if (afterTick) {
            afterTick(ticked);
        }
        while (nextDigest < run.digests.size() && run.digests[nextDigest].tick < ticked) {
            ++nextDigest;
        }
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
