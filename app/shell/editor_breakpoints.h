#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <string>

#include "script/script_debugger.h"

class CEditorDock;
class CEditorTab;
class CScriptDebuggerPane;

// The editor's breakpoint margins and the script debugger's list are one list: a click in a tab's margin
// sets or clears a breakpoint on that line of the file, the margin's menu changes it, and every change of
// the list (from the Breakpoints dialog too) is drawn in the margins. A marker moves as lines are edited
// above it; when the file is saved the breakpoint takes the line its marker stands at, so it stays on its
// code in the reloaded machine.
class CEditorBreakpoints : public QObject {
    Q_OBJECT

public:
    // `messages` tells the person what happened to a breakpoint (moved to a code line, refused).
    CEditorBreakpoints(CEditorDock& editor, CScriptDebuggerPane& pane,
                       std::function<void(const std::string&)> messages);

    // Draws every tab's breakpoints as the debugger holds them.
    void Refresh();
    // A click in `tab`'s margin at `line` (1 for the first).
    void Toggle(CEditorTab& tab, int line);
    // The margin's menu over a breakpoint marker: Edit (condition, hit count, log message), Disable or
    // Enable, Remove.
    void ShowMenu(CEditorTab& tab, int line, const QPoint& at);
    // The breakpoints of `path` take the lines their markers stand at now.
    void FollowEdits(const std::string& path);

    // The breakpoint of `tab`'s line, or 0.
    int BreakpointAt(CEditorTab& tab, int line) const;
    // Changes breakpoint `id` as a person would in the margin's Edit dialog; tests answer it here (false
    // cancels). Without it a dialog asks.
    std::function<bool(cScriptBreakpoint& breakpoint)> m_editBreakpoint;
    // Chooses an entry of the margin's menu in place of a person: "Edit...", "Disable", "Enable", "Remove".
    std::function<QString(const QStringList& entries)> m_chooseMenuEntry;

    void Changed();

private:
    bool Edit(cScriptBreakpoint& breakpoint);
    void Say(const std::string& text) const;

    CEditorDock& m_editor;
    CScriptDebuggerPane& m_pane;
    std::function<void(const std::string&)> m_messages;
};
