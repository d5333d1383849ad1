#include "app/headless.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <csignal>
#include <exception>
#include <iostream>

#include "app/main_frame.h"
#include "app/simulation_control.h"
#include "app/trellwick_app.h"
#include "app/trellwick_doc.h"
#include "app/waypoint_network_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "network/unique_id.h"
#include "script/script_engine.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// The window of a headless run: the size of a usual desktop window, so a snapshot looks as the program does
// there.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 900;

// Ticks between two flushes of a trace written in the window.
constexpr std::uint64_t kWindowFlushTicks = 30;

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void StopRun(int signal) {
    g_stopSignal = signal;
}

// Ctrl+C and termination requests end the tick loop instead of the process, so the trace and the snapshot
// still get written; the previous handlers come back when the run is over.
class CStopSignals {
public:
    CStopSignals() {
        g_stopSignal = 0;
        m_interrupt = std::signal(SIGINT, StopRun);
        m_terminate = std::signal(SIGTERM, StopRun);
    }
    ~CStopSignals() {
        std::signal(SIGINT, m_interrupt);
        std::signal(SIGTERM, m_terminate);
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

private:
    void (*m_interrupt)(int) = SIG_DFL;
    void (*m_terminate)(int) = SIG_DFL;
};

// The seed goes to the status bar's message pane, where it stays until the pane shows something else.
void ShowSeed(CTrellwickApp& app) {
    if (CMainFrame* frame = app.GetMainFrame()) {
        frame->statusBar()->showMessage(QStringLiteral("Random seed %1").arg(app.GetSeed()));
    }
}

void AddRow(std::vector<TraceRow>& rows, const cSquadEntity& entity, std::uint32_t index,
            std::uint64_t tick) {
    TraceRow row;
    row.tick = tick;
    row.entity = index;
    row.kind = dynamic_cast<const cSquadLeaderEntity*>(&entity) != nullptr ? "Squad Leader" : "Squad Member";
    row.x = entity.m_position.x;
    row.y = entity.m_position.y;
    row.z = entity.m_position.z;
    row.speed = Length(entity.m_velocity);
    if (entity.m_stateMachine != nullptr && entity.m_stateMachine->GetCurrentState()) {
        row.state = entity.m_stateMachine->GetCurrentState()->GetName();
    }
    row.colour = entity.m_colour;
    if (!entity.m_currentWaypoint.IsNull()) {
        row.waypoint = entity.m_currentWaypoint.ToString();
    }
    row.pathLength = entity.m_path.size();
    row.goalX = entity.m_goal.x;
    row.goalY = entity.m_goal.y;
    rows.push_back(std::move(row));
}

}  // namespace

std::vector<TraceRow> CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick) {
    std::vector<TraceRow> rows;
    // The leader first, then its members in the order it was given them: the squad as a reader of the trace
    // thinks of it, whatever order the world updates them in.
    std::vector<const cSquadEntity*> squad;
    if (const cSquadLeaderEntity* leader = document.GetLeader()) {
        squad.push_back(leader);
        for (const cSquadEntity* member : leader->m_members) {
            squad.push_back(member);
        }
    }
    if (const cWorld* world = document.GetWorld()) {
        for (const cGroup* group : world->m_groups) {
            for (const cEntity* entity : group->m_entities) {
                const auto* squadEntity = dynamic_cast<const cSquadEntity*>(entity);
                if (squadEntity != nullptr &&
                    std::find(squad.begin(), squad.end(), squadEntity) == squad.end()) {
                    squad.push_back(squadEntity);
                }
            }
        }
    }
    std::uint32_t index = 0;
    for (const cSquadEntity* entity : squad) {
        AddRow(rows, *entity, index++, tick);
    }
    return rows;
}

void CStreamReporter::ReportWarning(const std::string& text, const std::string& caption) {
    ++m_count;
    // "[caption] text", one message after the other; a text that ends its own line gets no second line end.
    std::cerr << '[' << caption << "] " << text;
    if (text.empty() || text.back() != '\n') {
        std::cerr << '\n';
    }
    std::cerr << std::flush;
}

CHeadlessRun::CHeadlessRun(CommandLineOptions options, bool manageScriptEngine)
    : m_options(std::move(options)), m_manageScriptEngine(manageScriptEngine) {}

CHeadlessRun::~CHeadlessRun() {
    if (m_app) {
        m_app->ExitInstance();
    }
}

bool SeedScripts(const CommandLineOptions& options) {
    if (!options.seed) {
        return true;
    }
    // Scripts that draw from Python's own generator repeat with the run too; Python would seed it from the
    // system's entropy. The state-machine files run later in the same interpreter.
    cPythonScriptEngine& engine = GetScriptEngine();
    try {
        engine.Initialize();
    } catch (const std::exception& error) {
        std::cerr << "trellwick: the script interpreter could not be started: " << error.what() << '\n';
        return false;
    }
    return engine.RunScript(
        "seed", "import random\nrandom.seed(" + std::to_string(*options.seed) + ")\ndel random\n");
}

int CHeadlessRun::Start() {
    CTrellwickApp::Options appOptions;
    appOptions.showMainWindow = false;
    appOptions.manageScriptEngine = m_manageScriptEngine;
    appOptions.seed = m_options.seed;
    // A run without a window leaves the user's recent-file list alone.
    if (m_settingsFolder.isValid()) {
        appOptions.settingsFile = m_settingsFolder.filePath("settings.ini");
    }
    m_app = std::make_unique<CTrellwickApp>(appOptions);
    m_app->SetReporter(&m_reporter);
    if (m_manageScriptEngine && !SeedScripts(m_options)) {
        return kExitLoadError;
    }

    if (!m_app->InitInstance()) {
        std::cerr << "trellwick: start-up failed\n";
        return kExitLoadError;
    }
    m_seed = m_app->GetSeed();
    ShowSeed(*m_app);
    CMainFrame* frame = m_app->GetMainFrame();
    CWaypointNetworkView* networkView = frame->GetNetworkView();
    // The loop below is the clock now.
    networkView->KillTimer(CWaypointNetworkView::kTimerId);
    frame->resize(kWindowWidth, kWindowHeight);
    frame->show();
    QApplication::processEvents();
    networkView->SetScrollSizes(networkView->ComputeScrollSize());

    if (!m_options.traceFile.empty() && !m_trace.Open(m_options.traceFile, m_seed)) {
        std::cerr << "trellwick: " << m_trace.GetError() << '\n';
        return kExitUsage;
    }
    // Every message of the start-up comes from loading the state machines.
    if (m_reporter.GetCount() > 0) {
        return kExitLoadError;
    }
    if (!m_options.networkFile.empty() &&
        !m_app->OpenDocumentFile(QString::fromLocal8Bit(m_options.networkFile.c_str()))) {
        std::cerr << "trellwick: cannot open '" << m_options.networkFile << "'\n";
        return kExitUsage;
    }
    m_started = true;
    return kExitOk;
}

bool CHeadlessRun::Step(bool paint) {
    CTrellwickDoc* document = m_app->GetDocument();
    if (!m_started || document == nullptr || document->IsPaused()) {
        return false;
    }
    const int messagesBefore = m_reporter.GetCount();
    document->Tick(kTickSeconds);
    ++m_ticksRun;
    if (m_trace.IsOpen()) {
        m_trace.Write(CollectTraceRows(*document, m_ticksRun));
    }
    CWaypointNetworkView* networkView = m_app->GetMainFrame()->GetNetworkView();
    if (paint) {
        networkView->viewport()->repaint();
        QApplication::processEvents();
    } else {
        networkView->viewport()->update();
    }
    return m_reporter.GetCount() == messagesBefore && !document->IsPaused();
}

int CHeadlessRun::Finish(int status) {
    if (m_app && m_app->GetMainFrame() != nullptr && !m_options.snapshotFile.empty()) {
        // Nobody scrolls a headless window, and the network pane shows only part of its area; the picture is
        // taken with the watched entity in the middle of the pane, where a user would have followed it.
        CWaypointNetworkView* view = m_app->GetMainFrame()->GetNetworkView();
        if (const cSquadEntity* watched = m_app->GetDocument()->GetWatchedEntity()) {
            const QSize pane = view->viewport()->size();
            view->ScrollToPosition(QPoint(
                static_cast<int>(watched->m_position.x * CWaypointNetworkView::kScale) - pane.width() / 2,
                static_cast<int>(watched->m_position.y * CWaypointNetworkView::kScale) - pane.height() / 2));
        }
        std::string error;
        if (!WriteSnapshot(*m_app, m_options.snapshotFile, error)) {
            std::cerr << "trellwick: " << error << '\n';
            status = status == kExitOk ? kExitUsage : status;
        }
    }
    if (m_trace.IsOpen() && !m_trace.Close()) {
        std::cerr << "trellwick: " << m_trace.GetError() << '\n';
        status = status == kExitOk ? kExitUsage : status;
    }
    return status;
}

bool WriteSnapshot(CTrellwickApp& app, const std::string& path, std::string& error) {
    CMainFrame* frame = app.GetMainFrame();
    if (frame == nullptr) {
        error = "no window to take a snapshot of";
        return false;
    }
    // Paint what is pending (the diagram of the last state change, the tree) before the picture is taken.
    QApplication::processEvents();
    const QImage image = frame->grab().toImage();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(path.c_str()), "PNG")) {
        error = "cannot write the snapshot '" + path + "'";
        return false;
    }
    return true;
}

CWindowOutputs::CWindowOutputs(CTrellwickApp& app, const CommandLineOptions& options) : m_app(app) {
    CMainFrame* frame = app.GetMainFrame();
    if (frame == nullptr) {
        return;
    }
    ShowSeed(app);
    if (!options.traceFile.empty()) {
        if (m_trace.Open(options.traceFile, app.GetSeed())) {
            connect(frame->GetSimulation(), &CSimulationControl::Ticked, this, [this] { OnTicked(); });
        } else {
            std::cerr << "trellwick: " << m_trace.GetError() << '\n';
        }
    }
    if (!options.snapshotFile.empty()) {
        // Start-up has shown and painted the window; the first turn of the event loop takes the picture.
        const std::string path = options.snapshotFile;
        QTimer::singleShot(0, this, [this, path] {
            std::string error;
            if (!WriteSnapshot(m_app, path, error)) {
                std::cerr << "trellwick: " << error << '\n';
            }
        });
    }
}

CWindowOutputs::~CWindowOutputs() {
    if (m_trace.IsOpen() && !m_trace.Close()) {
        std::cerr << "trellwick: " << m_trace.GetError() << '\n';
    }
}

void CWindowOutputs::OnTicked() {
    CTrellwickDoc* document = m_app.GetDocument();
    if (document == nullptr || !m_trace.IsOpen()) {
        return;
    }
    ++m_ticksRun;
    m_trace.Write(CollectTraceRows(*document, m_ticksRun));
    // About once a second of the window's time, so a window that is killed keeps nearly all of its trace.
    if (m_ticksRun % kWindowFlushTicks == 0) {
        m_trace.Flush();
    }
}

int RunHeadless(const CommandLineOptions& options) {
    const CStopSignals stopSignals;
    CHeadlessRun run(options);
    int status = run.Start();
    if (status == kExitOk) {
        for (std::uint64_t tick = 0; tick < options.ticks && g_stopSignal == 0; ++tick) {
            if (!run.Step(false)) {
                status = kExitScriptError;
                break;
            }
        }
        if (g_stopSignal != 0) {
            std::cerr << "trellwick: stopped after " << run.GetTicksRun() << " ticks\n";
            status = 128 + g_stopSignal;
        }
    }
    return run.Finish(status);
}
