#pragma once

#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "app/document/text_check.h"
#include "fsm/stm_edit.h"

class QLabel;
class QPoint;
class QPushButton;
class QsciScintilla;

// The largest file the editor takes in: far beyond any scenario file a person writes, small enough that
// colouring and checking it on every edit stays quick.
inline constexpr std::size_t kMaxEditedFileBytes = std::size_t{8} << 20;

// One file of the editor: its text in a code editor, a bar over it for what the user should know of the file
// (a byte count that does not fit, why it is read-only), and the marks of the last check. Byte counts are
// the program's business: every wrong one is fixed as the file is saved.
class CEditorTab : public QWidget {
public:
    enum class Kind { kMachine, kNetwork, kText };
    explicit CEditorTab(QWidget* parent = nullptr);
    ~CEditorTab() override;

    // Reads `path`. False (with `refusal`) for a file the editor will not hold: a binary or a huge one;
    // a file that cannot be read, or is no UTF-8 text, opens read-only with the reason on the bar.
    bool Load(const std::string& path, std::string& refusal);
    // Writes the text (byte counts fixed first, in the editor too, as one undo step) through a new file
    // that takes the file's name, the previous version kept as FILE~. False (with `error`) when it could
    // not be written; the text and its unsaved state stay as they were.
    bool Save(std::string& error);
    // Reads the file again, dropping the text's edits (on the undo stack, so they can be had back).
    bool Revert(std::string& error);

    const std::string& GetPath() const { return m_path; }
    Kind GetKind() const { return m_kind; }
    bool IsModified() const;
    bool IsReadOnly() const { return m_readOnly; }
    const QString& GetBarText() const;
    // Whether the file on disk holds the bytes this tab last read or wrote.
    bool DiskMatches() const;
    // The leader's machine is checked for the leader's role, every other machine for a member's.
    void SetLeaderRole(bool leader) { m_leaderRole = leader; }

    QsciScintilla* GetEditor() const { return m_editor; }
    std::string GetText() const;
    void GoToLine(int line);
    // The byte counts of the text that do not fit their code, fixed in place as one undo step.
    std::size_t FixByteCounts();
    std::size_t CountWrongByteCounts() const;
    // Puts `changes` (byte ranges of the text as it stands, in text order) into the text as one undo step
    // and shows the first of them; false (nothing changed) for a read-only tab or changes that do not fit
    // the text.
    bool ApplyChanges(const std::vector<StmTextChange>& changes);

    // Checks the text now and marks what it found; also run by itself a moment after the last edit.
    void CheckNow();
    const std::vector<TextFinding>& GetFindings() const { return m_findings; }
    std::function<void()> m_onChecked;
    std::function<void()> m_onModifiedChanged;

    // Completion at the cursor: Vantrel's names inside a Python block, state names elsewhere.
    QStringList CompletionsAtCursor() const;
    void Complete();
    // To the block of the state named under the cursor; false when it names none.
    bool GoToDefinition();

    static constexpr int kCheckDelayMs = 80;

    // Script breakpoints in the margin left of the text. The tab only draws them and says where a person
    // clicked; whoever keeps the breakpoints answers. A marker moves with the lines as the text is edited.
    struct MarginBreakpoint {
        int id = 0;
        int line = 0;  // 1 for the first
        bool enabled = true;
    };
    static constexpr int kBreakpointMargin = 2;
    // Markers for exactly these breakpoints; one already shown keeps the line its edits moved it to.
    void ShowBreakpoints(const std::vector<MarginBreakpoint>& breakpoints);
    // The breakpoints shown, each at the line where its marker stands now.
    std::vector<MarginBreakpoint> GetMarginBreakpoints() const;
    // Whether line `line` (1 for the first) lies in a Python block of a state-machine file.
    bool IsInPythonBlock(int line) const;
    // A click in the breakpoint margin at `line`; a right-click, with where the menu goes.
    std::function<void(int line)> m_onBreakpointClick;
    std::function<void(int line, const QPoint& global)> m_onBreakpointMenu;

private:
    void SetText(const std::string& bytes);
    void ReplaceAll(const std::string& bytes);
    void ShowFindings();
    void UpdateBar();
    void OnDwell(int position, int x, int y);

    QsciScintilla* m_editor;
    QLabel* m_bar;
    QPushButton* m_fixButton;
    QTimer m_checkTimer;
    std::string m_path;
    std::string m_diskBytes;  // what the file held when it was last read or written here
    bool m_diskKnown = false;
    Kind m_kind = Kind::kText;
    bool m_readOnly = false;
    bool m_leaderRole = false;
    QString m_readOnlyReason;
    QString m_barText;
    std::vector<TextFinding> m_findings;
    std::vector<std::pair<int, int>> m_breakpointHandles;  // breakpoint id, marker handle
    std::vector<int> m_disabledBreakpoints;                // ids shown hollow
};

// Vantrel's names as the module has them (its classes and their methods), for completion; empty while the
// interpreter does not run.
QStringList VantrelNames();
