#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "fsm/stm_edit.h"

class QDialog;
class QMainWindow;
class QMenu;
class CEditorDock;
class CEditorTab;
class CSquadMemberStateMachineView;
class CTrellwickDoc;

// Changing the watched entity's machine from its diagram: add a state, add a transition or an action to a
// state, rename or delete one. Each is worked out as the smallest edit of the file's text and put into the
// file's editor tab as one undo step, where the live check looks at it; nothing is written until the file is
// saved.
class CDiagramEdits : public QObject {
public:
    CDiagramEdits(CTrellwickDoc& document, CEditorDock& editor, CSquadMemberStateMachineView& diagram,
                  QMainWindow& window);
    ~CDiagramEdits() override;

    // The entries of the diagram's context menu: Add State on the background (`state` empty), and the edits
    // of a state over one.
    void FillMenu(QMenu& menu, const std::string& state);

    void AddState();
    // `target` chosen already (picked in the diagram) or empty: chosen in the dialog's list.
    void AddTransition(const std::string& from, const std::string& target = {});
    // The target is the next state clicked in the diagram; Esc cancels.
    void PickTransitionTarget(const std::string& from);
    bool IsPicking() const { return !m_pickFrom.empty(); }
    void CancelPick();
    void AddAction(const std::string& state);
    void RenameState(const std::string& state);
    // Asks first, listing the transitions that go with the state.
    void DeleteState(const std::string& state);

    // The file of the machine the diagram shows: the leader's or the members'. Empty with nobody watched.
    std::string MachineFile() const;

    // Runs a dialog and says whether it was accepted; tests fill it in and press its buttons instead.
    std::function<bool(QDialog&)> m_runDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CEditorTab* OpenTab();
    // Runs a dialog whose OK works out `make` on the tab's text: an edit that cannot be made keeps the dialog
    // open with the reason; a made one is applied.
    bool RunEdit(QDialog& dialog, const std::function<StmEditResult(const std::string& text)>& make);
    void Report(const QString& text);

    CTrellwickDoc& m_document;
    CEditorDock& m_editor;
    CSquadMemberStateMachineView& m_diagram;
    QMainWindow& m_window;
    std::string m_pickFrom;
    std::string m_pickFile;  // the machine the pick began in; another one watched meanwhile ends it
};
