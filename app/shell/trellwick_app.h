#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/document/trellwick_doc.h"

class QMessageBox;
class QSettings;
class CDiagramEdits;
class CEditorDock;
class CMainFrame;
class CMessagesPane;
class CScriptDebuggerPane;
class CRecentFileList;
class CRunRecorder;
class CRunWindow;
class CStateMachineFileWatcher;
class CUserReporter;

// The warning box of a problem: `text` as it has always read, the "FILE:LINE: error: ..." reason of the
// details as its informative text (a syntax error's line with its caret under it), the details themselves
// under Show Details.
std::unique_ptr<QMessageBox> MakeProblemBox(const std::string& text, const std::string& caption,
                                            const std::string& details);

// The application: starts the script engine, seeds the random generator, keeps the settings and the
// recent-file list, builds the document and the main window, and stops the engine at exit.
class CTrellwickApp {
public:
    struct Options {
        // Tests share one interpreter across many applications; the program starts and stops its own.
        bool manageScriptEngine = true;
        // Shows the main window maximised at the end of start-up.
        bool showMainWindow = true;
        // Where the settings live; empty means the per-user store under the organisation's key.
        QString settingsFile;
        // The files the scenario is built from.
        CTrellwickDoc::ScenarioFiles scenario;
        // Seeds the random generator; empty: from the clock.
        std::optional<std::uint32_t> seed;
        // Offers a reload when the state-machine files change on disk. Only a shown window asks; a run
        // without one has nobody to answer.
        bool watchStateMachineFiles = true;
        // Takes the scripts' time limit from the settings; off when the command line gave one, which wins.
        bool scriptTimeLimitFromSettings = false;
    };

    CTrellwickApp();
    explicit CTrellwickApp(Options options);
    ~CTrellwickApp();
    CTrellwickApp(const CTrellwickApp&) = delete;
    CTrellwickApp& operator=(const CTrellwickApp&) = delete;

    // Start-up; `arguments` are the command line without the program name (an optional .wpn file).
    bool InitInstance(const QStringList& arguments = {});
    // Exit: the window and the document go, then the script engine stops. Returns `exitCode`.
    int ExitInstance(int exitCode = 0);

    // Commands.
    void OnAppAbout();
    void OnFileOpen();
    void OnOpenRecentFile(int index);
    bool OpenDocumentFile(const QString& path);
    // The same for a file name kept as its bytes (the command line's), which need not be valid UTF-8.
    bool OpenDocumentFile(const std::string& file);
    // Reads the state-machine files again and gives every entity a new machine; tells the user what failed.
    void OnReloadStateMachines();
    // Tells the user that `notDone`, and why the run refused it (`refusal`; empty: it did not), in a box
    // with `caption` and in the status bar; returns whether it refused.
    bool RefusedByRun(const std::string& refusal, const char* caption, const char* notDone);
    // File / Open Scenario Folder and File / New Scenario: the scenario of a folder (a new one made from the
    // templates), built anew as at start-up, with a new recording from it.
    void OnOpenScenarioFolder();
    void OnNewScenario();
    bool OpenScenarioFolder(const std::string& folder);
    bool OpenScenario(const CTrellwickDoc::ScenarioFiles& files);
    // The editor saved `path`: what the simulation uses of it is reloaded (a machine as Reload State Machines
    // does, the network as File / Open does), so the timeline and the journal hold the change.
    void OnEditorSaved(const std::string& path);
    // Write the diagram, or the whole network view, as a PNG or SVG picture of the user's choosing.
    void OnExportDiagram();
    void OnExportWorld();
    // Write the run recorded so far to an SQLite database of the user's choosing (as --export does).
    void OnExportRecording();
    // Asks for the seconds a script call may run (0: no limit), applies them and keeps them in the settings.
    void OnScriptTimeLimit();

    CTrellwickDoc* GetDocument() const { return m_document.get(); }
    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    // Where the window's warnings go (the default reporter's notices); null before the frame exists.
    CMessagesPane* GetMessagesPane() const { return m_messagesPane; }
    // The editor dock; null before the frame exists.
    CEditorDock* GetEditor() const { return m_editor; }
    // The machine's edits from the diagram's context menu; null before the frame exists.
    CDiagramEdits* GetDiagramEdits() const { return m_diagramEdits; }
    CRecentFileList& GetRecentFiles() const { return *m_recentFiles; }
    // The per-user settings (or the file the options named); null before start-up.
    QSettings* GetSettings() const { return m_settings.get(); }
    // The seed start-up gave the random generator.
    std::uint32_t GetSeed() const { return m_seed; }

    // The file dialog of the Open command; tests put their own chooser here. Returns an empty text to cancel.
    std::function<QString(const QString& filter)> m_chooseFile;
    // How the About command shows the box; tests replace it so nothing blocks.
    std::function<void()> m_showAbout;
    // The save dialog of the export commands: a caption, a suggested file name and the filter; returns the
    // chosen path with a picture suffix, or an empty text to cancel.
    std::function<QString(const QString& caption, const QString& name, const QString& filter)>
        m_chooseSaveFile;
    // The folder of File / Open Scenario Folder, and the new folder's name of File / New Scenario; an empty
    // text cancels. Tests answer for the user.
    std::function<QString()> m_chooseScenarioFolder;
    // The save dialog of Export Recording; an empty text cancels. Tests answer for the user.
    std::function<QString()> m_chooseRecordingFile;
    std::function<QString()> m_chooseNewScenarioFolder;
    // Asks whether to reload after the state-machine files changed on disk (`files`: their names).
    std::function<bool(const QStringList& files)> m_confirmReload;
    // Asks for the script time limit, starting from `seconds`; empty to cancel. Tests answer for the user.
    std::function<std::optional<double>(double seconds)> m_chooseScriptTimeLimit;
    CStateMachineFileWatcher* GetStateMachineWatcher() const { return m_watcher.get(); }
    // The run's recording, journal and breakpoints, and the window's timeline over them; null before
    // start-up.
    CRunRecorder* GetRunRecorder() const { return m_runRecorder.get(); }
    CRunWindow* GetRunWindow() const { return m_runWindow.get(); }
    // What shows the document's warnings; the default shows QMessageBox warnings.
    void SetReporter(CUserReporter* reporter);

private:
    void InitialUpdateViews();
    void RefreshSimulationStatus();
    void AttachEditor();
    void WatchStateMachineFiles();
    void OnStateMachineFilesChanged(const QStringList& changed);
    void ExportPicture(const QString& caption, const QString& name, bool diagram);
    // Export Recording is there once a tick is recorded.
    void UpdateExportRecordingCommand();

    Options m_options;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<CRecentFileList> m_recentFiles;
    std::unique_ptr<CUserReporter> m_defaultReporter;
    CMessagesPane* m_messagesPane = nullptr;        // owned by the frame
    CScriptDebuggerPane* m_debuggerPane = nullptr;  // owned by the frame
    CEditorDock* m_editor = nullptr;                // owned by the frame
    CDiagramEdits* m_diagramEdits = nullptr;        // owned by the frame
    CUserReporter* m_reporter = nullptr;
    std::unique_ptr<CTrellwickDoc> m_document;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::unique_ptr<CStateMachineFileWatcher> m_watcher;
    std::unique_ptr<CRunRecorder> m_runRecorder;
    std::unique_ptr<CRunWindow> m_runWindow;
    bool m_offeringReload = false;
    bool m_engineStarted = false;
    std::uint32_t m_seed = 0;
};
