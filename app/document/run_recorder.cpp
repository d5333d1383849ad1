#include "app/document/run_recorder.h"

#include "script/script_debugger.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/document/data_files.h"
#include "app/document/file_safety.h"
#include "app/document/inert_machine.h"
#include "record/reproducibility.h"
#include "record/world_state.h"
#include "sim/world.h"

namespace {

// The contents are stored along with the bare file name, so a replay does not depend on the file
// staying where or as it was.
RunInput ReadInput(RunInputRole role, const std::string& path) {
    RunInput input;
    input.role = role;
    input.name = std::filesystem::path(path).filename().string();
    ReadWholeFile(path, input.bytes);
    return input;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    // A FIFO or a device is not opened at all: opening could wait for good and reading never end.
    if (!InputFileProblem(path).empty()) {
        bytes.clear();
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        bytes.clear();
        return false;
    }
    std::ostringstream out;
    // For an empty file this sets the fail bit of `out`. That bit is not tested, so an empty file
    // gives an empty string and true.
    out << in.rdbuf();
    bytes = std::move(out).str();
    return true;
}

// Registers with the document, which must outlive the recorder because the destructor calls it
// again.
CRunRecorder::CRunRecorder(CTrellwickDoc& document, std::uint32_t seed) : m_document(document) {
    m_log.seed = seed;
    m_recording.SetCap(kDefaultCap);
    m_document.SetRunListener(this);
}

CRunRecorder::~CRunRecorder() {
    // Another listener may have taken the place since; that one stays registered.
    if (m_document.GetRunListener() == this) {
        m_document.SetRunListener(nullptr);
    }
}

void CRunRecorder::Begin(const std::vector<RunInput>* inputs) {
    const std::uint32_t seed = m_log.seed;
    m_log = RunFile();
    m_log.seed = seed;
    ForgetTexts();
    if (inputs != nullptr) {
        m_log.inputs = *inputs;
    } else {
        const CTrellwickDoc::ScenarioFiles& files = m_document.GetScenarioFiles();
        m_log.inputs = {ReadInput(RunInputRole::kNetwork, FindDataFile(files.network)),
                        ReadInput(RunInputRole::kLeaderMachine, FindDataFile(files.leaderMachine)),
                        ReadInput(RunInputRole::kMemberMachine, FindDataFile(files.memberMachine))};
    }
    Warn(m_log.inputs);
    // Another run: what the console defined in the last one is not in this one's journal.
    cScriptDebugger::Get().ResetConsole();
    m_inputTexts = Keep(m_log.inputs);
    m_recording.Clear();
    m_errorDetails.clear();
    // The machines of an earlier run go with it; their entities have gone already.
    m_retired.clear();
    if (m_document.GetWorld() != nullptr) {
        m_recorder.Capture(*m_document.GetWorld(), m_document.GetTickCount());
    }
    Changed();
}

void CRunRecorder::OnTicked(CTrellwickDoc& document, const std::string* scriptError) {
    const cWorld* world = document.GetWorld();
    if (world == nullptr) {
        return;
    }
    const std::uint64_t tick = document.GetTickCount();
    WorldState state;
    if (tick % kDigestInterval == 0) {
        state = TakeWorldState(*world, tick);
        m_log.digests.push_back(RunDigest{tick, DigestWorldState(state)});
    }
    if (!m_recordTicks) {
        return;
    }
    m_recorder.Capture(*world, tick, scriptError);
    if (scriptError != nullptr) {
        m_errorDetails.push_back(ScriptErrorDetail{tick, document.GetLastScriptReport()});
    }
    if (!m_replaying) {
        const std::vector<FiredBreakpoint> fired = m_breakpoints.Evaluate(m_recording, tick);
        if (!fired.empty() && m_onBreak) {
            m_onBreak(tick, fired);
        }
    }
    Changed();
}

void CRunRecorder::AddEntry(std::uint64_t tick, JournalKind kind, std::vector<RunInput> inputs) {
    // The entry's own tick, kind and count; Keep counts its files.
    m_carriedBytes += RunFileBytesOf(JournalEntry{});
    std::vector<Text> texts = Keep(inputs);
    m_log.journal.push_back(JournalEntry{tick, kind, std::move(inputs)});
    m_entryTexts.push_back(std::move(texts));
}

void CRunRecorder::Journal(JournalKind kind, std::vector<RunInput> inputs) {
    AddEntry(m_document.GetTickCount(), kind, std::move(inputs));
    if (m_document.GetWorld() != nullptr) {
        m_recorder.Recapture(*m_document.GetWorld());
    }
    Changed();
}

void CRunRecorder::OnScriptInput(CTrellwickDoc& document, const ScriptInputPlace& place,
                                 const std::string& source) {
    if (!CanJournal(source.size())) {
        return;
    }
    RunInput input;
    input.role = RunInputRole::kScriptInput;
    input.name = ScriptInputPlaceText(place);
    input.bytes = source;
    if (!place.InsideTick()) {
        Journal(JournalKind::kScriptInput, {std::move(input)});
        return;
    }
    // The tick is still running: its end is recorded when it ends.
    const std::uint64_t tick = document.GetTickCount();
    AddEntry(tick > 0 ? tick - 1 : 0, JournalKind::kScriptInput, {std::move(input)});
    Changed();
}

void CRunRecorder::OnNetworkOpened(CTrellwickDoc&, const std::string& path) {
    Journal(JournalKind::kOpenNetwork, {ReadInput(RunInputRole::kNetwork, path)});
}

void CRunRecorder::OnMachinesReloaded(CTrellwickDoc& document) {
    const CTrellwickDoc::ScenarioFiles& files = document.GetScenarioFiles();
    std::vector<RunInput> inputs{ReadInput(RunInputRole::kLeaderMachine, FindDataFile(files.leaderMachine)),
                                 ReadInput(RunInputRole::kMemberMachine, FindDataFile(files.memberMachine))};
    Warn(inputs);
    Journal(JournalKind::kReloadMachines, std::move(inputs));
}

void CRunRecorder::Warn(const std::vector<RunInput>& inputs) {
    // The list holds the findings of the latest inputs alone. During a replay they are still
    // collected but not announced.
    m_warnings.clear();
    for (const RunInput& input : inputs) {
        if (input.role != RunInputRole::kNetwork) {
            const std::vector<std::string> found = ReproducibilityWarnings(input.name, input.bytes);
            m_warnings.insert(m_warnings.end(), found.begin(), found.end());
        }
    }
    if (!m_warnings.empty() && m_onWarnings && !m_replaying) {
        m_onWarnings(m_warnings);
    }
}

void CRunRecorder::OnWorldAboutToChange(CTrellwickDoc&) {
    if (m_onWorldAboutToChange) {
        m_onWorldAboutToChange();
    }
}

void CRunRecorder::OnRunRebuilt(CTrellwickDoc&, const std::vector<RunInput>& inputs, std::uint32_t seed) {
    // Set before Begin, which carries the seed found in `m_log` over into the new log.
    m_log.seed = seed;
    Begin(&inputs);
}

void CRunRecorder::OnMachineRetired(CTrellwickDoc& document, cSquadEntity* entity,
                                    std::unique_ptr<cSquadStateMachine> machine) {
    // Only an inert copy is kept: the machine's script objects go now, as they always have. A run that keeps
    // no ticks shows no past one, and a replay that reloads a hundred thousand times would keep them all.
    if (!m_recordTicks) {
        return;
    }
    m_retired.push_back(Retired{document.GetTickCount(), entity, machine ? InertCopy(*machine) : nullptr});
    machine.reset();
}

// Entries stand in order of retirement, so the first with a later `untilTick` is the one for
// `tick`. For machines retired at 50 and 120, tick 49 finds the first, ticks 50 to 119 the second,
// and 120 gives null because no retired machine covers it. The entity is compared by address and
// not dereferenced.
cSquadStateMachine* CRunRecorder::MachineAt(const cSquadEntity* entity, std::uint64_t tick) const {
    for (const Retired& retired : m_retired) {
        if (retired.entity == entity && tick < retired.untilTick) {
            return retired.machine.get();
        }
    }
    return nullptr;
}

CRunRecorder::Text CRunRecorder::Share(std::string bytes) {
    std::vector<Text>& same = m_texts[std::hash<std::string_view>()(bytes)];
    for (const Text& text : same) {
        if (*text == bytes) {
            return text;
        }
    }
    m_heldBytes += bytes.size();
    same.push_back(std::make_shared<const std::string>(std::move(bytes)));
    return same.back();
}

std::vector<CRunRecorder::Text> CRunRecorder::Keep(std::vector<RunInput>& files) {
    std::vector<Text> texts;
    texts.reserve(files.size());
    for (RunInput& file : files) {
        // Counted with its bytes, as the file will write them, before they move out.
        m_carriedBytes += RunFileBytesOf(file);
        texts.push_back(Share(std::move(file.bytes)));
        file.bytes.clear();
    }
    return texts;
}

void CRunRecorder::Fill(std::vector<RunInput>& files, const std::vector<Text>& texts) {
    for (std::size_t i = 0; i < files.size() && i < texts.size(); ++i) {
        files[i].bytes = *texts[i];
    }
}

void CRunRecorder::ForgetTexts() {
    m_inputTexts.clear();
    m_entryTexts.clear();
    m_texts.clear();
    m_heldBytes = 0;
    m_carriedBytes = kRunFileFrameBytes;
}

namespace {

std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    if (bytes < kMiB) {
        return std::to_string(bytes) + " bytes";
    }
    return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

constexpr const char* kStartAfresh =
    " To go on changing the world, start a new run: save what you edited, keep this run "
    "with File / Save Run if you want it, and open the scenario afresh with File / Open Scenario Folder.";

}  // namespace

std::string CRunRecorder::RefusesAction(const std::vector<ActionFile>& files) const {
    if (m_replaying) {
        return {};
    }
    if (m_log.journal.size() >= kMaxJournalEntries) {
        return "The run has recorded " + std::to_string(m_log.journal.size()) +
               " changes of the world, the most a run file can hold." + kStartAfresh;
    }
    std::uint64_t entry = RunFileBytesOf(JournalEntry{});
    for (const ActionFile& file : files) {
        if (file.bytes > kMaxRunInputBytes) {
            return "The file '" + file.name + "' holds " + SizeText(file.bytes) + ", more than the " +
                   SizeText(kMaxRunInputBytes) +
                   " a run file can carry of one file: the run could no longer be " +
                   "saved, nor rewound past it.";
        }
        entry += RunFileBytesOf(RunInput{RunInputRole::kNetwork, file.name, {}}) + file.bytes;
    }
    if (m_carriedBytes + entry > m_budget) {
        return "The run's record (its files and every change of the world, each with the bytes of the files "
               "it read) takes " +
               SizeText(m_carriedBytes) + "; this change would add " + SizeText(entry) + ", more than the " +
               SizeText(m_budget) + " a run file can hold and still be read back." + kStartAfresh;
    }
    return {};
}

RunFile CRunRecorder::GetLog() const {
    RunFile run = m_log;
    Fill(run.inputs, m_inputTexts);
    for (std::size_t i = 0; i < run.journal.size() && i < m_entryTexts.size(); ++i) {
        Fill(run.journal[i].inputs, m_entryTexts[i]);
    }
    return run;
}

RunFile CRunRecorder::MakeRunFile() const {
    RunFile run;
    run.seed = m_log.seed;
    run.inputs = m_log.inputs;
    Fill(run.inputs, m_inputTexts);
    run.tickCount = m_document.GetTickCount();
    // Digests and entries of ticks a rebuilt document has not reached again belong to a run that was cut
    // short.
    for (const RunDigest& digest : m_log.digests) {
        if (digest.tick <= run.tickCount) {
            run.digests.push_back(digest);
        }
    }
    for (std::size_t i = 0; i < m_log.journal.size(); ++i) {
        if (m_log.journal[i].tick <= run.tickCount) {
            run.journal.push_back(m_log.journal[i]);
            if (i < m_entryTexts.size()) {
                Fill(run.journal.back().inputs, m_entryTexts[i]);
            }
        }
    }
    // An input inside a tick that has not ended belongs to no tick of the run yet.
    std::erase_if(run.journal, [&run](const JournalEntry& entry) {
        ScriptInputPlace place;
        const bool inside = entry.kind == JournalKind::kScriptInput && !entry.inputs.empty() &&
                            ParseScriptInputPlace(entry.inputs[0].name, place) && place.InsideTick();
        return inside && entry.tick >= run.tickCount;
    });
    if ((run.digests.empty() || run.digests.back().tick != run.tickCount) &&
        m_document.GetWorld() != nullptr) {
        run.digests.push_back(RunDigest{
            run.tickCount, DigestWorldState(TakeWorldState(*m_document.GetWorld(), run.tickCount))});
    }
    return run;
}

std::string CRunRecorder::EntityName(std::uint32_t lane) const {
    const std::uint64_t tick = m_recording.GetLastTick();
    std::string kind = m_recording.KindAt(lane, tick);
    if (kind.empty()) {
        return "Entity " + std::to_string(lane);
    }
    // Members are counted among the entities of their kind, from 1, as the squad tree lists them.
    int number = 0;
    // `same` counts the whole kind while `number` keeps the place of `lane`, so the loop must run
    // on past the match. Kinds A, B, B are named A, B 1 and B 2: a kind that occurs once gets no
    // number.
    int same = 0;
    for (std::uint32_t i = 0; i < m_recording.EntityCountAt(tick); ++i) {
        if (m_recording.KindAt(i, tick) == kind) {
            ++same;
            if (i == lane) {
                number = same;
            }
        }
    }
    return same > 1 ? kind + " " + std::to_string(number) : kind;
}

void CRunRecorder::Changed() const {
    if (m_onChanged) {
        m_onChanged();
    }
}
