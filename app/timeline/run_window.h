#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/timeline/past_world.h"
#include "record/breakpoint.h"
#include "record/run_file.h"

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMainWindow;
class QSettings;
class CBreakpointsPane;
class CRunRecorder;
class CTimelineWidget;
class CSimulationControl;
class CSimulationStatus;
class CSquadMemberStateMachineView;
class CSquadView;
class CWatchedEntityView;
class CWaypointNetworkView;
class CTrellwickDoc;

// The recorded run in the window: the timeline dock with its banner, scrubbing (the panes show the tick
// under the cursor while the clock is paused), Continue From Here, breakpoints with their pane, and the run
// files of the File menu.
// The parts of the main window the run window works with: the window itself (for its docks, menus, status bar
// and as the parent of dialogs) and the panes it shows a past tick in. A run without a window hands none.
struct RunWindowPanes {
    QMainWindow* window = nullptr;
    CSimulationControl* simulation = nullptr;
    CWaypointNetworkView* network = nullptr;
    CSquadView* squad = nullptr;
    CSquadMemberStateMachineView* diagram = nullptr;
    CWatchedEntityView* inspector = nullptr;
    CSimulationStatus* status = nullptr;
};

class CRunWindow : public QObject {
public:
    // `settings` keeps the breakpoints and the recording's choices (may be null: nothing is kept).
    CRunWindow(CTrellwickDoc& document, CRunRecorder& recorder, const RunWindowPanes& panes,
               QSettings* settings);
    ~CRunWindow() override;

    // Shows `tick` in every pane: a past tick with the clock paused and the banner, or the live one.
    void ShowTick(std::uint64_t tick);
    // Back to the live tick (End).
    void ShowLive();
    bool IsShowingPast() const { return m_past.IsShowingPast(); }
    std::uint64_t GetShownTick() const { return m_shownTick; }
    // "Tick 1234 of 5000 — past"; empty at the live tick.
    QString GetBannerText() const;

    // Makes the shown past tick the present by rebuilding the run up to it. False when no past tick is shown,
    // the rebuild was cancelled (the live tick is then rebuilt again) or the rebuilt run differed.
    bool ContinueFromHere();
    // The same from tick `tick`, which must be a past tick of the run (before the live one).
    bool ContinueFrom(std::uint64_t tick);
    // A script call is stopped in tick `tick` (the one running now), or none is: the timeline and the
    // banner show where while it waits.
    void ShowScriptStop(std::optional<std::uint64_t> tick);
    std::optional<std::uint64_t> GetScriptStop() const { return m_scriptStop; }
    // Writes the run so far; false with `error`.
    bool SaveRun(const std::string& path, std::string& error);
    // Plays a run file in this window up to its last tick, ending paused there with its whole timeline.
    // False with `error` for a file that cannot be read or a run that diverges.
    bool OpenRun(const std::string& path, std::string& error);
    bool ReplayRun(const RunFile& run, std::string& error);

    // The breakpoints changed: the pane and the settings follow.
    void BreakpointsChanged();
    // The menu of breakpoints that can be set on the watched entity (its states, its machine's kind).
    // `state`: the diagram's state the menu was asked for over (its own entries come first); empty elsewhere.
    void FillBreakpointMenu(QMenu& menu, const std::string& state = {});
    // Above this many states the breakpoint menu offers a list to search in place of a submenu of states.
    static constexpr std::size_t kMaxStatesInMenu = 20;
    // The list to search for a state in, as a dialog; tests answer it in place of a person (given the filter
    // and the list, it returns the state chosen or nothing).
    std::string ChooseState(const QString& title, const std::vector<std::string>& names);
    std::function<std::string(QLineEdit&, QListWidget&)> m_chooseState;
    // Further entries of the diagram's context menu, after its own (the shell adds the machine's edits):
    // `state` is the state under the cursor, empty over the background.
    std::function<void(QMenu& menu, const std::string& state)> m_addDiagramMenuEntries;
    // The last breakpoint report of the status bar.
    const QString& GetLastBreakText() const { return m_lastBreak; }

    CTimelineWidget* GetTimeline() const { return m_timeline; }
    QDockWidget* GetTimelineDock() const { return m_timelineDock; }
    QDockWidget* GetBreakpointDock() const { return m_breakpointDock; }
    QListWidget* GetBreakpointList() const;
    QAction* GetContinueAction() const { return m_continueAction; }

    // Asks where a run file goes or comes from; tests answer without a dialog. Empty cancels.
    std::function<QString(bool save)> m_chooseRunFile;

private:
    void CreateDocks(QMainWindow& frame);
    void CreateActions(QMainWindow& frame);
    void OnRecordingChanged();
    void OnBreak(std::uint64_t tick, const std::vector<FiredBreakpoint>& fired);
    void UpdateBanner();
    void RefreshPanes(bool otherMachines);
    // The inspector's history of a run just rebuilt, read back from its recording.
    void ReseedInspectorHistory();
    void LoadSettings();
    void SaveSettings();
    void ShowMessage(const QString& text);
    std::vector<std::string> LaneNames() const;
    // Rebuilds the run to `tick` with a cancellable progress window; the outcome of RebuildRun.
    // With `reportReloads`, a reload of the journal that fails is reported as it was in the recorded run;
    // a rebuild of the run being shown has said it already.
    int Rebuild(const RunFile& run, std::uint64_t tick, bool cancellable, std::string& message,
                bool reportReloads = false);

    RunWindowPanes m_panes;
    QSettings* m_settings;
    CRunRecorder& m_recorder;
    CTrellwickDoc& m_document;
    CPastWorld m_past;
    std::uint64_t m_shownTick = 0;
    bool m_documentWasPaused = false;
    bool m_rebuilding = false;
    std::vector<std::uint64_t> m_breakTicks;
    QString m_lastBreak;
    std::optional<std::uint64_t> m_scriptStop;

    QDockWidget* m_timelineDock = nullptr;
    QDockWidget* m_breakpointDock = nullptr;
    QLabel* m_banner = nullptr;
    CTimelineWidget* m_timeline = nullptr;
    CBreakpointsPane* m_breakpointPane = nullptr;
    QAction* m_continueAction = nullptr;
};
