#include "app/shell/editor_breakpoints.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <algorithm>
#include <utility>

#include "app/debug/script_debugger_pane.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"

CEditorBreakpoints::CEditorBreakpoints(CEditorDock& editor, CScriptDebuggerPane& pane,
                                       std::function<void(const std::string&)> messages)
    : QObject(&editor), m_editor(editor), m_pane(pane), m_messages(std::move(messages)) {
    m_editor.m_onTabAdded = [this](CEditorTab& tab) {
        tab.m_onBreakpointClick = [this, &tab](int line) { Toggle(tab, line); };
        tab.m_onBreakpointMenu = [this, &tab](int line, const QPoint& at) { ShowMenu(tab, line, at); };
        Refresh();
    };
    // Before the saved file is reloaded: the reloaded blocks are where the markers are now.
    auto saved = std::move(m_editor.m_onSaved);
    m_editor.m_onSaved = [this, saved = std::move(saved)](const std::string& path) {
        FollowEdits(path);
        if (saved) {
            saved(path);
        }
        Refresh();
    };
    m_pane.m_onBreakpointsChanged = [this] { Refresh(); };
}

void CEditorBreakpoints::Say(const std::string& text) const {
    if (m_messages) {
        m_messages(text);
    }
}

void CEditorBreakpoints::Changed() {
    m_pane.SaveBreakpoints();
    Refresh();
}

void CEditorBreakpoints::Refresh() {
    const std::vector<cScriptBreakpointState> all = cScriptDebugger::Get().Breakpoints();
    for (CEditorTab* tab : m_editor.GetTabs()) {
        std::vector<CEditorTab::MarginBreakpoint> shown;
        for (const cScriptBreakpointState& state : all) {
            if (cScriptDebugger::SameFile(tab->GetPath(), state.breakpoint.file)) {
                shown.push_back({state.id, state.breakpoint.line, state.breakpoint.enabled});
            }
        }
        tab->ShowBreakpoints(shown);
    }
}

int CEditorBreakpoints::BreakpointAt(CEditorTab& tab, int line) const {
    for (const CEditorTab::MarginBreakpoint& shown : tab.GetMarginBreakpoints()) {
        if (shown.line == line) {
            return shown.id;
        }
    }
    return 0;
}

void CEditorBreakpoints::Toggle(CEditorTab& tab, int line) {
    // Markers a revert of the text took away come back first, so a click on one clears it.
    Refresh();
    cScriptDebugger& debugger = cScriptDebugger::Get();
    if (const int id = BreakpointAt(tab, line); id != 0) {
        debugger.RemoveBreakpoint(id);
        Changed();
        return;
    }
    if (!tab.IsInPythonBlock(line)) {
        Say(tab.GetPath() + ":" + std::to_string(line) + ": not a line of a Python block; no breakpoint set");
        return;
    }
    cScriptBreakpoint breakpoint;
    breakpoint.file = tab.GetPath();
    breakpoint.line = line;
    const int id = debugger.AddBreakpoint(breakpoint);
    // The debugger said where a line without code moved to; the marker goes there too.
    for (const cScriptBreakpointState& state : debugger.Breakpoints()) {
        if (state.id == id && state.resolvedLine > 0 && state.resolvedLine != line) {
            breakpoint.line = state.resolvedLine;
            debugger.ChangeBreakpoint(id, breakpoint);
        }
    }
    Changed();
}

void CEditorBreakpoints::ShowMenu(CEditorTab& tab, int line, const QPoint& at) {
    Refresh();
    const int id = BreakpointAt(tab, line);
    if (id == 0) {
        return;
    }
    cScriptDebugger& debugger = cScriptDebugger::Get();
    cScriptBreakpoint breakpoint;
    for (const cScriptBreakpointState& state : debugger.Breakpoints()) {
        if (state.id == id) {
            breakpoint = state.breakpoint;
        }
    }
    const QString edit = QStringLiteral("Edit...");
    const QString toggle = breakpoint.enabled ? QStringLiteral("Disable") : QStringLiteral("Enable");
    const QString remove = QStringLiteral("Remove");
    QString chosen;
    if (m_chooseMenuEntry) {
        chosen = m_chooseMenuEntry({edit, toggle, remove});
    } else {
        QMenu menu;
        menu.addAction(QStringLiteral("&Edit..."))->setData(edit);
        menu.addAction(breakpoint.enabled ? QStringLiteral("&Disable") : QStringLiteral("&Enable"))
            ->setData(toggle);
        menu.addAction(QStringLiteral("&Remove"))->setData(remove);
        if (QAction* picked = menu.exec(at)) {
            chosen = picked->data().toString();
        }
    }
    if (chosen == remove) {
        debugger.RemoveBreakpoint(id);
    } else if (chosen == toggle) {
        breakpoint.enabled = !breakpoint.enabled;
        debugger.ChangeBreakpoint(id, breakpoint);
    } else if (chosen == edit) {
        if (!Edit(breakpoint)) {
            return;
        }
        debugger.ChangeBreakpoint(id, breakpoint);
    } else {
        return;
    }
    Changed();
}

bool CEditorBreakpoints::Edit(cScriptBreakpoint& breakpoint) {
    if (m_editBreakpoint) {
        return m_editBreakpoint(breakpoint);
    }
    QDialog dialog(&m_editor);
    dialog.setWindowTitle(QStringLiteral("Breakpoint"));
    auto* form = new QFormLayout(&dialog);
    auto* condition = new QLineEdit(QString::fromStdString(breakpoint.condition), &dialog);
    condition->setPlaceholderText(QStringLiteral("a Python expression; empty: always"));
    auto* hits = new QSpinBox(&dialog);
    hits->setRange(0, 1000000);
    hits->setValue(breakpoint.hitCount);
    auto* log = new QLineEdit(QString::fromStdString(breakpoint.logMessage), &dialog);
    log->setPlaceholderText(QStringLiteral("a message with {expressions}; empty: stop"));
    form->addRow(QStringLiteral("&Condition"), condition);
    form->addRow(QStringLiteral("&Hit count"), hits);
    form->addRow(QStringLiteral("&Log message"), log);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    breakpoint.condition = condition->text().toStdString();
    breakpoint.hitCount = hits->value();
    breakpoint.logMessage = log->text().toStdString();
    return true;
}

void CEditorBreakpoints::FollowEdits(const std::string& path) {
    CEditorTab* tab = m_editor.FindTab(path);
    if (tab == nullptr) {
        return;
    }
    cScriptDebugger& debugger = cScriptDebugger::Get();
    const std::vector<cScriptBreakpointState> all = debugger.Breakpoints();
    bool moved = false;
    for (const CEditorTab::MarginBreakpoint& shown : tab->GetMarginBreakpoints()) {
        for (const cScriptBreakpointState& state : all) {
            if (state.id == shown.id && state.breakpoint.line != shown.line) {
                cScriptBreakpoint breakpoint = state.breakpoint;
                breakpoint.line = shown.line;
                debugger.ChangeBreakpoint(state.id, breakpoint);
                moved = true;
            }
        }
    }
    if (moved) {
        m_pane.SaveBreakpoints();
    }
}
