#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "app/document/load_report.h"
#include "script/script_report.h"
#include "sim/point_of_interest.h"

struct MachineLoadFailure;
class cEntity;
class cPathfindBehavior;
class cSquadEntity;
class cSquadLeaderEntity;
class cSquadStateMachine;
class cWaypointNetwork;
class cWorld;

class CTrellwickDoc;
struct RunInput;
struct ScriptInputPlace;

// A file an action is about to read, as the run's journal would carry it: its name without folders, and its
// size in bytes.
struct ActionFile {
    std::string name;
    std::uint64_t bytes = 0;
};

// Told of everything that changes what the run does: each tick (with the report of a script error that cut it
// short), a network opened, the machines reloaded. The run's recorder listens.
class CRunListener {
public:
    virtual ~CRunListener();
    virtual void OnTicked(CTrellwickDoc& document, const std::string* scriptError) = 0;
    virtual void OnNetworkOpened(CTrellwickDoc& document, const std::string& path) = 0;
    virtual void OnMachinesReloaded(CTrellwickDoc& document) = 0;
    // Something is about to change the world between ticks (a network opened, machines reloaded, the scenario
    // rebuilt): a pane showing a past tick goes back to the live one first.
    virtual void OnWorldAboutToChange(CTrellwickDoc& document) = 0;
    // The scenario was built anew from `inputs` (the files of a run, seeded with `seed`) to be played again
    // from its start.
    virtual void OnRunRebuilt(CTrellwickDoc& document, const std::vector<RunInput>& inputs,
                              std::uint32_t seed) = 0;
    // A reload has taken `machine` from `entity`; the listener may keep it (to show the ticks it ran) or let
    // it go. It must go while the interpreter runs.
    virtual void OnMachineRetired(CTrellwickDoc& document, cSquadEntity* entity,
                                  std::unique_ptr<cSquadStateMachine> machine) = 0;
    // A console input changed the world (or may have: it was a statement), at `place`; a run rebuilt must
    // run it again there.
    virtual void OnScriptInput(CTrellwickDoc& document, const ScriptInputPlace& place, const std::string& source);
    // Why the run cannot take one more action that reads `files`, or empty when it can. The window asks
    // before it lets the user change the world; what is refused does not happen.
    virtual std::string RefusesAction(const std::vector<ActionFile>& files) const;
};

// The scenario: one network with its points of interest, a world with one group holding the squad leader
// and three members, and the shared pathfind behavior. It advances one tick per call of Tick and tells the
// views when the watched entity, or its current state, changes.
class CTrellwickDoc : public CDocument {
public:
    CTrellwickDoc();
    ~CTrellwickDoc() override;

    // Builds the scenario from the network file and the two state-machine files.
    bool NewDocument();
    // Replaces network and points of interest from `path` and re-plans every route. `shownAs`, when given, is
    // the file the network stands for (an edited network handed over through a copy of its own): its name
    // is the document's and its notices'; the run's journal still takes the bytes of `path`.
    bool OpenDocument(const std::string& path, const std::string& shownAs = {});
    // One simulation step; nothing happens while paused.
    void Tick(float dt);
    void SetWatchedEntity(cSquadEntity* entity);
    cPointOfInterest* GetLeaderGoalPoint() const;

    bool OnNewDocument() override { return NewDocument(); }
    bool OnOpenDocument(const std::string& path) override { return OpenDocument(path); }

    cWaypointNetwork* GetNetwork() const { return m_network; }
    const PointOfInterestMap& GetPointsOfInterest() const { return m_pointsOfInterest; }
    cWorld* GetWorld() const { return m_world; }
    cSquadEntity* GetWatchedEntity() const { return m_watchedEntity; }
    cSquadLeaderEntity* GetLeader() const { return m_leader; }
    bool IsPaused() const { return m_paused; }
    // Changes whenever the network is read anew, so a view can keep what it drew of the network until then.
    std::uint64_t GetNetworkRevision() const { return m_networkRevision; }
    void SetPaused(bool paused) {
        m_paused = paused;
        m_stoppedByScriptError = m_stoppedByScriptError && paused;
    }
    // Paused because a script failed during a tick (rather than held by a dialog or an open): only going on
    // from a new network or new machines lifts that.
    bool IsStoppedByScriptError() const { return m_paused && m_stoppedByScriptError; }
    // Ticks that ran since the scenario was built (one that a script error cut short included), and the
    // simulated seconds they add up to.
    std::uint64_t GetTickCount() const { return m_tickCount; }
    double GetSimulatedTime() const { return m_simulatedTime; }
    // The full report of the script error that cut the last failed tick short (file, line, state, element).
    const cScriptReport& GetLastScriptReport() const { return m_lastScriptReport; }

    // Gives `entity` the machine `machine` and hands back the one it had, so the caller decides when it goes
    // (its script objects must go while the interpreter runs). Null when the entity had none.
    std::unique_ptr<cSquadStateMachine> ReplaceStateMachine(cSquadEntity* entity,
                                                            std::unique_ptr<cSquadStateMachine> machine);

    // The files NewDocument reads, by name; relative names are looked up as FindDataFile does.
    struct ScenarioFiles {
        std::string network = "demo.wpn";
        std::string leaderMachine = "SquadLeader.stm";
        std::string memberMachine = "SquadMember.stm";
    };
    void SetScenarioFiles(const ScenarioFiles& files) { m_files = files; }

    // While the timeline shows a past tick, the entities hold that tick's values; panes that keep a history
    // of their own must not take them for a change.
    void SetShowingPast(bool past) { m_showingPast = past; }
    bool IsShowingPast() const { return m_showingPast; }

    // Why the run would refuse File / Open of `path` (the network from that file), or a reload of the
    // scenario's machine files, as CRunListener::RefusesAction says; empty when nobody listens or it may.
    std::string RefusalOfOpen(const std::string& path) const;
    std::string RefusalOfReload() const;

    // Null: nobody listens.
    void SetRunListener(CRunListener* listener) { m_runListener = listener; }
    CRunListener* GetRunListener() const { return m_runListener; }
    // Called by the reload once every entity that could have a new machine has it.
    void NotifyMachinesReloaded();
    void NotifyWorldAboutToChange();
    // A machine the reload took away: to the listener, or gone at once.
    void RetireStateMachine(cSquadEntity* entity, std::unique_ptr<cSquadStateMachine> machine);
    const ScenarioFiles& GetScenarioFiles() const { return m_files; }

private:
    void DeleteScenario();
    // Reads the network part of a .wpn stream, with a notice naming the line where reading stopped.
    void ReadNetwork(std::istream& in, const std::string& path);
    // Says so when some point of interest cannot reach another: the squad would cross the gap in a line.
    void NoticeUnreachablePoints(const std::string& path);
    // Loads one squad machine for `entity`; null (with the user told why) when it cannot be used, and then
    // `failsForEveryReader`, when given, says whether every entity reading that file would fail alike.
    cSquadStateMachine* LoadStateMachine(cSquadEntity* entity, const std::string& file,
                                         const std::string& failureMessage,
                                         bool* failsForEveryReader = nullptr);
    void StartStateMachine(cSquadStateMachine* machine);
    // The message boxes of a machine that failed at start-up.
    void ReportLoadFailure(const MachineLoadFailure& failure, const std::string& failureMessage);
    void ShowScriptError(const std::string& errorText, const std::string& details = {});
    // Tells the user, once for each entity, of one whose position stopped being a finite point, or that can
    // no longer reach its goal with steps of `dt`.
    void ReportLostEntities(float dt);

    cWaypointNetwork* m_network = nullptr;
    PointOfInterestMap m_pointsOfInterest;
    cSquadEntity* m_watchedEntity = nullptr;
    cSquadLeaderEntity* m_leader = nullptr;
    cWorld* m_world = nullptr;
    cPathfindBehavior* m_pathfindBehavior = nullptr;
    bool m_paused = true;
    bool m_stoppedByScriptError = false;
    cScriptReport m_lastScriptReport;

    // The entities refer to their machines without owning them; the document keeps them alive.
    std::vector<std::unique_ptr<cSquadStateMachine>> m_stateMachines;
    ScenarioFiles m_files;
    std::uint64_t m_networkRevision = 0;
    std::uint64_t m_tickCount = 0;
    double m_simulatedTime = 0.0;
    CRunListener* m_runListener = nullptr;
    // What the scenario being built has reported already: four entities that load one broken file get one
    // report, and one warning each.
    CShownReports m_shownReports;
    // The entities of this scenario already reported as lost or stuck: one message each, not one a tick.
    std::vector<const cEntity*> m_lostEntities;
    bool m_showingPast = false;
};
