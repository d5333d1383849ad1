#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "script/script_debugger.h"

class QAction;
class QEventLoop;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QSettings;
class QTreeWidget;
class CRunRecorder;
class CRunWindow;
class CSimulationControl;
class CTrellwickDoc;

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

    // The run the pane works in, for Break at Tick and for showing a stop on the timeline; none before the
    // window's run exists.
    void SetRun(CTrellwickDoc* document, CSimulationControl* simulation, CRunWindow* run,
                CRunRecorder* recorder = nullptr);

    // Runs a console input (an expression or statements): at a stop in the chosen frame, otherwise between
    // ticks in the console's own namespace. One that changed the world, or was a statement (which may have
    // changed what the scripts keep), is journaled with its place so that a replay and Continue From Here
    // do it again; the Messages pane says so. Refused (nothing run) when the journal is full.
    cScriptInputResult RunInput(const std::string& source);
    std::vector<std::string> CompleteInput(const std::string& text);
    // The names an input sees now.
    cConsoleScene Scene() const;
    // The stopped call, or null; its chosen frame.
    const cScriptStop* GetStop() const { return m_stop; }
    int GetFrame() const { return m_frame; }

    // Rebuilds the run to just before tick `tick` (as Continue From Here does) and runs that tick, stopping at
    // the first script call the machine of squad entity `lane` (0 the leader) makes in it, or at a breakpoint
    // hit before that. Returns when the tick has run (after the person goes on from the stop); false when
    // it could not be done (the message says why) or the entity made no script call in that tick.
    bool BreakAtTick(std::uint64_t tick, int lane);
    // Debug ▸ Break at Tick asks here for the tick and the entity, starting from the shown past tick and the
    // watched entity; false cancels. Tests answer for the person.
    std::function<bool(std::uint64_t& tick, int& lane)> m_chooseBreakAtTick;
    QAction* GetBreakAtTickAction() const { return m_breakAtTick; }
    // Tells who shows breakpoints (the editor's margin) that the list changed.
    std::function<void()> m_onBreakpointsChanged;

    QMenu* GetMenu() const { return m_menu; }
    QAction* GetAction(cDebugCommand command) const;
    QAction* GetStopAtNextCallAction() const { return m_nextCall; }
    // A call waits for a command; false again as soon as one is given (its loop may still be ending).
    bool IsStopped() const { return m_stop != nullptr && !m_chosen; }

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

    // At a stop the dock gets a share of the window its columns can be read in: a Messages dock below it
    // gives up all but a few lines, and the dock takes a good part of the window's width and height (no
    // more than it needs: what a person made larger stays).
    void GiveRoomAtStop();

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
    void OnBreakAtTick();
    bool AskBreakAtTick(std::uint64_t& tick, int& lane);
    void Say(const std::string& text) const;
    // Puts an input that changed the world, or may have, into the run's journal at its place.
    void Journal(const std::string& source, const cConsoleScene& scene);
    static std::uint64_t WorldDigest(const cConsoleScene& scene);

    QMainWindow& m_window;
    QSettings* m_settings;
    std::function<void(const std::string&)> m_messages;
    QMenu* m_menu = nullptr;
    QAction* m_continue = nullptr;
    QAction* m_stepOver = nullptr;
    QAction* m_stepInto = nullptr;
    QAction* m_stepOut = nullptr;
    QAction* m_nextCall = nullptr;
    QAction* m_breakAtTick = nullptr;
    CTrellwickDoc* m_document = nullptr;
    CSimulationControl* m_simulation = nullptr;
    CRunWindow* m_run = nullptr;
    CRunRecorder* m_recorder = nullptr;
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
