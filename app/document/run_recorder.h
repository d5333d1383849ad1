#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/document/recording_export.h"
#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "record/breakpoint.h"
#include "record/recorder.h"
#include "record/recording.h"
#include "record/run_file.h"

// Keeps the run of a document: every tick in a recording (for the timeline), the run's inputs and journal
// with digests along the way (for run files and for rebuilding the run), and the breakpoints, which it
// checks after every tick. Listens to the document from construction to destruction.
class CRunRecorder : public CRunListener {
public:
    // The most ticks a recording keeps unless the user sets otherwise: at the demonstration's 157 bytes a
    // tick, about 80 MB, some four and a half hours of the window's time.
    static constexpr std::uint64_t kDefaultCap = 500000;
    // What a run may carry (its files, its journal and the frame of its file), so that its run file can
    // always be written and read back: the most a reader takes, less room for the digests of 10^9 ticks
    // (a year of running), which are the one part of the file that grows on its own.
    static constexpr std::uint64_t kDigestRoom = std::uint64_t{1000000} * kRunFileDigestBytes;
    static constexpr std::uint64_t kDefaultBudget = kMaxRunFileBytes - kDigestRoom;

    CRunRecorder(CTrellwickDoc& document, std::uint32_t seed);
    ~CRunRecorder() override;
    CRunRecorder(const CRunRecorder&) = delete;
    CRunRecorder& operator=(const CRunRecorder&) = delete;

    // Starts the run afresh from the document as it has just been built: reads the bytes of its scenario
    // files and records tick 0. `inputs`, when given, are taken as what the scenario was built from instead
    // (a rebuild from a run file, whose files are not where the document's names point).
    void Begin(const std::vector<RunInput>* inputs = nullptr);

    void OnTicked(CTrellwickDoc& document, const std::string* scriptError) override;
    void OnNetworkOpened(CTrellwickDoc& document, const std::string& path) override;
    void OnMachinesReloaded(CTrellwickDoc& document) override;
    void OnRunRebuilt(CTrellwickDoc& document, const std::vector<RunInput>& inputs,
                      std::uint32_t seed) override;
    void OnMachineRetired(CTrellwickDoc& document, cSquadEntity* entity,
                          std::unique_ptr<cSquadStateMachine> machine) override;

    // The machine `entity` ran at `tick`: one a reload took away, or null for the one it has now.
    cSquadStateMachine* MachineAt(const cSquadEntity* entity, std::uint64_t tick) const;
    void OnWorldAboutToChange(CTrellwickDoc& document) override;
    // Journals the input: after this tick between ticks, after the one before inside the running tick.
    void OnScriptInput(CTrellwickDoc& document, const ScriptInputPlace& place, const std::string& source) override;
    // Whether the run can record one more console input of `bytes` (see RefusesAction).
    bool CanJournal(std::size_t bytes = 0) const { return RefusesAction({ActionFile{"console input", bytes}}).empty(); }
    // Refuses an action whose journal entry would take the run past its budget, past the most entries a
    // run file holds, or that reads a file larger than a run file may carry; the reason says what to do.
    // Never during a rebuild, which only records again what was recorded once.
    std::string RefusesAction(const std::vector<ActionFile>& files) const override;

    // The budget is counted as the run file will hold it: a file is written whole in every entry that
    // carries it (the format has no references), although memory keeps each distinct text once.
    void SetBudget(std::uint64_t bytes) { m_budget = bytes; }
    std::uint64_t GetBudget() const { return m_budget; }
    // What a run file of the run takes so far, the digests left out.
    std::uint64_t GetCarriedBytes() const { return m_carriedBytes; }
    // What the carried files take in memory: each distinct text once, however many entries carry it.
    std::uint64_t GetHeldBytes() const { return m_heldBytes; }

    // The run so far as a run file: the inputs, the journal, the tick count and the digests with one for
    // the last tick.
    RunFile MakeRunFile() const;
    // The inputs, journal and digests as recorded, every file's bytes copied in (the run's whole size).
    RunFile GetLog() const;
    std::uint32_t GetSeed() const { return m_log.seed; }

    // Recording of ticks (the journal and digests are always kept).
    void SetRecording(bool on) { m_recordTicks = on; }
    bool IsRecording() const { return m_recordTicks; }
    void SetCap(std::uint64_t maxTicks) { m_recording.SetCap(maxTicks); }
    const cRecording& GetRecording() const { return m_recording; }
    // The full reports of the script errors the recording marks, oldest first; a tick rebuilt after a
    // continue may appear twice, the later one being the run's.
    const std::vector<ScriptErrorDetail>& GetScriptErrorDetails() const { return m_errorDetails; }

    cBreakpointList& GetBreakpoints() { return m_breakpoints; }
    const cBreakpointList& GetBreakpoints() const { return m_breakpoints; }
    // While a run is rebuilt no breakpoint fires: the ticks it replays have been seen.
    void SetReplaying(bool replaying) { m_replaying = replaying; }
    // Called after a tick at which breakpoints fired, with them; the window pauses its clock.
    std::function<void(std::uint64_t tick, const std::vector<FiredBreakpoint>& fired)> m_onBreak;
    // Called with what the machine files do that a replay cannot repeat (their imports of time, datetime,
    // random, threading), whenever the run starts or the machines are reloaded.
    std::function<void(const std::vector<std::string>& warnings)> m_onWarnings;
    const std::vector<std::string>& GetWarnings() const { return m_warnings; }
    // Called before the world changes between ticks.
    std::function<void()> m_onWorldAboutToChange;
    // Called after every recorded tick and every change of the recording.
    std::function<void()> m_onChanged;

    // The name the pane and the status bar give entity `lane`: "Squad Leader", "Squad Member 2".
    std::string EntityName(std::uint32_t lane) const;

private:
    void Journal(JournalKind kind, std::vector<RunInput> inputs);
    // One entry of the journal, counted against the budget, its texts held once.
    void AddEntry(std::uint64_t tick, JournalKind kind, std::vector<RunInput> inputs);
    // The carried files' bytes are kept apart from m_log, one copy of each distinct text; m_log's own
    // RunInputs hold names and roles only.
    using Text = std::shared_ptr<const std::string>;
    Text Share(std::string bytes);
    std::vector<Text> Keep(std::vector<RunInput>& files);
    static void Fill(std::vector<RunInput>& files, const std::vector<Text>& texts);
    void ForgetTexts();
    void Warn(const std::vector<RunInput>& inputs);
    void Changed() const;

    CTrellwickDoc& m_document;
    RunFile m_log;
    std::vector<Text> m_inputTexts;                              // the bytes of m_log.inputs
    std::vector<std::vector<Text>> m_entryTexts;                 // of each entry of m_log.journal
    std::unordered_map<std::size_t, std::vector<Text>> m_texts;  // every distinct text, by hash
    std::uint64_t m_heldBytes = 0;
    std::uint64_t m_carriedBytes = kRunFileFrameBytes;
    std::uint64_t m_budget = kDefaultBudget;
    cRecording m_recording;
    cRecorder m_recorder{m_recording};
    cBreakpointList m_breakpoints;
    bool m_recordTicks = true;
    bool m_replaying = false;
    std::vector<std::string> m_warnings;
    std::vector<ScriptErrorDetail> m_errorDetails;

    // Inert copies of the machines reloads took away, each with the first tick it no longer ran, oldest
    // first.
    struct Retired {
        std::uint64_t untilTick = 0;
        const cSquadEntity* entity = nullptr;
        std::unique_ptr<cSquadStateMachine> machine;
    };
    std::vector<Retired> m_retired;
};

// The whole contents of a file, or false.
bool ReadWholeFile(const std::string& path, std::string& bytes);
