#include "app/document/state_machine_reload.h"

#include <memory>
#include <optional>

#include "app/document/data_files.h"
#include "app/document/load_report.h"
#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "fsm/squad_state_machine.h"
#include "script/machine_loader.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// One machine file with the entities that run it; message is the heading of its failure report.
struct MachineFile {
    std::string name;
    const char* message;
    std::vector<cSquadEntity*> entities;
};

}  // namespace

std::vector<std::string> StateMachineReloadReport::Describe() const {
    std::vector<std::string> texts;
    for (const Failure& failure : failures) {
        std::string text = failure.message + "\n" + failure.file + "\n\n" + failure.reason;
        // The reason may or may not end in a newline; evening that out leaves one blank line
        // before the closing sentence either way.
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        text += failure.entities == 1 ? "\nThat entity keeps the state machine it had."
                                      : "\nThose entities keep the state machines they had.";
        texts.push_back(std::move(text));
    }
    return texts;
}

StateMachineReloadReport ReloadStateMachines(CTrellwickDoc& document) {
    StateMachineReloadReport report;
    cWorld* world = document.GetWorld();
    if (world == nullptr) {
        return report;
    }
    document.NotifyWorldAboutToChange();
    const CTrellwickDoc::ScenarioFiles& files = document.GetScenarioFiles();
    MachineFile leaderFile{
        FindDataFile(files.leaderMachine), "Unable to Load SquadLeader state machine.", {}};
    MachineFile memberFile{
        FindDataFile(files.memberMachine), "Unable to Load SquadMember state machine.", {}};
    for (cSquadEntity* entity : SquadOf(*world)) {
        switch (SquadRoleOf(*entity)) {
            case SquadRole::kLeader:
                leaderFile.entities.push_back(entity);
                break;
            case SquadRole::kMember:
                memberFile.entities.push_back(entity);
                break;
            case SquadRole::kNone:
                break;
        }
    }

    for (MachineFile* file : {&leaderFile, &memberFile}) {
        if (file->entities.empty()) {
            continue;
        }
        std::string text;
        std::optional<MachineLoadFailure> first = ReadMachineFile(file->name, text);
        int kept = 0;
        if (first) {
            kept = static_cast<int>(file->entities.size());
        } else {
            bool warned = false;
            for (cSquadEntity* entity : file->entities) {
                if (first && first->FailsForEveryReader()) {
                    // Every entity reads the same text: such a failure is everyone's, and a file whose code
                    // loops is waited for once.
                    ++kept;
                    continue;
                }
                MachineLoadResult loaded = LoadMachine(entity, file->name, text, true);
                if (!warned) {
                    // Every entity reads the same text, so the first one's warnings are everyone's.
                    warned = true;
                    for (std::string& warning :
                         LoadWarnings(file->name, loaded.diagnostics, loaded.scriptWarnings)) {
                        report.warnings.push_back(std::move(warning));
                    }
                }
                if (!loaded) {
                    ++kept;
                    if (!first) {
                        first = std::move(loaded.failure);
                    }
                    continue;
                }
                // The old machine goes while the interpreter runs: at once, or later from the run's recorder,
                // which keeps it to show the ticks it ran. Nothing else refers to it.
                document.RetireStateMachine(entity,
                                            document.ReplaceStateMachine(entity, std::move(loaded.machine)));
                ++report.replaced;
            }
        }
        if (kept > 0) {
            report.failures.push_back({file->name, file->message, first->Explain(), kept, *first});
        }
    }

    if (report.Succeeded() && report.replaced > 0 && document.IsPaused()) {
        document.SetPaused(false);
    }
    if (report.replaced > 0) {
        document.NotifyMachinesReloaded();
    }
    document.UpdateAllViews(nullptr, hints::kRebuildTree);
    document.UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
    return report;
}

void ReportStateMachineReload(const StateMachineReloadReport& report, CUserReporter& reporter) {
    for (const std::string& warning : report.warnings) {
        reporter.ReportNotice(warning);
    }
    const std::vector<std::string> texts = report.Describe();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        reporter.ReportProblem(texts[i], "Reload State Machines", LoadFailureDetails(report.failures[i].detail));
    }
}
