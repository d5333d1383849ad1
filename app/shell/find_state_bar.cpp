#include "app/shell/find_state_bar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidgetItem>
#include <algorithm>
#include <vector>

#include "app/views/squad_view.h"

CFindStateBar::CFindStateBar(QWidget* pane, Finder finder)
    : QLineEdit(pane), m_pane(pane), m_finder(std::move(finder)), m_countLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("findStateBar"));
    setAccessibleName(QStringLiteral("Find state"));
    setPlaceholderText(QStringLiteral("Find state"));
    setClearButtonEnabled(true);
    m_countLabel->setObjectName(QStringLiteral("findStateCount"));
    m_countLabel->setForegroundRole(QPalette::PlaceholderText);
    m_countLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_pane->installEventFilter(this);
    connect(this, &QLineEdit::textEdited, this, [this] { Search(); });
}

void CFindStateBar::Open() {
    Place();
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

QString CFindStateBar::GetCountText() const {
    if (text().isEmpty()) {
        return {};
    }
    if (m_count == 0) {
        return QStringLiteral("No state");
    }
    const QString place = QStringLiteral("%1 of %2").arg(m_index + 1).arg(m_count);
    return m_note.isEmpty() ? place : place + QStringLiteral(", ") + m_note;
}

void CFindStateBar::Search() {
    m_count = text().isEmpty() ? 0 : std::max(0, m_finder.count(text()));
    m_index = m_count > 0 ? 0 : -1;
    ShowMatch();
}

void CFindStateBar::Step(int direction) {
    if (text().isEmpty()) {
        return;
    }
    // Counted again: the pane may show another machine, or the tree other items, since the last search.
    m_count = std::max(0, m_finder.count(text()));
    if (m_count == 0) {
        m_index = -1;
    } else if (m_index < 0 || m_index >= m_count) {
        m_index = direction < 0 ? m_count - 1 : 0;
    } else {
        m_index = (m_index + (direction < 0 ? m_count - 1 : 1)) % m_count;
    }
    ShowMatch();
}

void CFindStateBar::ShowMatch() {
    m_note.clear();
    if (m_index >= 0) {
        m_note = m_finder.show(text(), m_index);
    }
    m_found = text().isEmpty() || m_count > 0;
    // Not found shows in the field itself, in the palette's own terms, so a dark palette keeps it readable.
    QPalette shown = m_pane->palette();
    if (!m_found) {
        shown.setColor(QPalette::Base, shown.color(QPalette::Base).lightness() < 128 ? QColor(96, 32, 32)
                                                                                     : QColor(255, 220, 220));
    }
    setPalette(shown);
    m_countLabel->setText(GetCountText());
    PlaceCount();
}

void CFindStateBar::keyPressEvent(QKeyEvent* event) {
    const bool back = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
        case Qt::Key_Escape:
            hide();
            m_pane->setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            Step(back ? -1 : 1);
            event->accept();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

bool CFindStateBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pane && event->type() == QEvent::Resize && isVisible()) {
        Place();
    }
    // F3 goes on finding from the pane itself while the field is open, as in a text editor.
    if (watched == m_pane && event->type() == QEvent::KeyPress && isVisible()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F3) {
            Step((key->modifiers() & Qt::ShiftModifier) != 0 ? -1 : 1);
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

void CFindStateBar::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceCount();
}

void CFindStateBar::Place() {
    const int width = std::min(320, std::max(80, m_pane->width() - 8));
    const int height = sizeHint().height();
    setGeometry(m_pane->width() - width - 4, 4, width, height);
}

void CFindStateBar::PlaceCount() {
    // Inside the field at its right end, before the clear button; the text keeps clear of it.
    const QString shown = m_countLabel->text();
    const int labelWidth = shown.isEmpty() ? 0 : m_countLabel->sizeHint().width();
    const int clearButton = height();
    const int room = std::max(0, std::min(labelWidth, width() / 2));
    m_countLabel->setGeometry(width() - clearButton - room, 0, room, height());
    setTextMargins(0, 0, room, 0);
}

CFindStateBar::Finder TreeStateFinder(CSquadView& tree) {
    const auto matches = [&tree](const QString& text) {
        std::vector<QTreeWidgetItem*> found;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            QTreeWidgetItem* entity = tree.topLevelItem(i);
            for (int j = 0; j < entity->childCount(); ++j) {
                if (entity->child(j)->text(0).contains(text, Qt::CaseInsensitive)) {
                    found.push_back(entity->child(j));
                }
            }
        }
        return found;
    };
    CFindStateBar::Finder finder;
    finder.count = [matches](const QString& text) { return static_cast<int>(matches(text).size()); };
    finder.show = [&tree, matches](const QString& text, int index) {
        const std::vector<QTreeWidgetItem*> found = matches(text);
        if (index >= 0 && static_cast<std::size_t>(index) < found.size()) {
            tree.setCurrentItem(found[static_cast<std::size_t>(index)]);
            tree.scrollToItem(found[static_cast<std::size_t>(index)]);
        }
        return QString();
    };
    return finder;
}
