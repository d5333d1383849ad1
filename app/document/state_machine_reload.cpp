#include "app/document/state_machine_reload.h"

#include <exception>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/document/trellwick_doc.h"
#include "app/shell/data_files.h"
#include "app/shell/resources.h"
#include "fsm/squad_state_machine.h"
#include "script/script_engine.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// Far beyond any machine a person writes; a file larger than this is not read into memory.
constexpr std::streamsize kMaxFileBytes = std::streamsize{64} << 20;

bool ReadWholeFile(const std::string& path, std::string& text, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "The file cannot be opened.";
        return false;
    }
    text.clear();
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (static_cast<std::streamsize>(text.size()) + in.gcount() > kMaxFileBytes) {
            reason = "The file is larger than a state-machine file can be (64 MiB).";
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        reason = "The file cannot be read.";
        return false;
    }
    return true;
}

// A new machine for `entity` from `text`, loaded and started; null with `reason` when either fails.
std::unique_ptr<cSquadStateMachine> MakeMachine(cSquadEntity* entity, const std::string& text,
                                                std::string& reason) {
    cPythonScriptEngine& engine = GetScriptEngine();
    auto machine = std::make_unique<cSquadStateMachine>(entity);
    try {
        std::istringstream in(text);
        if (!machine->Load(in)) {
            // A script that would not run has printed its report and cleared its error; any other failure
            // leaves one pending, or none when the file itself is malformed.
            reason = engine.GetErrorText();
            if (reason.empty()) {
                reason = engine.TakeRunScriptReport();
            }
            if (reason.empty()) {
                reason = "The file does not follow the state-machine format.";
            }
            engine.TakeRunScriptReport();
            return nullptr;
        }
        engine.TakeRunScriptReport();
        machine->Start();
    } catch (const error_already_set& error) {
        engine.TakeRunScriptReport();
        reason = engine.GetErrorText();
        // The report names where the script failed but not what it raised (and a missing class has no
        // report at all); the exception's own first line says that.
        std::string raised = error.what();
        raised = raised.substr(0, raised.find('\n'));
        if (!raised.empty() && reason.find(raised) == std::string::npos) {
            reason += (reason.empty() ? "" : "\n") + raised;
        }
        return nullptr;
    } catch (const std::exception& error) {
        engine.TakeRunScriptReport();
        reason = error.what();
        return nullptr;
    }
    return machine;
}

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
    const CTrellwickDoc::ScenarioFiles& files = document.GetScenarioFiles();
    MachineFile leaderFile{
        FindDataFile(files.leaderMachine), "Unable to Load SquadLeader state machine.", {}};
    MachineFile memberFile{
        FindDataFile(files.memberMachine), "Unable to Load SquadMember state machine.", {}};
    for (cGroup* group : world->m_groups) {
        for (cEntity* entity : group->m_entities) {
            if (auto* leader = dynamic_cast<cSquadLeaderEntity*>(entity)) {
                leaderFile.entities.push_back(leader);
            } else if (auto* member = dynamic_cast<cSquadMemberEntity*>(entity)) {
                memberFile.entities.push_back(member);
            }
        }
    }

    for (MachineFile* file : {&leaderFile, &memberFile}) {
        if (file->entities.empty()) {
            continue;
        }
        std::string text;
        std::string reason;
        int kept = 0;
        if (!ReadWholeFile(file->name, text, reason)) {
            kept = static_cast<int>(file->entities.size());
        } else {
            for (cSquadEntity* entity : file->entities) {
                std::string entityReason;
                std::unique_ptr<cSquadStateMachine> machine = MakeMachine(entity, text, entityReason);
                if (!machine) {
                    ++kept;
                    if (reason.empty()) {
                        reason = entityReason;
                    }
                    continue;
                }
                // The old machine goes at once, while the interpreter runs; nothing else refers to it.
                document.ReplaceStateMachine(entity, std::move(machine)).reset();
                ++report.replaced;
            }
        }
        if (kept > 0) {
            report.failures.push_back({file->name, file->message, reason, kept});
        }
    }

    if (report.Succeeded() && report.replaced > 0 && document.IsPaused()) {
        document.SetPaused(false);
    }
    document.UpdateAllViews(nullptr, res::kHintRebuildTree);
    document.UpdateAllViews(nullptr, res::kHintWatchedEntityChanged);
    return report;
}
