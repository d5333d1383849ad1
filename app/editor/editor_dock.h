#pragma once

#include <QDockWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/document/trellwick_doc.h"

class QFileSystemWatcher;
class QMainWindow;
class QTabWidget;
class QTreeWidget;
class CEditorTab;

// The editor: a dock with a tab per file of the scenario (and any other file opened at a line), a Problems
// list under them with what the last check of each file found, Ctrl+S to save the file in front, Ctrl+Space
// to complete, F12 to go from a state's name to its block.
class CEditorDock : public QDockWidget {
public:
    explicit CEditorDock(QWidget* parent = nullptr);
    ~CEditorDock() override;

    // Made hidden at the frame's right, with its toggle in the View menu as "&Editor".
    static CEditorDock* AttachTo(QMainWindow& frame);

    // A tab for each file of the scenario; tabs of other files with unsaved edits stay.
    void OpenScenario(const CTrellwickDoc::ScenarioFiles& files);
    // Shows the dock with `path` in front at `line` (1 for the first). Null when the file is refused, with
    // the reason told through m_reportProblem.
    CEditorTab* OpenFileAt(const std::string& path, int line);
    // Saves the tab in front, or `tab`; false when it could not be written (m_reportProblem is told why).
    bool Save(CEditorTab* tab = nullptr);

    CEditorTab* GetCurrentTab() const;
    CEditorTab* FindTab(const std::string& path) const;
    std::vector<CEditorTab*> GetTabs() const;
    QTreeWidget* GetProblems() const { return m_problems; }
    // Whether the editor wrote `path` as it is on disk now, so that a watcher of the file need not offer a
    // reload of what the editor's save has reloaded already.
    bool WroteAsOnDisk(const std::string& path) const;

    // A tab was opened on a file (its breakpoints are drawn in its margin then).
    std::function<void(CEditorTab& tab)> m_onTabAdded;
    // A file was saved: the application reloads what the simulation uses of it.
    std::function<void(const std::string& path)> m_onSaved;
    // Tells the user what failed (a save, a file refused); the default shows a warning box.
    std::function<void(const QString& text)> m_reportProblem;
    // A file with unsaved edits changed on disk: true loads the disk's version (the edits stay on the undo
    // stack), false keeps the edits. The default asks in a box.
    std::function<bool(const QString& path)> m_askTakeDiskVersion;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CEditorTab* AddTab(const std::string& path, std::string& refusal);
    void UpdateTitles();
    void UpdateProblems();
    void FitProblems();
    void OnFileChanged(const QString& path);
    void Report(const QString& text);

    QTabWidget* m_tabs;
    QTreeWidget* m_problems;
    QFileSystemWatcher* m_watcher;
    CTrellwickDoc::ScenarioFiles m_scenario;
};
