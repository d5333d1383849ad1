#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

#include "script/script_debugger.h"

class QAction;
class QEventLoop;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QSettings;
class QTreeWidget;

// The script debugger in the window: the Debug menu, the breakpoints kept with the settings per file, and
// while a script call is stopped, a dock with its call stack, the locals of the chosen frame, watch
// expressions and an evaluation line. A stop waits in a nested event loop inside the call, so the tick
// stays open in the middle of its script; the ticks that would come meanwhile are not run (the document
// asks the debugger). Closing the window or quitting while stopped lets the call finish without further
// stops, so the run's outputs end with whole ticks.
class CScriptDebuggerPane : public QDockWidget {
    Q_OBJECT

public:
    // Adds the pane, hidden, and the Debug menu to `window`, with the breakpoints kept in `settings` (none
    // kept without); `messages` receives the debugger's messages.
    static CScriptDebuggerPane* AttachTo(QMainWindow& window, QSettings* settings,
                                         std::function<void(const std::string&)> messages);

    CScriptDebuggerPane(QMainWindow& window, QSettings* settings, std::function<void(const std::string&)> messages);
    ~CScriptDebuggerPane() override;

    QMenu* GetMenu() const { return m_menu; }
    QAction* GetAction(cDebugCommand command) const;
    QAction* GetStopAtNextCallAction() const { return m_nextCall; }
    bool IsStopped() const { return m_stop != nullptr; }

    // Breakpoints as FILE:LINE, changed with the settings kept per file.
    int AddBreakpoint(const cScriptBreakpoint& breakpoint);
    void RemoveBreakpoint(int id);
    // Written to and read from the settings group "scriptDebugger/breakpoints", one entry per file.
    void SaveBreakpoints() const;
    void LoadBreakpoints();

    // What the dock shows, for tests and screenshots.
    QTreeWidget* GetStack() const { return m_stack; }
    QTreeWidget* GetLocals() const { return m_locals; }
    QTreeWidget* GetWatches() const { return m_watches; }
    void AddWatch(const QString& expression);
    // Evaluates `expression` in the chosen frame and writes it to the output; the result's text.
    QString Evaluate(const QString& expression);

    // Parses "FILE:LINE"; false when it is not that shape.
    static bool ParsePlace(const QString& text, std::string& file, int& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    cDebugCommand OnStop(cScriptStop& stop);
    void Resume(cDebugCommand command);
    void ShowFrame(int frame);
    void RefreshWatches();
    void UpdateActions();
    void EditBreakpoints();

    QMainWindow& m_window;
    QSettings* m_settings;
    std::function<void(const std::string&)> m_messages;
    QMenu* m_menu = nullptr;
    QAction* m_continue = nullptr;
    QAction* m_stepOver = nullptr;
    QAction* m_stepInto = nullptr;
    QAction* m_stepOut = nullptr;
    QAction* m_nextCall = nullptr;
    QTreeWidget* m_stack = nullptr;
    QTreeWidget* m_locals = nullptr;
    QTreeWidget* m_watches = nullptr;
    QLineEdit* m_evaluation = nullptr;
    QPlainTextEdit* m_output = nullptr;
    cScriptStop* m_stop = nullptr;
    QEventLoop* m_loop = nullptr;
    cDebugCommand m_command = cDebugCommand::kContinue;
    bool m_chosen = false;
    int m_frame = 0;
};
