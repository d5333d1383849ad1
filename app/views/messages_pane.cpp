#include "app/views/messages_pane.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>

#include "app/document/view_menu.h"

namespace {

// Far more than a session's messages; past it the oldest lines go, so the pane's memory stays bounded.
constexpr std::size_t kMaxLines = 5000;
// Room for a message line of this many characters when the pane first opens (as far as the window allows).
constexpr int kReadableColumns = 100;

}  // namespace

CMessagesPane::CMessagesPane(QWidget* parent) : QDockWidget(QStringLiteral("Messages"), parent) {
    setObjectName(QStringLiteral("messagesDock"));
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("messagesText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    m_text->setOpenLinks(false);
    m_text->setFocusPolicy(Qt::ClickFocus);
    m_text->setAccessibleName(QStringLiteral("Messages"));
    QObject::connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OnLink(url); });
    setWidget(m_text);
    m_openSource = [](const QString& file, int /*line*/) {
        // The desktop's editor cannot be told a line; it opens the file.
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    };
}

CMessagesPane::Line CMessagesPane::Parse(const QString& text) {
    // "FILE:LINE: severity: message" or "FILE: severity: message", as a compiler writes them.
    static const QRegularExpression located(QStringLiteral("^(.+?)(?::(\\d+))?: (error|warning)(?:: |$)"));
    Line line;
    line.text = text;
    const QRegularExpressionMatch match = located.match(text);
    if (match.hasMatch()) {
        line.file = match.captured(1);
        line.line = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
        line.warning = match.captured(3) == QStringLiteral("warning");
    }
    return line;
}

void CMessagesPane::Append(const std::string& text) {
    QString all = QString::fromStdString(text);
    while (all.endsWith(QLatin1Char('\n'))) {
        all.chop(1);
    }
    for (const QString& part : all.split(QLatin1Char('\n'))) {
        m_lines.push_back(Parse(part));
    }
    if (m_lines.size() > kMaxLines) {
        m_lines.erase(m_lines.begin(),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(m_lines.size() - kMaxLines));
    }
    Render();
    Reveal();
}

void CMessagesPane::ClearWarningsOf(const std::string& file) {
    const QString name = QString::fromStdString(file);
    const auto before = m_lines.size();
    std::erase_if(m_lines, [&name](const Line& line) { return line.warning && line.file == name; });
    if (m_lines.size() != before) {
        Render();
    }
}

int CMessagesPane::GetWarningCount() const {
    return static_cast<int>(
        std::count_if(m_lines.begin(), m_lines.end(), [](const Line& line) { return line.warning; }));
}

QString CMessagesPane::GetText() const {
    QStringList texts;
    for (const Line& line : m_lines) {
        texts << line.text;
    }
    return texts.join(QLatin1Char('\n'));
}

QString CMessagesPane::GetHtml() const {
    QString html;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        QString body = line.text.toHtmlEscaped();
        if (!line.file.isEmpty()) {
            const QString place =
                line.line > 0 ? QStringLiteral("%1:%2").arg(line.file).arg(line.line) : line.file;
            body = QStringLiteral("<a href=\"line:%1\">%2</a>").arg(i).arg(place.toHtmlEscaped()) +
                   line.text.mid(place.size()).toHtmlEscaped();
        }
        html += QStringLiteral("<div style=\"white-space: pre\">%1</div>").arg(body);
    }
    return html;
}

void CMessagesPane::Render() {
    m_text->setHtml(GetHtml());
    m_text->moveCursor(QTextCursor::End);
    if (m_warningLabel != nullptr) {
        const int warnings = GetWarningCount();
        m_warningLabel->setText(warnings == 1 ? QStringLiteral("1 warning")
                                              : QStringLiteral("%1 warnings").arg(warnings));
        m_warningLabel->setVisible(warnings > 0);
    }
}

void CMessagesPane::OpenLine(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_lines.size() || m_lines[index].file.isEmpty() ||
        !m_openSource) {
        return;
    }
    m_openSource(m_lines[index].file, m_lines[index].line);
}

void CMessagesPane::OnLink(const QUrl& url) {
    if (url.scheme() == QStringLiteral("line")) {
        bool ok = false;
        const int index = url.path().toInt(&ok);
        if (ok) {
            OpenLine(index);
        }
    }
}

void CMessagesPane::Reveal() {
    if (isHidden()) {
        show();
    }
    FitFirstOpening();
}

void CMessagesPane::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    // The docks around it are laid out by now only once the window is up; fitted after this event.
    QMetaObject::invokeMethod(
        this, [this] { FitFirstOpening(); }, Qt::QueuedConnection);
}

void CMessagesPane::RefitAfterFirstLayout() {
    m_sized = false;
    FitFirstOpening();
}

void CMessagesPane::FitFirstOpening() {
    if (m_frame == nullptr || m_sized || !m_frame->isVisible() || !isVisible() || isFloating() ||
        m_frame->dockWidgetArea(this) == Qt::NoDockWidgetArea) {
        return;
    }
    m_sized = true;
    // A message is one long line. A pane beside the other bottom docks takes a row of its own
    // below them, as wide as the window; then it gets the room of a long line and a few lines of height,
    // as far as the window has them.
    if (m_frame->dockWidgetArea(this) == Qt::BottomDockWidgetArea && width() < m_frame->width() * 9 / 10) {
        m_frame->removeDockWidget(this);
        m_frame->addDockWidget(Qt::BottomDockWidgetArea, this, Qt::Vertical);
        show();
    }
    const QFontMetrics metrics(m_text->font());
    const int width =
        std::min(metrics.horizontalAdvance(QLatin1Char('M')) * kReadableColumns, m_frame->width() * 3 / 4);
    const int height = std::min(metrics.lineSpacing() * 8, m_frame->height() / 4);
    if (width > this->width()) {
        m_frame->resizeDocks({this}, {width}, Qt::Horizontal);
    }
    if (height > this->height()) {
        m_frame->resizeDocks({this}, {height}, Qt::Vertical);
    }
}

CMessagesPane* CMessagesPane::AttachTo(QMainWindow& frame) {
    auto* pane = new CMessagesPane(&frame);
    pane->m_frame = &frame;
    frame.addDockWidget(Qt::BottomDockWidgetArea, pane);
    pane->hide();
    pane->m_warningLabel = new QLabel(frame.statusBar());
    pane->m_warningLabel->setObjectName(QStringLiteral("warningCountPane"));
    pane->m_warningLabel->hide();
    frame.statusBar()->addPermanentWidget(pane->m_warningLabel);
    pane->toggleViewAction()->setText(QStringLiteral("&Messages"));
    InsertIntoViewMenu(frame, pane->toggleViewAction());
    return pane;
}
