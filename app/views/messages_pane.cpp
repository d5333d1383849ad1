/*
 * Collects messages in a read-only text dock that comes into view when one is appended. AttachTo
 * creates it hidden and puts its toggle into the frame's menu.
 */
#include "app/views/messages_pane.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

namespace {

// Far more than a session's warnings; past it the oldest lines go, so the pane's memory stays bounded.
constexpr int kMaxLines = 5000;

}  // namespace

CMessagesPane::CMessagesPane(QWidget* parent) : QDockWidget(QStringLiteral("Messages"), parent) {
    // QMainWindow tells docks apart by this name when it saves and restores a layout.
    setObjectName(QStringLiteral("messagesDock"));
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setMaximumBlockCount(kMaxLines);
    m_text->setFocusPolicy(Qt::ClickFocus);
    setWidget(m_text);
}

void CMessagesPane::Append(const std::string& text) {
    // Counts calls, not lines: it does not fall when old lines are dropped.
    ++m_count;
    QString line = QString::fromStdString(text);
    // appendPlainText starts a new paragraph itself, so a trailing newline would show as a blank
    // line.
    while (line.endsWith(QLatin1Char('\n'))) {
        line.chop(1);
    }
    m_text->appendPlainText(line);
    if (isHidden()) {
        show();
    }
}

QString CMessagesPane::GetText() const {
    return m_text->toPlainText();
}

CMessagesPane* CMessagesPane::AttachTo(QMainWindow& frame) {
    // The frame is the parent and deletes the pane.
    auto* pane = new CMessagesPane(&frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, pane);
    pane->hide();
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text() == QStringLiteral("&View")) {
            // Beside the other panes' toggles: after the last of them, before the first separator.
            QMenu* menu = action->menu();
            // Stays null when the menu has no separator; insertAction then appends at the end.
            QAction* before = nullptr;
            for (QAction* entry : menu->actions()) {
                if (entry->isSeparator()) {
                    before = entry;
                    break;
                }
            }
            pane->toggleViewAction()->setText(QStringLiteral("&Messages"));
            menu->insertAction(before, pane->toggleViewAction());
            break;
        }
    }
    return pane;
}
