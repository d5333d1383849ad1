#include "app/timeline/run_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/document/run_rebuild.h"
#include "app/document/run_recorder.h"
#include "app/document/simulation_control.h"
#include "app/document/simulation_status.h"
#include "app/document/state_machine_reload.h"
#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "app/timeline/breakpoints_pane.h"
#include "app/timeline/timeline_widget.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/squad_view.h"
#include "app/views/watched_entity_view.h"
#include "app/views/waypoint_network_view.h"
#include "script/script_debugger.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

const QString kRunFilter = QStringLiteral("Trellwick Runs (*.trun)");
const char* const kBreakpointsKey = "Breakpoints/list";
const char* const kCapKey = "Recording/cap";
const char* const kRecordKey = "Recording/on";

QMenu* FindMenu(QMainWindow& frame, const QString& title) {
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// The diagram's own choices: the whole machine or the current state's neighbourhood, how far around, and
// the map of the whole.
void AddFocusEntries(QMenu& menu, CSquadMemberStateMachineView* diagram) {
    QAction* focus = menu.addAction(QStringLiteral("Focus on the Current State"));
    focus->setCheckable(true);
    focus->setChecked(diagram->IsFocused());
    QObject::connect(focus, &QAction::toggled, diagram, [diagram](bool on) { diagram->SetFocus(on); });
    QMenu* depth = menu.addMenu(QStringLiteral("States Around It"));
    for (int k = 1; k <= CSquadMemberStateMachineView::kMaxFocusDepth; ++k) {
        QAction* choice = depth->addAction(k == 1 ? QStringLiteral("1 Transition Away")
                                                  : QStringLiteral("%1 Transitions Away").arg(k));
        choice->setCheckable(true);
        choice->setChecked(diagram->GetFocusDepth() == k);
        QObject::connect(choice, &QAction::triggered, diagram, [diagram, k] {
            diagram->SetFocusDepth(k);
            diagram->SetFocus(true);
        });
    }
    QAction* overview = menu.addAction(QStringLiteral("Overview Map"));
    overview->setCheckable(true);
    overview->setChecked(diagram->IsOverviewWanted());
    QObject::connect(overview, &QAction::toggled, diagram,
                     [diagram](bool on) { diagram->SetOverviewWanted(on); });
}

// Opens the breakpoint menu wherever the user asks for a context menu on the diagram.
class CContextMenuFilter : public QObject {
public:
    CContextMenuFilter(CRunWindow& window, QObject* parent) : QObject(parent), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu) {
            return QObject::eventFilter(watched, event);
        }
        QMenu menu;
        const auto* context = static_cast<QContextMenuEvent*>(event);
        std::string state;
        auto* diagram = dynamic_cast<CSquadMemberStateMachineView*>(parent());
        if (diagram != nullptr) {
            state = diagram->StateAt(context->pos());
        }
        m_window.FillBreakpointMenu(menu, state);
        if (diagram != nullptr) {
            menu.addSeparator();
            AddFocusEntries(menu, diagram);
        }
        if (m_window.m_addDiagramMenuEntries) {
            menu.addSeparator();
            m_window.m_addDiagramMenuEntries(menu, state);
        }
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    CRunWindow& m_window;
};

}  // namespace

CRunWindow::CRunWindow(CTrellwickDoc& document, CRunRecorder& recorder, const RunWindowPanes& panes,
                       QSettings* settings)
    : m_panes(panes), m_settings(settings), m_recorder(recorder), m_document(document) {
    m_recorder.m_onChanged = [this] { OnRecordingChanged(); };
    m_recorder.m_onBreak = [this](std::uint64_t tick, const std::vector<FiredBreakpoint>& fired) {
        OnBreak(tick, fired);
    };
    m_recorder.m_onWarnings = [this](const std::vector<std::string>& warnings) {
        ShowMessage(
            QStringLiteral("Not reproducible: %1").arg(QString::fromStdString(warnings.front())) +
            (warnings.size() > 1 ? QStringLiteral(" (and %1 more)").arg(warnings.size() - 1) : QString()));
    };
    m_recorder.m_onWorldAboutToChange = [this] {
        if (!m_rebuilding) {
            ShowLive();
        }
    };
    m_shownTick = m_recorder.GetRecording().GetLastTick();
    LoadSettings();
    if (CWatchedEntityView* inspector = m_panes.inspector) {
        inspector->m_pastTick = [this](const cSquadEntity& entity, CWatchedEntityView::PastTick& past) {
            const cWorld* world = m_document.GetWorld();
            if (!IsShowingPast() || world == nullptr) {
                return false;
            }
            const std::vector<cSquadEntity*> squad = SquadOf(*world);
            const auto it = std::find(squad.begin(), squad.end(), &entity);
            if (it == squad.end()) {
                return false;
            }
            past.tick = m_shownTick;
            past.history = HistoryFromRecording(
                m_recorder.GetRecording(), static_cast<std::uint32_t>(it - squad.begin()), m_shownTick,
                entity.m_stateMachine != nullptr ? entity.m_stateMachine->GetCurrentState() : nullptr);
            return true;
        };
    }
    if (m_panes.window == nullptr) {
        return;
    }
    CreateDocks(*m_panes.window);
    CreateActions(*m_panes.window);
    connect(m_panes.simulation, &CSimulationControl::Changed, this, [this] {
        // Resuming the clock while a past tick is shown goes back to the present and on from there.
        if (IsShowingPast() && !m_panes.simulation->IsPaused()) {
            ShowLive();
        }
    });
    BreakpointsChanged();
    OnRecordingChanged();
    if (!m_recorder.GetWarnings().empty()) {
        m_recorder.m_onWarnings(m_recorder.GetWarnings());
    }
}

CRunWindow::~CRunWindow() {
    m_recorder.m_onChanged = nullptr;
    m_recorder.m_onBreak = nullptr;
    m_recorder.m_onWorldAboutToChange = nullptr;
    m_recorder.m_onWarnings = nullptr;
    if (m_panes.inspector != nullptr) {
        m_panes.inspector->m_addToContextMenu = nullptr;
        m_panes.inspector->m_pastTick = nullptr;
    }
    if (m_document.GetWorld() != nullptr) {
        m_past.Restore(*m_document.GetWorld());
    }
}

void CRunWindow::CreateDocks(QMainWindow& frame) {
    m_timelineDock = new QDockWidget(QStringLiteral("Timeline"), &frame);
    m_timelineDock->setObjectName(QStringLiteral("TimelineDock"));
    auto* body = new QWidget(m_timelineDock);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_banner = new QLabel(body);
    m_banner->setObjectName(QStringLiteral("PastBanner"));
    m_banner->setStyleSheet(
        QStringLiteral("background: #fff3b0; color: black; padding: 2px 6px; font-weight: bold;"));
    m_banner->hide();
    m_timeline = new CTimelineWidget(m_recorder.GetRecording(), body);
    m_timeline->m_onScrub = [this](std::uint64_t tick) { ShowTick(tick); };
    layout->addWidget(m_banner);
    layout->addWidget(m_timeline, 1);
    m_timelineDock->setWidget(body);
    frame.addDockWidget(Qt::BottomDockWidgetArea, m_timelineDock);

    m_breakpointDock = new QDockWidget(QStringLiteral("Breakpoints"), &frame);
    m_breakpointDock->setObjectName(QStringLiteral("BreakpointsDock"));
    m_breakpointPane = new CBreakpointsPane(
        m_recorder.GetBreakpoints(), [this](std::uint32_t lane) { return m_recorder.EntityName(lane); },
        m_breakpointDock);
    m_breakpointPane->m_fillAddMenu = [this](QMenu& menu) { FillBreakpointMenu(menu); };
    // Removing changes what the pane lists (it has done so itself); either way the settings keep the change.
    m_breakpointPane->m_onChanged = [this] { SaveSettings(); };
    m_breakpointDock->setWidget(m_breakpointPane);
    frame.addDockWidget(Qt::BottomDockWidgetArea, m_breakpointDock);
    frame.splitDockWidget(m_timelineDock, m_breakpointDock, Qt::Horizontal);
    frame.resizeDocks({m_timelineDock, m_breakpointDock}, {4, 1}, Qt::Horizontal);

    if (CSquadMemberStateMachineView* diagram = m_panes.diagram) {
        diagram->viewport()->installEventFilter(new CContextMenuFilter(*this, diagram));
    }
    if (CWatchedEntityView* inspector = m_panes.inspector) {
        inspector->m_addToContextMenu = [this](QMenu& menu) { FillBreakpointMenu(menu); };
    }
}

void CRunWindow::CreateActions(QMainWindow& frame) {
    if (QMenu* simulation = FindMenu(frame, QStringLiteral("&Simulation"))) {
        simulation->addSeparator();
        m_continueAction = simulation->addAction(QStringLiteral("Continue From Here"));
        m_continueAction->setShortcuts(
            {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
        m_continueAction->setShortcutContext(Qt::WindowShortcut);
        m_continueAction->setEnabled(false);
        connect(m_continueAction, &QAction::triggered, this, [this] { ContinueFromHere(); });
        QMenu* breakpoints = simulation->addMenu(QStringLiteral("Breakpoints"));
        connect(breakpoints, &QMenu::aboutToShow, this, [this, breakpoints] {
            breakpoints->clear();
            FillBreakpointMenu(*breakpoints);
        });
        QAction* record = simulation->addAction(QStringLiteral("Record Every Tick"));
        record->setCheckable(true);
        record->setChecked(m_recorder.IsRecording());
        connect(record, &QAction::toggled, this, [this](bool on) {
            m_recorder.SetRecording(on);
            SaveSettings();
        });
    }
    if (QMenu* file = FindMenu(frame, QStringLiteral("&File"))) {
        // Below the exports, in a group of their own before the recent files and Exit.
        const QList<QAction*> actions = file->actions();
        QAction* before = nullptr;
        for (int i = 0; i + 1 < actions.size(); ++i) {
            if (actions[i]->text() == QStringLiteral("Export &World...")) {
                before = actions[i + 1];
            }
        }
        auto* openRun = new QAction(QStringLiteral("Open &Run..."), file);
        auto* saveRun = new QAction(QStringLiteral("Save R&un..."), file);
        file->insertSeparator(before);
        file->insertAction(before, openRun);
        file->insertAction(before, saveRun);
        connect(saveRun, &QAction::triggered, this, [this] {
            const QString path =
                m_chooseRunFile ? m_chooseRunFile(true)
                                : QFileDialog::getSaveFileName(m_panes.window, QStringLiteral("Save Run"),
                                                               QStringLiteral("run.trun"), kRunFilter);
            std::string error;
            if (!path.isEmpty() && !SaveRun(path.toStdString(), error)) {
                QMessageBox::warning(m_panes.window, QStringLiteral("Save Run"),
                                     QString::fromStdString(error));
            }
        });
        connect(openRun, &QAction::triggered, this, [this] {
            const QString path = m_chooseRunFile
                                     ? m_chooseRunFile(false)
                                     : QFileDialog::getOpenFileName(
                                           m_panes.window, QStringLiteral("Open Run"), QString(), kRunFilter);
            std::string error;
            if (!path.isEmpty() && !OpenRun(path.toStdString(), error)) {
                QMessageBox::warning(m_panes.window, QStringLiteral("Open Run"),
                                     QString::fromStdString(error));
            }
        });
    }
}

std::vector<std::string> CRunWindow::LaneNames() const {
    std::vector<std::string> names;
    for (std::uint32_t lane = 0; lane < m_recorder.GetRecording().GetLaneCount(); ++lane) {
        names.push_back(m_recorder.EntityName(lane));
    }
    return names;
}

void CRunWindow::OnRecordingChanged() {
    if (m_timeline == nullptr) {
        return;
    }
    // While a past tick is shown, the marker stays on it even if the recording changes; otherwise
    // it follows the last tick.
    if (!IsShowingPast()) {
        m_shownTick = m_recorder.GetRecording().GetLastTick();
        m_timeline->SetShownTick(m_shownTick);
    }
    // The lane count last used is kept as a property on the widget. An unset property reads as 0,
    // so the first recording with lanes gets its names, and later calls ask for names again only
    // when the count differs.
    if (m_timeline->property("lanes").toInt() != static_cast<int>(m_recorder.GetRecording().GetLaneCount())) {
        m_timeline->setProperty("lanes", static_cast<int>(m_recorder.GetRecording().GetLaneCount()));
        m_timeline->SetLaneNames(LaneNames());
    }
    m_timeline->RecordingChanged();
}

void CRunWindow::OnBreak(std::uint64_t tick, const std::vector<FiredBreakpoint>& fired) {
    // A script error has stopped the document already, and a reload that mends the script lets it go on by
    // itself; the user's clock is paused for the other breakpoints.
    bool pause = false;
    for (const FiredBreakpoint& hit : fired) {
        pause = pause || m_recorder.GetBreakpoints().Get()[hit.index].kind != cBreakpoint::Kind::kScriptError;
    }
    if (pause && m_panes.simulation != nullptr) {
        m_panes.simulation->SetPaused(true);
    }
    m_breakTicks.push_back(tick);
    if (m_timeline != nullptr) {
        m_timeline->SetBreakMarks(m_breakTicks);
    }
    QStringList texts;
    for (const FiredBreakpoint& hit : fired) {
        const cBreakpoint& breakpoint = m_recorder.GetBreakpoints().Get()[hit.index];
        texts << QString::fromStdString(breakpoint.Describe(m_recorder.EntityName(hit.entity)));
    }
    m_lastBreak = QStringLiteral("Breakpoint at tick %1: %2").arg(tick).arg(texts.join(QStringLiteral("; ")));
    // The break is reported from inside its tick, before the clock has been told the tick ran; a script
    // error's box then holds the window there, so the clock must show this tick before the message names it.
    if (m_panes.status != nullptr) {
        m_panes.status->Refresh();
    }
    ShowMessage(m_lastBreak);
}

void CRunWindow::ShowMessage(const QString& text) {
    if (QMainWindow* frame = m_panes.window) {
        frame->statusBar()->showMessage(text);
    }
}

QString CRunWindow::GetBannerText() const {
    if (m_scriptStop) {
        return QStringLiteral("Tick %1 — stopped in a script").arg(*m_scriptStop);
    }
    if (!IsShowingPast()) {
        return {};
    }
    return QStringLiteral("Tick %1 of %2 — past")
        .arg(m_shownTick)
        .arg(m_recorder.GetRecording().GetLastTick());
}

void CRunWindow::UpdateBanner() {
    if (m_banner != nullptr) {
        m_banner->setText(GetBannerText());
        m_banner->setVisible(IsShowingPast() || m_scriptStop.has_value());
    }
    if (m_continueAction != nullptr) {
        m_continueAction->setEnabled(IsShowingPast());
    }
    if (m_timeline != nullptr) {
        m_timeline->SetShownTick(m_shownTick);
    }
    if (m_panes.status != nullptr) {
        if (IsShowingPast()) {
            m_panes.status->ShowPastTick(m_shownTick, m_recorder.GetRecording().GetLastTick());
        } else {
            m_panes.status->ShowPresent();
        }
    }
}

void CRunWindow::RefreshPanes(bool otherMachines) {
    // The diagram recolours the current state, the tree and the network pane repaint what they show; other
    // machines (from before a reload) need a tree of their own.
    if (otherMachines) {
        m_document.UpdateAllViews(nullptr, hints::kRebuildTree);
    }
    m_document.UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
    if (m_panes.network != nullptr) {
        // Following, the pane goes to where the entity is in the tick shown, not where it was last seen.
        m_panes.network->FollowWatchedEntityAtOnce();
        m_panes.network->viewport()->update();
    }
    if (m_panes.squad != nullptr) {
        m_panes.squad->viewport()->update();
    }
}

void CRunWindow::ShowTick(std::uint64_t tick) {
    const cRecording& recording = m_recorder.GetRecording();
    cWorld* world = m_document.GetWorld();
    if (world == nullptr || recording.IsEmpty()) {
        return;
    }
    if (tick >= recording.GetLastTick()) {
        const bool wasPast = IsShowingPast();
        ShowLive();
        // Right at the live tick with the clock paused steps it, as Period does.
        if (!wasPast && m_panes.simulation != nullptr) {
            for (std::uint64_t extra = tick - recording.GetLastTick(); extra > 0; --extra) {
                if (!m_panes.simulation->Step()) {
                    break;
                }
            }
        }
        return;
    }
    tick = std::max(tick, recording.GetFirstTick());
    WorldState state;
    if (!recording.At(tick, state)) {
        return;
    }
    if (!IsShowingPast()) {
        if (m_panes.simulation != nullptr) {
            m_panes.simulation->SetPaused(true);
        }
        m_documentWasPaused = m_document.IsPaused();
        m_document.SetPaused(true);
        m_document.SetShowingPast(true);
    }
    const bool otherMachines = m_past.Show(
        *world, state,
        [this](const cSquadEntity* entity, std::uint64_t at) { return m_recorder.MachineAt(entity, at); });
    m_shownTick = tick;
    UpdateBanner();
    RefreshPanes(otherMachines);
}

// Returns to the present, and may be called when it is already shown: then the panes are not
// repainted. The document gets back the pause state it had before the first past tick, but the
// simulation clock is not resumed here.
void CRunWindow::ShowLive() {
    // Noted first, because Restore ends the past and the refresh at the end still depends on it.
    const bool wasPast = IsShowingPast();
    bool otherMachines = false;
    if (wasPast && m_document.GetWorld() != nullptr) {
        otherMachines = m_past.Restore(*m_document.GetWorld());
        m_document.SetPaused(m_documentWasPaused);
    }
    m_document.SetShowingPast(false);
    // Covers the case of a world that has gone: Restore was not called then, and the copy of the
    // live values must not be applied to a later world.
    m_past.Forget();
    m_shownTick = m_recorder.GetRecording().GetLastTick();
    UpdateBanner();
    if (wasPast) {
        RefreshPanes(otherMachines);
    }
}

void CRunWindow::ReseedInspectorHistory() {
    const cWorld* world = m_document.GetWorld();
    const cRecording& recording = m_recorder.GetRecording();
    if (m_panes.inspector == nullptr || world == nullptr || !recording.Holds(m_document.GetTickCount())) {
        return;
    }
    CStateHistory history;
    const std::vector<cSquadEntity*> squad = SquadOf(*world);
    for (std::size_t lane = 0; lane < squad.size(); ++lane) {
        const cSquadStateMachine* machine = squad[lane]->m_stateMachine;
        history.Set(squad[lane],
                    HistoryFromRecording(recording, static_cast<std::uint32_t>(lane), m_document.GetTickCount(),
                                         machine != nullptr ? machine->GetCurrentState() : nullptr));
    }
    m_panes.inspector->ResetHistory(std::move(history));
}

int CRunWindow::Rebuild(const RunFile& run, std::uint64_t tick, bool cancellable, std::string& message,
                        bool reportReloads) {
    m_rebuilding = true;
    m_recorder.SetReplaying(true);
    // The ticks replayed were seen already: a breakpoint in them would stop inside the progress window.
    cScriptDebugger& debugger = cScriptDebugger::Get();
    const bool wasSuspended = debugger.IsSuspended();
    debugger.SetSuspended(true);
    std::unique_ptr<QProgressDialog> progress;
    if (cancellable && m_panes.window != nullptr && m_panes.window->isVisible()) {
        progress =
            std::make_unique<QProgressDialog>(QStringLiteral("Rebuilding the run up to tick %1...").arg(tick),
                                              QStringLiteral("Cancel"), 0, 1000, m_panes.window);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(300);
    }
    const auto reloaded = [this, reportReloads](const StateMachineReloadReport& report) {
        if (CUserReporter* reporter = m_document.GetReporter(); reportReloads && reporter != nullptr) {
            ReportStateMachineReload(report, *reporter);
        }
    };
    const RunRebuildResult result = RebuildRun(
        m_document, run, tick, true,
        [&progress](std::uint64_t done, std::uint64_t total) {
            if (!progress) {
                return true;
            }
            progress->setValue(static_cast<int>(total == 0 ? 0 : done * 1000 / total));
            QApplication::processEvents();
            return !progress->wasCanceled();
        },
        {}, {}, nullptr, reloaded);
    progress.reset();
    debugger.SetSuspended(wasSuspended);
    m_recorder.SetReplaying(false);
    m_rebuilding = false;
    ReseedInspectorHistory();
    message = result.message;
    return static_cast<int>(result.outcome);
}

void CRunWindow::ShowScriptStop(std::optional<std::uint64_t> tick) {
    m_scriptStop = tick;
    if (m_timeline != nullptr) {
        m_timeline->SetStopMark(tick);
    }
    UpdateBanner();
    if (tick && m_timeline != nullptr) {
        m_timeline->SetShownTick(*tick);
    }
}

bool CRunWindow::ContinueFromHere() {
    if (!IsShowingPast()) {
        ShowMessage(QStringLiteral("Continue From Here needs a past tick: scrub back on the timeline first"));
        return false;
    }
    return ContinueFrom(m_shownTick);
}

bool CRunWindow::ContinueFrom(std::uint64_t tick) {
    if (tick >= m_document.GetTickCount()) {
        ShowMessage(QStringLiteral("Tick %1 is not a past tick of the run").arg(tick));
        return false;
    }
    const std::uint64_t target = tick;
    const bool documentWasPaused = IsShowingPast() ? m_documentWasPaused : m_document.IsPaused();
    ShowLive();
    const RunFile run = m_recorder.MakeRunFile();
    QMainWindow* frame = m_panes.window;
    if (frame != nullptr) {
        m_panes.simulation->SetPaused(true);
    }
    std::string message;
    int outcome = Rebuild(run, target, true, message);
    if (outcome == static_cast<int>(RunRebuildResult::Outcome::kCancelled)) {
        // Where the run stood before, rebuilt the same way: the world that was there has gone.
        outcome = Rebuild(run, run.tickCount, false, message);
        ShowMessage(QStringLiteral("Continue From Here cancelled"));
        m_document.SetPaused(documentWasPaused);
        OnRecordingChanged();
        return false;
    }
    m_breakTicks.erase(std::remove_if(m_breakTicks.begin(), m_breakTicks.end(),
                                      [target](std::uint64_t at) { return at > target; }),
                       m_breakTicks.end());
    if (m_timeline != nullptr) {
        m_timeline->SetBreakMarks(m_breakTicks);
    }
    if (frame != nullptr) {
        m_panes.network->viewport()->update();
    }
    UpdateBanner();
    if (outcome != static_cast<int>(RunRebuildResult::Outcome::kDone)) {
        const QString text = QString::fromStdString(message);
        ShowMessage(text);
        if (frame != nullptr && frame->isVisible()) {
            QMessageBox::warning(
                frame, QStringLiteral("Continue From Here"),
                text + QStringLiteral("\nThe run was rebuilt as far as it went the same way."));
        }
        return false;
    }
    ShowMessage(QStringLiteral("Continuing from tick %1").arg(target));
    return true;
}

bool CRunWindow::SaveRun(const std::string& path, std::string& error) {
    // The run file has to be made from the live world. The window therefore stays in the present
    // afterwards, even if writing the file fails.
    ShowLive();
    return SaveRunFile(path, m_recorder.MakeRunFile(), error);
}

bool CRunWindow::OpenRun(const std::string& path, std::string& error) {
    RunFile run;
    // A file that cannot be loaded ends here, before the shown run, its marks or the clock are
    // touched.
    if (!LoadRunFile(path, run, error)) {
        return false;
    }
    return ReplayRun(run, error);
}

bool CRunWindow::ReplayRun(const RunFile& run, std::string& error) {
    ShowLive();
    QMainWindow* frame = m_panes.window;
    if (frame != nullptr) {
        m_panes.simulation->SetPaused(true);
    }
    m_breakTicks.clear();
    if (m_timeline != nullptr) {
        m_timeline->SetBreakMarks(m_breakTicks);
    }
    std::string message;
    const int outcome = Rebuild(run, run.tickCount, true, message, true);
    OnRecordingChanged();
    if (frame != nullptr) {
        m_panes.network->SetScrollSizes(m_panes.network->ComputeScrollSize());
        m_panes.network->viewport()->update();
    }
    UpdateBanner();
    if (outcome == static_cast<int>(RunRebuildResult::Outcome::kDone)) {
        ShowMessage(QStringLiteral("Replayed %1 ticks").arg(run.tickCount));
        return true;
    }
    error = outcome == static_cast<int>(RunRebuildResult::Outcome::kCancelled) ? "the replay was cancelled"
                                                                               : message;
    return false;
}

void CRunWindow::FillBreakpointMenu(QMenu& menu, const std::string& state) {
    cSquadEntity* watched = m_document.GetWatchedEntity();
    const cWorld* world = m_document.GetWorld();
    std::uint32_t lane = 0;
    bool found = false;
    if (world != nullptr && watched != nullptr) {
        for (const cSquadEntity* entity : SquadOf(*world)) {
            if (entity == watched) {
                found = true;
                break;
            }
            ++lane;
        }
    }
    const auto add = [this](QMenu& into, const QString& text, const cBreakpoint& breakpoint) {
        connect(into.addAction(text), &QAction::triggered, this, [this, breakpoint] {
            m_recorder.GetBreakpoints().Add(breakpoint);
            BreakpointsChanged();
        });
    };
    if (found && watched->m_stateMachine != nullptr) {
        const std::string name = m_recorder.EntityName(lane);
        const std::string kind = SquadRoleName(SquadRoleOf(*watched));
        const auto breakAt = [&](const std::string& stateName, bool enter) {
            cBreakpoint breakpoint;
            breakpoint.kind = enter ? cBreakpoint::Kind::kEntering : cBreakpoint::Kind::kLeaving;
            breakpoint.state = stateName;
            breakpoint.entity = lane;
            return breakpoint;
        };
        if (!state.empty()) {
            const QString shown = QString::fromStdString(state);
            add(menu, QStringLiteral("Break on Entering %1").arg(shown), breakAt(state, true));
            add(menu, QStringLiteral("Break on Leaving %1").arg(shown), breakAt(state, false));
            if (CSquadView* tree = m_panes.squad) {
                connect(menu.addAction(QStringLiteral("Show %1 in the Tree").arg(shown)), &QAction::triggered,
                        this, [tree, watched, shown] {
                            for (QTreeWidgetItem* item :
                                 tree->findItems(shown, Qt::MatchExactly | Qt::MatchRecursive)) {
                                if (CSquadView::GetItemEntity(item) == watched) {
                                    tree->setCurrentItem(item);
                                    tree->scrollToItem(item);
                                    tree->setFocus();
                                    return;
                                }
                            }
                        });
            }
            menu.addSeparator();
        }
        const auto& states = watched->m_stateMachine->GetStates();
        if (states.size() > kMaxStatesInMenu) {
            // A submenu of hundreds of states runs off the screen: a list to type into instead.
            std::vector<std::string> names;
            for (const auto& each : states) {
                names.push_back(each->GetName());
            }
            for (const bool enter : {true, false}) {
                const QString title = enter ? QStringLiteral("Break on Entering") : QStringLiteral("Break on Leaving");
                connect(menu.addAction(title + QStringLiteral("\u2026")), &QAction::triggered, this,
                        [this, names, enter, title, breakAt, kind, lane] {
                            const std::string chosen = ChooseState(title, names);
                            if (chosen.empty()) {
                                return;
                            }
                            m_recorder.GetBreakpoints().Add(breakAt(chosen, enter));
                            BreakpointsChanged();
                        });
            }
        } else {
            QMenu* entering = menu.addMenu(QStringLiteral("Break on Entering"));
            QMenu* leaving = menu.addMenu(QStringLiteral("Break on Leaving"));
            for (const auto& each : states) {
                for (const bool enter : {true, false}) {
                    QMenu* into = enter ? entering : leaving;
                    cBreakpoint breakpoint = breakAt(each->GetName(), enter);
                    add(*into,
                        QStringLiteral("%1 (%2)").arg(QString::fromStdString(each->GetName()),
                                                      QString::fromStdString(name)),
                        breakpoint);
                    breakpoint.scope = cBreakpoint::Scope::kMachine;
                    breakpoint.machine = kind;
                    add(*into,
                        QStringLiteral("%1 (every %2)")
                            .arg(QString::fromStdString(each->GetName()), QString::fromStdString(kind)),
                        breakpoint);
                }
            }
        }
        cBreakpoint any;
        any.kind = cBreakpoint::Kind::kAnyTransition;
        any.entity = lane;
        add(menu, QStringLiteral("Break on Any Transition (%1)").arg(QString::fromStdString(name)), any);
    }
    add(menu, QStringLiteral("Break on Script Error"), cBreakpoint{});
}

std::string CRunWindow::ChooseState(const QString& title, const std::vector<std::string>& names) {
    QDialog dialog(m_panes.window);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* filter = new QLineEdit(&dialog);
    filter->setPlaceholderText(QStringLiteral("Find a state"));
    filter->setClearButtonEnabled(true);
    auto* list = new QListWidget(&dialog);
    for (const std::string& name : names) {
        list->addItem(QString::fromStdString(name));
    }
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(filter);
    layout->addWidget(list);
    layout->addWidget(buttons);
    connect(filter, &QLineEdit::textChanged, list, [list](const QString& text) {
        QListWidgetItem* first = nullptr;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            const bool match = item->text().contains(text, Qt::CaseInsensitive);
            item->setHidden(!match);
            if (match && first == nullptr) {
                first = item;
            }
        }
        list->setCurrentItem(first);
    });
    connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (m_chooseState) {
        return m_chooseState(*filter, *list);
    }
    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr || list->currentItem()->isHidden()) {
        return {};
    }
    return list->currentItem()->text().toStdString();
}

QListWidget* CRunWindow::GetBreakpointList() const {
    return m_breakpointPane != nullptr ? m_breakpointPane->GetList() : nullptr;
}

void CRunWindow::BreakpointsChanged() {
    SaveSettings();
    if (m_breakpointPane != nullptr) {
        m_breakpointPane->Refresh();
    }
}

void CRunWindow::LoadSettings() {
    QSettings* settings = m_settings;
    if (settings == nullptr) {
        return;
    }
    if (settings->contains(QString::fromUtf8(kBreakpointsKey))) {
        std::vector<std::string> lines;
        for (const QString& line : settings->value(QString::fromUtf8(kBreakpointsKey)).toStringList()) {
            lines.push_back(line.toStdString());
        }
        m_recorder.GetBreakpoints().Load(lines);
    }
    bool ok = false;
    const qulonglong cap =
        settings
            ->value(QString::fromUtf8(kCapKey), QVariant::fromValue<qulonglong>(CRunRecorder::kDefaultCap))
            .toULongLong(&ok);
    m_recorder.SetCap(ok ? cap : CRunRecorder::kDefaultCap);
    m_recorder.SetRecording(settings->value(QString::fromUtf8(kRecordKey), true).toBool());
}

void CRunWindow::SaveSettings() {
    QSettings* settings = m_settings;
    if (settings == nullptr) {
        return;
    }
    QStringList lines;
    for (const std::string& line : m_recorder.GetBreakpoints().Serialise()) {
        lines << QString::fromStdString(line);
    }
    settings->setValue(QString::fromUtf8(kBreakpointsKey), lines);
    settings->setValue(QString::fromUtf8(kCapKey),
                       QVariant::fromValue<qulonglong>(m_recorder.GetRecording().GetCap()));
    settings->setValue(QString::fromUtf8(kRecordKey), m_recorder.IsRecording());
}
