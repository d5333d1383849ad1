#include "app/run/headless.h"
#include "app/document/error_stream.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <iostream>

#include "app/document/run_recorder.h"
#include "app/document/simulation_control.h"
#include "app/document/trace_metadata.h"
#include "app/document/trellwick_doc.h"
#include "app/run/command_line_files.h"
#include "app/run/run_files.h"
#include "app/run/stop_signals.h"
#include "app/run/window_outputs.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/watched_entity_view.h"
#include "app/views/waypoint_network_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/debug_adapter.h"
#include "network/unique_id.h"
#include "script/script_engine.h"
#include "sim/squad_entity.h"

namespace {

// The window of a headless run: the size of a usual desktop window, so a snapshot looks as the program does
// there.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 900;

}  // namespace

CLastWriteScope::CLastWriteScope(std::function<void()> flushTrace) {
    CStopSignals::SetLastWrite([flushTrace = std::move(flushTrace)] {
        flushTrace();
        RemovePrivateFolders();
    });
}

CLastWriteScope::~CLastWriteScope() {
    CStopSignals::SetLastWrite(nullptr);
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
        ErrorMessage() << "trellwick: the script interpreter could not be started: " << error.what() << '\n';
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
    if (m_settingsFolder.IsValid()) {
        appOptions.settingsFile =
            QFile::decodeName(QByteArray::fromStdString(m_settingsFolder.Path() + "/settings.ini"));
    }
    appOptions.scenario = m_scenario ? *m_scenario : ScenarioOfRun(m_options);
    m_app = std::make_unique<CTrellwickApp>(appOptions);
    m_app->SetReporter(&m_reporter);
    if (m_manageScriptEngine && !SeedScripts(m_options)) {
        return kExitLoadError;
    }

    if (!m_app->InitInstance()) {
        ErrorMessage() << "trellwick: start-up failed\n";
        return kExitLoadError;
    }
    m_seed = m_app->GetSeed();
    if (CRunRecorder* recorder = m_app->GetRunRecorder()) {
        // Nobody scrubs a headless run; its journal and digests are kept for --save-run all the same. An
        // export takes the recorded ticks as they come, so the recorder keeps only the last few.
        recorder->SetRecording(!m_options.exportFile.empty());
        recorder->SetCap(m_options.exportFile.empty() ? 0 : CRecordingExportStream::kRecorderWindow);
        if (!m_options.exportFile.empty()) {
            const auto writing = CStopSignals::HoldOutputs();
            m_export = std::make_unique<CRecordingExportStream>(m_options.exportFile);
            m_export->Begin();
        }
    }
    ShowSeed(*m_app);
    CMainFrame* frame = m_app->GetMainFrame();
    CWaypointNetworkView* networkView = frame->GetNetworkView();
    // Nothing here would go on while a layout is made: each is waited for, so every picture shows the diagram
    // of its tick. A run that takes no picture never shows the diagram, and starts no layout helper for it.
    frame->GetDiagramView()->SetWaitForLayouts(true);
    frame->GetDiagramView()->SetLayoutsWanted(!m_options.snapshotFile.empty());
    // The loop below is the clock now.
    networkView->KillTimer(CWaypointNetworkView::kTimerId);
    frame->resize(kWindowWidth, kWindowHeight);
    // Shown, so that every pane is laid out at its size as in a window; but a run that takes no picture
    // has nobody to look at it, and paints nothing on the offscreen screen either.
    frame->setUpdatesEnabled(!m_options.snapshotFile.empty());
    frame->show();
    QApplication::processEvents();
    networkView->SetScrollSizes(networkView->ComputeScrollSize());

    if (!m_options.traceFile.empty()) {
        const auto writing = CStopSignals::HoldOutputs();
        if (!m_trace.Open(m_options.traceFile)) {
            ErrorMessage() << "trellwick: " << m_trace.GetError() << '\n';
            return kExitUsage;
        }
    }
    // Every message of the start-up comes from loading the state machines.
    if (m_reporter.GetCount() > 0) {
        return kExitLoadError;
    }
    if (!m_options.networkFile.empty() && !m_app->OpenDocumentFile(m_options.networkFile)) {
        ErrorMessage() << "trellwick: cannot open '" << m_options.networkFile << "'\n";
        return kExitUsage;
    }
    // Written once the files the run is built from are all read, the network given on the command line too.
    if (const CRunRecorder* recorder = m_app->GetRunRecorder(); recorder != nullptr && m_trace.IsOpen()) {
        std::string error;
        if (!WriteTraceMetadata(m_options.traceFile, TraceMetadataOfRun(recorder->GetLog()), error)) {
            ErrorMessage() << "trellwick: " << error << '\n';
            return kExitUsage;
        }
    }
    m_started = true;
    return kExitOk;
}

bool CHeadlessRun::Step(bool paint) {
    CTrellwickDoc* document = m_app->GetDocument();
    if (!m_started || document == nullptr || document->IsPaused()) {
        return false;
    }
    // Nobody sees the inspector between painted ticks: its rows wait for the next painted tick or the end.
    HoldInspector(!paint);
    const int messagesBefore = m_reporter.GetCount();
    document->Tick(kTickSeconds);
    ++m_ticksRun;
    if (m_trace.IsOpen()) {
        const auto writing = CStopSignals::HoldOutputs();
        m_trace.WriteTick(*document, m_ticksRun);
    }
    FeedExport();
    // A tick that is not painted leaves the window alone: nobody sees it, and a snapshot renders the whole
    // window afresh. Asking for a repaint here would only have the next wait for a layout paint the network.
    if (paint) {
        // A run that takes no picture paints nothing until a tick asks to be painted; that one paints the
        // window whole.
        m_app->GetMainFrame()->setUpdatesEnabled(true);
        m_app->GetMainFrame()->GetNetworkView()->viewport()->repaint();
        QApplication::processEvents();
    }
    return m_reporter.GetCount() == messagesBefore && !document->IsPaused();
}

void CHeadlessRun::HoldInspector(bool hold) {
    if (m_app && m_app->GetMainFrame() != nullptr) {
        if (CWatchedEntityView* inspector = m_app->GetMainFrame()->GetInspector()) {
            inspector->HoldRows(hold);
        }
    }
}

int CHeadlessRun::Finish(int status) {
    const auto writing = CStopSignals::HoldOutputs();
    HoldInspector(false);
    if (m_app && m_app->GetMainFrame() != nullptr && !m_options.snapshotFile.empty()) {
        // Nobody scrolls a headless window, and the network pane shows only part of its area; the picture is
        // taken with the watched entity in the middle of the pane, where a user would have followed it.
        CWaypointNetworkView* view = m_app->GetMainFrame()->GetNetworkView();
        const cSquadEntity* watched = m_app->GetDocument()->GetWatchedEntity();
        // An entity that is nowhere (not a finite point) leaves the pane where it is; one far out is centred
        // as near as a scroll position reaches.
        if (watched != nullptr && std::isfinite(watched->m_position.x) &&
            std::isfinite(watched->m_position.y)) {
            const QSize pane = view->viewport()->size();
            const auto pixel = [](float world, int half) {
                constexpr double kReach = 1 << 30;
                const double at =
                    std::clamp(static_cast<double>(world * CWaypointNetworkView::kScale), -kReach, kReach);
                return static_cast<int>(at) - half;
            };
            view->ScrollToPosition(QPoint(pixel(watched->m_position.x, pane.width() / 2),
                                          pixel(watched->m_position.y, pane.height() / 2)));
        }
        std::string error;
        if (!WriteSnapshot(*m_app, m_options.snapshotFile, error)) {
            ErrorMessage() << "trellwick: " << error << '\n';
            status = status == kExitOk ? kExitUsage : status;
        }
    }
    if (m_trace.IsOpen() && !m_trace.Close()) {
        if (m_trace.IsReaderGone()) {
            // Only the last rows found the pipe closed: the run is over, and says so once.
            if (status == kExitOk) {
                status = StopForClosedTrace(m_options.traceFile, m_ticksRun);
            }
        } else {
            ErrorMessage() << "trellwick: " << m_trace.GetError() << '\n';
            status = status == kExitOk ? kExitUsage : status;
        }
    }
    return status;
}

void CHeadlessRun::FeedExport() {
    if (m_export && m_app) {
        if (const CRunRecorder* recorder = m_app->GetRunRecorder()) {
            const auto writing = CStopSignals::HoldOutputs();
            m_export->Feed(*recorder);
        }
    }
}

bool CHeadlessRun::FinishExport() {
    if (!m_app || m_app->GetDocument() == nullptr) {
        return true;
    }
    const CRunRecorder* recorder = m_app->GetRunRecorder();
    // A start-up that failed before the recorder was set up exports what it recorded, as a window would.
    if (!m_export || recorder == nullptr) {
        return ExportRunOfApp(*m_app, m_options.exportFile);
    }
    std::string error;
    const bool ok = m_export->Finish(*recorder, error);
    if (!ok) {
        ErrorMessage() << "trellwick: " << error << '\n';
    }
    return ok;
}

void CHeadlessRun::AbandonExport() {
    if (m_export) {
        m_export->Abandon();
    }
}

int StopForClosedTrace(const std::string& tracePath, std::uint64_t ticks) {
    ErrorMessage() << "trellwick: nobody reads the trace '" << tracePath
                   << "' any more (its pipe is closed); stopped after " << ticks << " ticks\n";
    return 128 + SIGPIPE;
}

void CHeadlessRun::FlushTrace() {
    if (m_trace.IsOpen()) {
        m_trace.Flush();
        m_trace.Publish();
    }
}

int StartDebugAdapterOfRun(const cDebugAdapterAddress& address, bool wait, std::string* where) {
    SetDebugAdapterStopRequest([] { return CStopSignals::Received() != 0; });
    const cDebugAdapterStart started = StartDebugAdapter(address);
    const auto hostText = [](const std::string& host) {
        return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    };
    if (!started.ok) {
        ErrorMessage() << "trellwick: the debug adapter cannot listen on " << hostText(address.host) << ':'
                       << address.port << ": "
                       << started.error << '\n';
        return kExitUsage;
    }
    const std::string bound = hostText(started.host) + ':' + std::to_string(started.port);
    if (where != nullptr) {
        *where = bound;
    }
    // One whole line, which an editor's launcher (or a test) may wait for.
    ErrorMessage() << "trellwick: debug adapter listening on " << bound
                   << (wait ? "; waiting for an editor to attach before the first tick\n" : "\n");
    if (wait && !WaitForDebugAdapterClient() && CStopSignals::Received() == 0) {
        ErrorMessage() << "trellwick: the debug adapter lost its editor before it attached\n";
        return kExitUsage;
    }
    return kExitOk;
}

int RunHeadless(const CommandLineOptions& options) {
    CHeadlessRun run(options);
    // A second signal ends the program wherever it is; the trace keeps every tick written by then.
    // The export is not published then: like the run file, it is written whole or not at all.
    const CLastWriteScope lastWrite([&run] {
        run.FlushTrace();
        run.AbandonExport();
    });
    int status = run.Start();
    if (status == kExitOk && options.debugAdapter) {
        status = StartDebugAdapterOfRun(*options.debugAdapter, true);
    }
    if (status == kExitOk) {
        for (std::uint64_t tick = 0; tick < options.ticks && CStopSignals::Received() == 0; ++tick) {
            // Blocks a reload brought are mapped for the editor before they run.
            ServeDebugAdapter(false);
            if (!run.Step(false)) {
                status = kExitScriptError;
                break;
            }
            if (run.IsTraceReaderGone()) {
                status = StopForClosedTrace(options.traceFile, run.GetTicksRun());
                break;
            }
        }
    }
    // Also a signal during the start-up (a load, a layout, a script interrupted there) ends the run here.
    if (const int signal = CStopSignals::Received(); signal != 0) {
        ErrorMessage() << "trellwick: stopped after " << run.GetTicksRun() << " ticks\n";
        status = 128 + signal;
    }
    StopDebugAdapter();
    // Whatever ended the run, what it did so far can be replayed.
    if (!options.saveRunFile.empty() && run.GetApp().GetDocument() != nullptr) {
        const auto writing = CStopSignals::HoldOutputs();
        if (!SaveRunOfApp(run.GetApp(), options.saveRunFile) && status == kExitOk) {
            status = kExitUsage;
        }
    }
    if (!options.exportFile.empty() && run.GetApp().GetDocument() != nullptr) {
        const auto writing = CStopSignals::HoldOutputs();
        if (!run.FinishExport() && status == kExitOk) {
            status = kExitUsage;
        }
    }
    return run.Finish(status);
}
