#pragma once

#include <QDockWidget>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class CScriptDebuggerPane;

// View ▸ Python Console: an interactive prompt in the running program, with `world`, `watched` and `Vantrel`
// bound. A block goes on with "... " until it is whole, as in the interactive interpreter; Up and Down walk
// the history, Tab completes. Every input runs under the script time limit; while a script call is stopped
// it runs in the frame chosen in the debugger, otherwise in the console's own namespace. What the debugger
// pane does with an input that changes the world (journals it) holds here too.
class CPythonConsole : public QDockWidget {
    Q_OBJECT

public:
    CPythonConsole(QMainWindow& window, CScriptDebuggerPane& debugger);

    // Takes one line as if typed and Enter pressed; the prompt then says whether the block goes on.
    void Enter(const QString& line);
    // Completes the input line as Tab does; the candidates when more than one fits.
    QStringList Complete();
    // Up (-1) or Down (+1) through the history.
    void WalkHistory(int step);

    QPlainTextEdit* GetOutput() const { return m_output; }
    QLineEdit* GetInput() const { return m_input; }
    QString GetPrompt() const;
    const QStringList& GetHistory() const { return m_history; }

    static constexpr int kMostHistory = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Write(const QString& text);

    CScriptDebuggerPane& m_debugger;
    QPlainTextEdit* m_output = nullptr;
    QLabel* m_prompt = nullptr;
    QLineEdit* m_input = nullptr;
    QStringList m_block;  // the lines of a block that goes on
    QStringList m_history;
    int m_historyAt = 0;
    bool m_running = false;
};
