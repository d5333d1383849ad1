#pragma once

#include <QDockWidget>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QMainWindow;
class QTextBrowser;
class QUrl;

// The Messages pane: every error and warning of the session ("FILE:LINE: warning: ..."), one line each,
// oldest first. A line's FILE:LINE is a link that opens the file at that line. It never takes the focus or
// holds the run, unlike a message box; it shows itself, wide enough to read a line, when a message arrives.
// A file's warnings go when the file is loaded again (ClearWarningsOf), so the pane and the status bar's
// count say what holds now.
class CMessagesPane : public QDockWidget {
public:
    explicit CMessagesPane(QWidget* parent = nullptr);

    // One message, a line each for a text of several lines.
    void Append(const std::string& text);
    // Drops the warnings about `file` ("FILE:LINE: warning: ...", "FILE: warning: ..."); errors stay.
    void ClearWarningsOf(const std::string& file);
    int GetCount() const { return static_cast<int>(m_lines.size()); }
    int GetWarningCount() const;
    QString GetText() const;
    // The lines as the pane shows them, links as HTML anchors.
    QString GetHtml() const;
    // What a click on the link of line `index` opens (nothing when the line has none).
    void OpenLine(int index) const;

    // Opens a file at a line. The one way the pane opens sources: the desktop's editor for now, a
    // workbench of our own can put its editor here.
    std::function<void(const QString& file, int line)> m_openSource;
    // The status bar's warning count ("2 warnings"; hidden while there are none), when attached.
    QLabel* GetWarningLabel() const { return m_warningLabel; }

    // Docks a new pane at the bottom of `frame`, hidden until its first message, with its show/hide entry
    // in the frame's View menu and its warning count in the frame's status bar.
    static CMessagesPane* AttachTo(QMainWindow& frame);
    // Gives the pane its row of a long line again, once the window has put its docks back as on a first start
    // (which puts the pane beside the other bottom docks).
    void RefitAfterFirstLayout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitFirstOpening();
    struct Line {
        QString text;
        QString file;  // empty: the line names no file
        int line = 0;  // 0: the file without a line
        bool warning = false;
    };
    static Line Parse(const QString& text);
    void Render();
    void Reveal();
    void OnLink(const QUrl& url);

    QTextBrowser* m_text = nullptr;
    QLabel* m_warningLabel = nullptr;
    QMainWindow* m_frame = nullptr;
    std::vector<Line> m_lines;
    bool m_sized = false;
};
