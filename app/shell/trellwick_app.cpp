#include "app/shell/trellwick_app.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "app/debug/python_console.h"
#include "app/debug/script_debugger_pane.h"
#include "app/shell/editor_breakpoints.h"
#include "app/document/data_files.h"
#include "app/document/file_safety.h"
#include "app/document/load_report.h"
#include "app/document/recording_export.h"
#include "app/document/run_recorder.h"
#include "app/document/scenario_folder.h"
#include "app/document/simulation_status.h"
#include "app/document/state_machine_file_watcher.h"
#include "app/document/state_machine_reload.h"
#include "app/document/trellwick_doc.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/shell/about_dlg.h"
#include "app/shell/diagram_edits.h"
#include "app/shell/main_frame.h"
#include "app/shell/picture_export.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/resources.h"
#include "app/shell/undo_router.h"
#include "app/shell/window_settings.h"
#include "app/timeline/run_window.h"
#include "app/views/messages_pane.h"
#include "app/views/network_edit_mode.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/squad_view.h"
#include "app/views/waypoint_network_view.h"
#include "script/script_engine.h"
#include "script/script_watchdog.h"

namespace {

// Warnings as the user sees them: modal, with a warning icon and no owner window, so they also show when
// raised from inside a tick. Each also goes to the Messages pane, which keeps them for the session.
class CMessageBoxReporter : public CUserReporter {
public:
    void ReportWarning(const std::string& text, const std::string& caption) override {
        ReportProblem(text, caption, {});
    }
    void ReportProblem(const std::string& text, const std::string& caption,
                       const std::string& details) override {
        if (m_pane != nullptr) {
            const ProblemReason reason = ReasonOfProblem(text, details);
            m_pane->Append(reason.IsEmpty() ? text : reason.lines);
        }
        const std::unique_ptr<QMessageBox> box = MakeProblemBox(text, caption, details);
        box->exec();
    }
    // The reason goes to the Messages pane with the box that follows, not twice.
    void ReportLeadingProblem(const std::string& text, const std::string& caption,
                              const std::string& details) override {
        if (m_pane != nullptr) {
            m_pane->Append(text);
        }
        const std::unique_ptr<QMessageBox> box = MakeProblemBox(text, caption, details);
        box->exec();
    }
    // Never a box: the Messages pane, once the window has one, and the standard error stream, where a
    // compiler's reader looks for FILE:LINE lines.
    void ReportNotice(const std::string& text) override {
        CUserReporter::ReportNotice(text);
        if (m_pane != nullptr) {
            m_pane->Append(text);
        }
    }
    void SetPane(CMessagesPane* pane) { m_pane = pane; }

private:
    QPointer<CMessagesPane> m_pane;
};

}  // namespace

std::unique_ptr<QMessageBox> MakeProblemBox(const std::string& text, const std::string& caption,
                                            const std::string& details) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromStdString(caption),
                                             QString::fromStdString(text), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    const ProblemReason reason = ReasonOfProblem(text, details);
    if (!reason.IsEmpty()) {
        // The reason in the words of a compiler, seen without a click; a syntax error's line in a fixed-pitch
        // font, so that the caret stands under the place it points at.
        QString informative = QStringLiteral("<p>%1</p>")
                                  .arg(QString::fromStdString(reason.lines)
                                           .toHtmlEscaped()
                                           .replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        if (!reason.source.empty()) {
            informative += QStringLiteral("<pre>%1\n%2</pre>")
                               .arg(QString::fromStdString(reason.source).toHtmlEscaped(),
                                    QString::fromStdString(reason.caret).toHtmlEscaped());
        }
        box->setInformativeText(informative);
    }
    if (!details.empty()) {
        box->setDetailedText(QString::fromStdString(details));
    }
    return box;
}

CTrellwickApp::CTrellwickApp() : CTrellwickApp(Options{}) {}

CTrellwickApp::CTrellwickApp(Options options)
    : m_options(std::move(options)), m_defaultReporter(std::make_unique<CMessageBoxReporter>()) {
    m_reporter = m_defaultReporter.get();
    m_chooseFile = [this](const QString& filter) {
        return QFileDialog::getOpenFileName(m_mainFrame.get(), QString(), QString(),
                                            filter + ";;All Files (*)");
    };
    m_showAbout = [this] {
        CAboutDlg dialog(m_mainFrame.get());
        dialog.exec();
    };
    m_chooseSaveFile = [this](const QString& caption, const QString& name, const QString& filter) {
        QString selected;
        const QString path =
            QFileDialog::getSaveFileName(m_mainFrame.get(), caption, name, filter, &selected);
        return WithPictureSuffix(path, selected);
    };
    m_chooseScriptTimeLimit = [this](double seconds) -> std::optional<double> {
        bool ok = false;
        const double chosen = QInputDialog::getDouble(
            m_mainFrame.get(), QStringLiteral("Script Time Limit"),
            QStringLiteral("Seconds a script call may run before it is interrupted (0: no limit):"), seconds,
            0.0, settings::kLongestScriptTimeLimit, 1, &ok);
        return ok ? std::optional<double>(chosen) : std::nullopt;
    };
    m_chooseRecordingFile = [this] {
        QString path = QFileDialog::getSaveFileName(m_mainFrame.get(), QStringLiteral("Export Recording"),
                                                    QStringLiteral("recording.sqlite"),
                                                    QStringLiteral("SQLite Databases (*.sqlite *.db)"));
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
            path += QStringLiteral(".sqlite");
        }
        return path;
    };
    m_chooseScenarioFolder = [this] {
        return QFileDialog::getExistingDirectory(m_mainFrame.get(), QStringLiteral("Open Scenario Folder"));
    };
    m_chooseNewScenarioFolder = [this] {
        return QFileDialog::getSaveFileName(m_mainFrame.get(), QStringLiteral("New Scenario Folder"),
                                            QString(), QString(), nullptr, QFileDialog::ShowDirsOnly);
    };
    m_confirmReload = [this](const QStringList& files) {
        QStringList names;
        for (const QString& file : files) {
            names << QFileInfo(file).fileName();
        }
        const QString text = QStringLiteral("%1 changed on disk.\nReload the state machines now?")
                                 .arg(names.join(QStringLiteral(" and ")));
        return QMessageBox::question(m_mainFrame.get(), QStringLiteral("Reload State Machines"), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
}

CTrellwickApp::~CTrellwickApp() {
    if (m_mainFrame || m_document || m_engineStarted) {
        ExitInstance();
    }
}

void CTrellwickApp::SetReporter(CUserReporter* reporter) {
    m_reporter = reporter != nullptr ? reporter : m_defaultReporter.get();
    if (m_document) {
        m_document->SetReporter(m_reporter);
    }
}

bool CTrellwickApp::InitInstance(const QStringList& arguments) {
    // 1. The framework is up: the QApplication exists before this object is asked to start.
    if (QApplication::instance() == nullptr) {
        return false;
    }
    QApplication::setApplicationName(QString::fromUtf8(res::kAppTitle));
    QApplication::setOrganizationName(QString::fromUtf8(res::kSettingsKey));

    // 2. The interpreter, before anything that could load a script.
    if (m_options.manageScriptEngine) {
        try {
            GetScriptEngine().Initialize();
            m_engineStarted = true;
        } catch (const std::exception& error) {
            m_reporter->ReportWarning(
                std::string("The script interpreter could not be started.\n") + error.what(), res::kAppTitle);
            return false;
        }
    }

    // 3. Points of interest are picked with rand().
    m_seed = m_options.seed ? *m_options.seed : static_cast<std::uint32_t>(std::time(nullptr));
    std::srand(m_seed);
    // Python's own generator too, so that a run can be rebuilt from its seed alone (a rebuild seeds both).
    if (GetScriptEngine().IsRunning()) {
        GetScriptEngine().RunScript(
            "seed", "import random\nrandom.seed(" + std::to_string(m_seed) + ")\ndel random\n");
    }

    // 4 and 5. No component platform to initialise here; the settings and the recent-file list.
    m_settings = m_options.settingsFile.isEmpty()
                     ? std::make_unique<QSettings>(QString::fromUtf8(res::kSettingsKey),
                                                   QString::fromUtf8(res::kAppTitle))
                     : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
    m_recentFiles = std::make_unique<CRecentFileList>(*m_settings, res::kRecentFileCount);
    m_recentFiles->Load();
    // Before the machines load: their module code runs under the limit too.
    if (m_options.scriptTimeLimitFromSettings) {
        SetScriptTimeLimit(ReadScriptTimeLimit(*m_settings));
    }

    // 6 and 7. The single document with its frame and views, then the new-document command.
    m_document = std::make_unique<CTrellwickDoc>();
    m_document->SetReporter(m_reporter);
    m_document->SetScenarioFiles(m_options.scenario);
    CMainFrame::Commands commands;
    commands.onFileOpen = [this] { OnFileOpen(); };
    commands.onRecentFile = [this](int index) { OnOpenRecentFile(index); };
    commands.onAppAbout = [this] { OnAppAbout(); };
    commands.onAppExit = [this] { m_mainFrame->close(); };
    commands.onReloadStateMachines = [this] { OnReloadStateMachines(); };
    commands.onExportDiagram = [this] { OnExportDiagram(); };
    commands.onExportWorld = [this] { OnExportWorld(); };
    commands.onExportRecording = [this] { OnExportRecording(); };
    commands.onScriptTimeLimit = [this] { OnScriptTimeLimit(); };
    m_mainFrame = std::make_unique<CMainFrame>(*m_document, *m_recentFiles, std::move(commands));
    m_mainFrame->resize(1280, 900);
    m_messagesPane = CMessagesPane::AttachTo(*m_mainFrame);
    static_cast<CMessageBoxReporter*>(m_defaultReporter.get())->SetPane(m_messagesPane);
    AttachEditor();
    m_debuggerPane = CScriptDebuggerPane::AttachTo(
        *m_mainFrame, m_settings.get(),
        [pane = m_messagesPane](const std::string& text) { pane->Append(text); });
    new CEditorBreakpoints(*m_editor, *m_debuggerPane,
                           [pane = m_messagesPane](const std::string& text) { pane->Append(text); });
    if (!m_document->NewDocument()) {
        return false;
    }
    // The run is recorded from the scenario as just built: everything after it is a tick or a journal entry.
    m_runRecorder = std::make_unique<CRunRecorder>(*m_document, m_seed);
    m_runRecorder->Begin();
    RunWindowPanes panes;
    panes.window = m_mainFrame.get();
    panes.simulation = m_mainFrame->GetSimulation();
    panes.network = m_mainFrame->GetNetworkView();
    panes.squad = m_mainFrame->GetSquadView();
    panes.diagram = m_mainFrame->GetDiagramView();
    panes.inspector = m_mainFrame->GetInspector();
    panes.status = m_mainFrame->GetSimulationStatus();
    m_runWindow = std::make_unique<CRunWindow>(*m_document, *m_runRecorder, panes, m_settings.get());
    m_diagramEdits = new CDiagramEdits(*m_document, *m_editor, *m_mainFrame->GetDiagramView(), *m_mainFrame);
    m_runWindow->m_addDiagramMenuEntries = [edits = m_diagramEdits](QMenu& menu, const std::string& state) {
        edits->FillMenu(menu, state);
    };
    // The timeline hears of every change of the recording first; the export command follows it.
    m_runRecorder->m_onChanged = [this, timeline = std::move(m_runRecorder->m_onChanged)] {
        if (timeline) {
            timeline();
        }
        UpdateExportRecordingCommand();
    };
    UpdateExportRecordingCommand();
    m_debuggerPane->SetRun(m_document.get(), m_mainFrame->GetSimulation(), m_runWindow.get(), m_runRecorder.get());
    // Every dock has its View toggle and its first place, which Reset Layout goes back to.
    m_mainFrame->AddPaneDock(m_runWindow->GetTimelineDock(), QStringLiteral("Time&line"));
    m_mainFrame->AddPaneDock(m_runWindow->GetBreakpointDock(), QStringLiteral("&Breakpoints"));
    m_mainFrame->AddPaneDock(m_messagesPane, QStringLiteral("&Messages"));
    m_mainFrame->AddPaneDock(m_debuggerPane, QStringLiteral("Scri&pt Debugger"));
    // Beside the debugger, hidden until asked for; also in the Debug menu, which stays usable while a call
    // is stopped.
    auto* console = new CPythonConsole(*m_mainFrame, *m_debuggerPane);
    m_mainFrame->addDockWidget(Qt::BottomDockWidgetArea, console);
    console->hide();
    // In the View menu after the debugger's own toggle; like the editor it waits to be asked for, so it has no
    // place of its own in the first layout.
    console->toggleViewAction()->setText(QStringLiteral("P&ython Console"));
    if (QMenu* view = m_debuggerPane->toggleViewAction()->associatedObjects().isEmpty()
                          ? nullptr
                          : qobject_cast<QMenu*>(m_debuggerPane->toggleViewAction()->associatedObjects().front())) {
        const QList<QAction*> entries = view->actions();
        const qsizetype at = entries.indexOf(m_debuggerPane->toggleViewAction());
        view->insertAction(at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr, console->toggleViewAction());
    }
    m_debuggerPane->GetMenu()->addSeparator();
    m_debuggerPane->GetMenu()->addAction(console->toggleViewAction());
    if (m_options.watchStateMachineFiles && m_options.showMainWindow) {
        WatchStateMachineFiles();
    }

    // The window as the user left it; a first start shows it maximised with the inspector open. A run
    // without a shown window (headless) neither reads nor writes any of it and keeps the three panes alone.
    const bool restore = m_options.showMainWindow && HasWindowSettings(*m_settings);
    if (restore) {
        RestoreWindowLayout(*m_settings, *m_mainFrame);
    } else if (!m_options.showMainWindow) {
        // Nor does it record its ticks, so a timeline there would show a run that stopped at its start.
        m_mainFrame->GetInspectorDock()->hide();
        m_runWindow->GetTimelineDock()->hide();
        m_runWindow->GetBreakpointDock()->hide();
    }

    // 8. Shown first, so the views measure their real panes when they size themselves.
    if (m_options.showMainWindow) {
        if (restore) {
            m_mainFrame->show();
        } else {
            m_mainFrame->showMaximized();
        }
        QApplication::processEvents();
        if (!restore) {
            m_mainFrame->StartWithFirstLayout();
            QApplication::processEvents();
        }
    }
    InitialUpdateViews();
    if (restore) {
        RestoreViewSettings(*m_settings, *m_mainFrame);
    }

    if (!arguments.isEmpty() && !arguments.front().isEmpty()) {
        OpenDocumentFile(arguments.front());
    }
    return true;
}

void CTrellwickApp::AttachEditor() {
    m_editor = CEditorDock::AttachTo(*m_mainFrame);
    m_mainFrame->GiveRoomWhenOpened(m_editor);
    m_editor->m_onSaved = [this](const std::string& path) { OnEditorSaved(path); };
    // Edit / Undo and Redo act on the tab in front while the focus is in the editor.
    CEditorDock* dock = m_editor;
    const auto front = [dock] {
        CEditorTab* tab = dock->GetCurrentTab();
        return tab != nullptr ? tab->GetEditor() : nullptr;
    };
    m_mainFrame->GetUndoRouter()->AddOwner(
        {dock, [front] { return front() != nullptr && front()->isUndoAvailable(); },
         [front] { return front() != nullptr && front()->isRedoAvailable(); },
         [front] {
             if (QsciScintilla* editor = front()) {
                 editor->undo();
             }
         },
         [front] {
             if (QsciScintilla* editor = front()) {
                 editor->redo();
             }
         }});
    // A FILE:LINE of the Messages pane opens in the editor, at that line.
    if (m_messagesPane != nullptr) {
        m_messagesPane->m_openSource = [this](const QString& file, int line) {
            m_editor->OpenFileAt(QFile::encodeName(file).toStdString(), std::max(line, 1));
        };
    }
    // The scenario's files are read into it when it is first shown, not at every start.
    QObject::connect(m_editor, &QDockWidget::visibilityChanged, m_editor, [this](bool visible) {
        if (visible && m_editor->GetTabs().empty() && m_document) {
            m_editor->OpenScenario(m_document->GetScenarioFiles());
        }
    });
    // Beside File / Open, whose menu the frame made.
    for (QAction* menuAction : m_mainFrame->menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (menu == nullptr || menuAction->text() != QStringLiteral("&File")) {
            continue;
        }
        const QList<QAction*> entries = menu->actions();
        const qsizetype open = entries.indexOf(m_mainFrame->FindCommand(res::ID_FILE_OPEN));
        QAction* before = open >= 0 && open + 1 < entries.size() ? entries[open + 1] : nullptr;
        auto* openFolder = new QAction(QStringLiteral("Open Scenario &Folder..."), menu);
        QObject::connect(openFolder, &QAction::triggered, menu, [this] { OnOpenScenarioFolder(); });
        auto* newScenario = new QAction(QStringLiteral("New &Scenario..."), menu);
        QObject::connect(newScenario, &QAction::triggered, menu, [this] { OnNewScenario(); });
        menu->insertAction(before, openFolder);
        menu->insertAction(before, newScenario);
        break;
    }
}

void CTrellwickApp::OnOpenScenarioFolder() {
    const QString folder = m_chooseScenarioFolder ? m_chooseScenarioFolder() : QString();
    if (!folder.isEmpty()) {
        OpenScenarioFolder(QFile::encodeName(folder).toStdString());
    }
}

void CTrellwickApp::OnNewScenario() {
    const QString folder = m_chooseNewScenarioFolder ? m_chooseNewScenarioFolder() : QString();
    if (folder.isEmpty()) {
        return;
    }
    const std::string path = QFile::encodeName(folder).toStdString();
    if (const std::string error = CreateScenarioFolder(path); !error.empty()) {
        m_reporter->ReportProblem("The new scenario could not be made: " + error, "New Scenario", {});
        return;
    }
    OpenScenarioFolder(path);
}

bool CTrellwickApp::OpenScenarioFolder(const std::string& folder) {
    const ScenarioFolder scenario = FindScenarioInFolder(folder);
    if (!scenario.error.empty()) {
        m_reporter->ReportProblem("The folder is no scenario: " + scenario.error, "Open Scenario Folder", {});
        return false;
    }
    return OpenScenario(scenario.files);
}

bool CTrellwickApp::OpenScenario(const CTrellwickDoc::ScenarioFiles& files) {
    if (!m_document || !m_runRecorder) {
        return false;
    }
    if (CNetworkEditMode* edit = m_mainFrame ? m_mainFrame->GetNetworkEditMode() : nullptr;
        edit != nullptr && !edit->MayReplaceNetwork()) {
        return false;
    }
    // Another scenario is another run: it is built as start-up builds one and recorded from its start.
    m_document->NotifyWorldAboutToChange();
    m_document->SetScenarioFiles(files);
    const bool built = m_document->NewDocument();
    m_runRecorder->Begin();
    InitialUpdateViews();
    if (m_watcher) {
        WatchStateMachineFiles();
    }
    if (m_editor != nullptr) {
        m_editor->OpenScenario(files);
    }
    m_document->SetPaused(!built);
    return built;
}

void CTrellwickApp::OnEditorSaved(const std::string& path) {
    if (!m_document) {
        return;
    }
    const CTrellwickDoc::ScenarioFiles& files = m_document->GetScenarioFiles();
    if (SameFile(path, FindDataFile(files.leaderMachine)) ||
        SameFile(path, FindDataFile(files.memberMachine))) {
        OnReloadStateMachines();
    } else if (SameFile(path, FindDataFile(files.network))) {
        OpenDocumentFile(path);
    }
}

void CTrellwickApp::InitialUpdateViews() {
    // The same views the frame registered, once each, in pane order.
    const std::vector<CView*> views = m_document->GetViews();
    for (CView* view : views) {
        view->OnInitialUpdate();
    }
}

int CTrellwickApp::ExitInstance(int exitCode) {
    // Script objects must be released while the interpreter still runs.
    m_watcher.reset();
    if (m_mainFrame && m_settings && m_options.showMainWindow) {
        SaveWindowSettings(*m_settings, *m_mainFrame);
    }
    if (m_debuggerPane != nullptr) {
        m_debuggerPane->SetRun(nullptr, nullptr, nullptr);
    }
    m_runWindow.reset();
    m_mainFrame.reset();
    m_debuggerPane = nullptr;
    m_runRecorder.reset();
    m_document.reset();
    if (m_recentFiles) {
        m_recentFiles->Save();
    }
    if (m_engineStarted) {
        GetScriptEngine().Shutdown();
        m_engineStarted = false;
    }
    return exitCode;
}

void CTrellwickApp::OnAppAbout() {
    if (m_showAbout) {
        m_showAbout();
    }
}

bool CTrellwickApp::OpenDocumentFile(const QString& path) {
    return OpenDocumentFile(path.toStdString());
}

bool CTrellwickApp::OpenDocumentFile(const std::string& file) {
    if (!m_document || file.empty()) {
        return false;
    }
    // Before unsaved edits are asked about: a refused open must not have made the user give them up.
    if (RefusedByRun(m_document->RefusalOfOpen(file), "Open", "The network was not opened.")) {
        return false;
    }
    // Unsaved edits of the network are asked about before another network takes its place.
    if (CNetworkEditMode* edit = m_mainFrame ? m_mainFrame->GetNetworkEditMode() : nullptr;
        edit != nullptr && !edit->MayReplaceNetwork()) {
        return false;
    }
    // The document opens the bytes it was given; the name is turned into text only to be shown.
    const QString path = QFile::decodeName(QByteArray::fromStdString(file));
    // No ticks while the network is swapped; a failed open must not leave the simulation stopped for good.
    m_document->SetPaused(true);
    const bool opened = m_document->OpenDocument(file);
    if (opened) {
        m_recentFiles->Add(path);
        m_recentFiles->Save();
        if (m_mainFrame) {
            m_mainFrame->UpdateRecentFileMenu();
            m_mainFrame->setWindowTitle(
                QStringLiteral("%1 - %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(res::kAppTitle)));
        }
        // Another network needs another drawing area, and starts at actual size from its corner.
        if (CWaypointNetworkView* view = m_mainFrame ? m_mainFrame->GetNetworkView() : nullptr) {
            view->ShowNewNetwork();
        }
    }
    m_document->SetPaused(false);
    RefreshSimulationStatus();
    return opened;
}

bool CTrellwickApp::RefusedByRun(const std::string& refusal, const char* caption, const char* notDone) {
    if (refusal.empty()) {
        return false;
    }
    m_reporter->ReportProblem(std::string(notDone) + " " + refusal, caption, {});
    if (m_mainFrame) {
        m_mainFrame->statusBar()->showMessage(
            QStringLiteral("%1 refused: the run cannot record it").arg(QString::fromUtf8(caption)), 10000);
    }
    return true;
}

void CTrellwickApp::RefreshSimulationStatus() {
    // The document goes on again by itself: the status bar and the clock's commands say so at once, not at
    // the next repaint.
    if (m_mainFrame && m_mainFrame->GetSimulationStatus() != nullptr) {
        m_mainFrame->GetSimulationStatus()->Refresh();
    }
}

void CTrellwickApp::OnFileOpen() {
    if (!m_document) {
        return;
    }
    m_document->SetPaused(true);
    const QString path = m_chooseFile ? m_chooseFile(QString::fromUtf8(res::kFileFilter)) : QString();
    if (!path.isEmpty()) {
        OpenDocumentFile(path);
    }
    m_document->SetPaused(false);
    RefreshSimulationStatus();
}

void CTrellwickApp::OnOpenRecentFile(int index) {
    const QStringList& files = m_recentFiles->GetFiles();
    if (index < 0 || index >= files.size()) {
        return;
    }
    const QString path = files[index];
    // A file the run cannot take now still opens later: it stays in the list.
    if (m_recentFiles->Exists(index) && m_document &&
        RefusedByRun(m_document->RefusalOfOpen(QFile::encodeName(path).toStdString()), "Open",
                     "The network was not opened.")) {
        return;
    }
    // Asked first, so that keeping the edits is never taken for a file that no longer opens.
    if (CNetworkEditMode* edit = m_mainFrame ? m_mainFrame->GetNetworkEditMode() : nullptr;
        edit != nullptr && m_recentFiles->Exists(index) && !edit->MayReplaceNetwork()) {
        return;
    }
    if (!m_recentFiles->Exists(index)) {
        m_recentFiles->Remove(index);
        m_recentFiles->Save();
        if (m_mainFrame) {
            m_mainFrame->UpdateRecentFileMenu();
            m_mainFrame->statusBar()->showMessage(
                QStringLiteral("%1 no longer exists and has left the list").arg(QFileInfo(path).fileName()),
                5000);
        }
        return;
    }
    if (!OpenDocumentFile(path)) {
        // A file that no longer opens leaves the list, as it would in any other program.
        m_recentFiles->Remove(index);
        m_recentFiles->Save();
        if (m_mainFrame) {
            m_mainFrame->UpdateRecentFileMenu();
        }
    }
}

void CTrellwickApp::WatchStateMachineFiles() {
    if (!m_watcher) {
        m_watcher = std::make_unique<CStateMachineFileWatcher>();
        m_watcher->m_onChanged = [this](const QStringList& changed) { OnStateMachineFilesChanged(changed); };
    }
    const CTrellwickDoc::ScenarioFiles& files = m_document->GetScenarioFiles();
    m_watcher->Watch({QString::fromStdString(FindDataFile(files.leaderMachine)),
                      QString::fromStdString(FindDataFile(files.memberMachine))});
}

void CTrellwickApp::OnStateMachineFilesChanged(const QStringList& changedOnDisk) {
    // What the editor saved it has reloaded already.
    QStringList changed;
    for (const QString& file : changedOnDisk) {
        if (m_editor == nullptr || !m_editor->WroteAsOnDisk(QFile::encodeName(file).toStdString())) {
            changed << file;
        }
    }
    if (changed.isEmpty()) {
        return;
    }
    // Not while a box or dialog is open (start-up may be showing why a file failed), and one offer at a time.
    if (QApplication::activeModalWidget() != nullptr || m_offeringReload) {
        m_watcher->Postpone(changed);
        return;
    }
    if (!m_document || !m_mainFrame || !m_confirmReload) {
        return;
    }
    m_offeringReload = true;
    const bool reload = m_confirmReload(changed);
    m_offeringReload = false;
    if (reload) {
        OnReloadStateMachines();
    }
}

void CTrellwickApp::OnReloadStateMachines() {
    if (!m_document || RefusedByRun(m_document->RefusalOfReload(), "Reload State Machines",
                                    "The state machines were not reloaded.")) {
        return;
    }
    const StateMachineReloadReport report = ReloadStateMachines(*m_document);
    // The files were read again: their warnings are those this reload finds, no longer those of before.
    if (m_messagesPane != nullptr) {
        const CTrellwickDoc::ScenarioFiles& files = m_document->GetScenarioFiles();
        m_messagesPane->ClearWarningsOf(FindDataFile(files.leaderMachine));
        m_messagesPane->ClearWarningsOf(FindDataFile(files.memberMachine));
    }
    ReportStateMachineReload(report, *m_reporter);
    if (m_mainFrame && report.Succeeded() && report.replaced > 0) {
        m_mainFrame->statusBar()->showMessage(QStringLiteral("State machines reloaded"), 3000);
    }
    // An editor that saved by replacing the file has left the watcher looking at nothing.
    if (m_watcher) {
        WatchStateMachineFiles();
    }
}

void CTrellwickApp::OnScriptTimeLimit() {
    if (!m_chooseScriptTimeLimit) {
        return;
    }
    const std::optional<double> seconds = m_chooseScriptTimeLimit(GetScriptTimeLimit());
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0) {
        return;
    }
    SetScriptTimeLimit(*seconds);
    if (m_settings) {
        WriteScriptTimeLimit(*m_settings, *seconds);
    }
    if (m_mainFrame) {
        m_mainFrame->statusBar()->showMessage(
            *seconds == 0.0 ? QStringLiteral("Scripts run without a time limit")
                            : QStringLiteral("A script call may run %1 s").arg(*seconds),
            3000);
    }
}

void CTrellwickApp::OnExportDiagram() {
    ExportPicture(QStringLiteral("Export Diagram"), QStringLiteral("diagram.png"), true);
}

void CTrellwickApp::OnExportWorld() {
    ExportPicture(QStringLiteral("Export World"), QStringLiteral("world.png"), false);
}

void CTrellwickApp::ExportPicture(const QString& caption, const QString& name, bool diagram) {
    if (!m_document || !m_mainFrame || !m_chooseSaveFile) {
        return;
    }
    // The picture is of the moment the command was given: no ticks while the user picks a file. A document
    // that was stopped already stays stopped.
    const bool wasPaused = m_document->IsPaused();
    m_document->SetPaused(true);
    const QString path = m_chooseSaveFile(caption, name, PictureFileFilter());
    std::string error;
    bool written = true;
    if (!path.isEmpty()) {
        written = diagram ? ExportDiagram(*m_mainFrame->GetDiagramView(), path, error)
                          : ExportWorld(*m_mainFrame->GetNetworkView(), path, error);
    }
    m_document->SetPaused(wasPaused);
    if (!written) {
        m_reporter->ReportWarning(error, caption.toStdString());
    } else if (!path.isEmpty()) {
        m_mainFrame->statusBar()->showMessage(QStringLiteral("Written %1").arg(QFileInfo(path).fileName()),
                                              3000);
    }
}

void CTrellwickApp::UpdateExportRecordingCommand() {
    if (!m_mainFrame || !m_runRecorder) {
        return;
    }
    if (QAction* command = m_mainFrame->FindCommand(res::ID_FILE_EXPORT_RECORDING)) {
        const cRecording& recording = m_runRecorder->GetRecording();
        command->setEnabled(!recording.IsEmpty() && recording.GetLastTick() >= 1);
    }
}

void CTrellwickApp::OnExportRecording() {
    if (!m_document || !m_mainFrame || !m_runRecorder || !m_chooseRecordingFile) {
        return;
    }
    const QString caption = QStringLiteral("Export Recording");
    // The export is of the run as it stood when the command was given: no ticks while the user picks a file.
    const bool wasPaused = m_document->IsPaused();
    m_document->SetPaused(true);
    const QString path = m_chooseRecordingFile();
    std::string error;
    const bool written =
        path.isEmpty() || ExportRunRecording(*m_runRecorder, QFile::encodeName(path).toStdString(), error);
    m_document->SetPaused(wasPaused);
    if (!written) {
        m_reporter->ReportWarning(error, caption.toStdString());
    } else if (!path.isEmpty()) {
        m_mainFrame->statusBar()->showMessage(QStringLiteral("Written %1").arg(QFileInfo(path).fileName()),
                                              3000);
    }
}
