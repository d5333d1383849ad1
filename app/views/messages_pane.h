#pragma once

#include <QDockWidget>
#include <string>

class QMainWindow;
class QPlainTextEdit;

// The Messages pane: what loaded but cannot work ("FILE:LINE: warning: ..."), one line each, oldest first,
// kept for the whole session. It never takes the focus or holds the run, unlike a message box; it shows
// itself when a message arrives.
class CMessagesPane : public QDockWidget {
public:
    explicit CMessagesPane(QWidget* parent = nullptr);

    void Append(const std::string& text);
    int GetCount() const { return m_count; }
    QString GetText() const;

    // Docks a new pane at the bottom of `frame`, hidden until its first message, with its show/hide entry
    // in the frame's View menu.
    static CMessagesPane* AttachTo(QMainWindow& frame);

private:
    QPlainTextEdit* m_text = nullptr;
    int m_count = 0;
};
