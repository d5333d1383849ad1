#include "app/shell/find_state_bar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTreeWidgetItem>
#include <vector>

#include "app/views/squad_view.h"

CFindStateBar::CFindStateBar(QWidget* pane, Find find) : QLineEdit(pane), m_pane(pane), m_find(std::move(find)) {
    setObjectName(QStringLiteral("findStateBar"));
    setAccessibleName(QStringLiteral("Find state"));
    setPlaceholderText(QStringLiteral("Find state"));
    setClearButtonEnabled(true);
    hide();
    m_pane->installEventFilter(this);
    connect(this, &QLineEdit::textEdited, this, [this] { Search(false); });
    connect(this, &QLineEdit::returnPressed, this, [this] { Search(true); });
}

void CFindStateBar::Open() {
    Place();
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void CFindStateBar::Search(bool next) {
    m_found = text().isEmpty() || m_find(text(), next);
    // Not found shows in the field itself, in the palette's own terms, so a dark palette keeps it readable.
    QPalette shown = m_pane->palette();
    if (!m_found) {
        shown.setColor(QPalette::Base, shown.color(QPalette::Base).lightness() < 128 ? QColor(96, 32, 32)
                                                                                    : QColor(255, 220, 220));
    }
    setPalette(shown);
}

void CFindStateBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        m_pane->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool CFindStateBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pane && event->type() == QEvent::Resize && isVisible()) {
        Place();
    }
    return QLineEdit::eventFilter(watched, event);
}

void CFindStateBar::Place() {
    const int width = std::min(240, std::max(80, m_pane->width() - 8));
    const int height = sizeHint().height();
    setGeometry(m_pane->width() - width - 4, 4, width, height);
}

bool FindStateInTree(CSquadView& tree, const QString& text, bool next) {
    // The state items in tree order: the children of each entity's item.
    std::vector<QTreeWidgetItem*> states;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* entity = tree.topLevelItem(i);
        for (int j = 0; j < entity->childCount(); ++j) {
            states.push_back(entity->child(j));
        }
    }
    if (states.empty() || text.isEmpty()) {
        return false;
    }
    std::size_t start = 0;
    if (QTreeWidgetItem* current = tree.currentItem()) {
        // The state the current item stands under (or is).
        while (current->parent() != nullptr && current->parent()->parent() != nullptr) {
            current = current->parent();
        }
        for (std::size_t i = 0; i < states.size(); ++i) {
            if (states[i] == current) {
                start = next ? i + 1 : i;
            }
        }
    }
    for (std::size_t k = 0; k < states.size(); ++k) {
        QTreeWidgetItem* item = states[(start + k) % states.size()];
        if (item->text(0).contains(text, Qt::CaseInsensitive)) {
            tree.setCurrentItem(item);
            tree.scrollToItem(item);
            return true;
        }
    }
    return false;
}
