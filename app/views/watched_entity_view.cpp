#include "app/views/watched_entity_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "sim/squad_entity.h"

CWatchedEntityView::CWatchedEntityView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("inspectorView"));
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    setColumnWidth(0, 150);
    setAlternatingRowColors(true);
    Show(m_model);
}

CWatchedEntityView::~CWatchedEntityView() {
    if (m_document != nullptr) {
        m_document->RemoveView(this);
    }
}

void CWatchedEntityView::SetSource(CTrellwickDoc* document, CSimulationControl* control) {
    if (m_document != nullptr) {
        m_document->RemoveView(this);
    }
    m_document = document;
    m_control = control;
    m_history.Clear();
    if (m_document != nullptr) {
        m_document->AddView(this);
        m_history.Observe(*m_document);
    }
    if (m_control != nullptr) {
        QObject::connect(m_control, &CSimulationControl::Ticked, this, [this] { OnTicked(); });
    }
    Refresh();
}

void CWatchedEntityView::OnUpdate(CView* /*sender*/, long /*hint*/, void* /*hintObject*/) {
    // The watched entity, its state or the machines changed; a past tick on show is no change of state.
    if (m_document != nullptr && !m_document->IsShowingPast()) {
        m_history.Observe(*m_document);
    }
    Refresh();
}

void CWatchedEntityView::OnTicked() {
    if (m_document == nullptr) {
        return;
    }
    m_history.Observe(*m_document);
    // A hidden inspector only keeps the history; it is brought up to date when it is shown.
    if (isVisible()) {
        Refresh();
    }
}

void CWatchedEntityView::Refresh() {
    if (!m_live) {
        return;
    }
    WatchedEntityModel model;
    if (m_document != nullptr) {
        const cSquadEntity* watched = m_document->GetWatchedEntity();
        PastTick past;
        if (watched != nullptr && m_document->IsShowingPast() && m_pastTick && m_pastTick(*watched, past)) {
            CStateHistory history;
            history.Set(watched, std::move(past.history));
            model = BuildWatchedEntityModel(*m_document, watched, history, past.tick);
        } else {
            model = BuildWatchedEntityModel(*m_document, watched, m_history);
        }
    }
    if (m_rowsHeld) {
        m_model = std::move(model);
        m_rowsBehind = true;
        return;
    }
    Show(model);
}

void CWatchedEntityView::ResetHistory(CStateHistory history) {
    m_history = std::move(history);
    Refresh();
}

void CWatchedEntityView::HoldRows(bool hold) {
    m_rowsHeld = hold;
    if (!hold && m_rowsBehind) {
        const WatchedEntityModel model = m_model;
        Show(model);
    }
}

void CWatchedEntityView::ShowModel(const WatchedEntityModel& model) {
    m_live = false;
    Show(model);
}

void CWatchedEntityView::ShowLive() {
    m_live = true;
    const bool held = m_rowsHeld;
    m_rowsHeld = false;
    Refresh();
    m_rowsHeld = held;
}

void CWatchedEntityView::Show(const WatchedEntityModel& model) {
    m_model = model;
    m_rowsBehind = false;
    const std::vector<WatchedEntityModel::Row> rows = model.Rows();
    // Rows are kept and their texts changed in place, section by section; only rows a section gains or
    // loses are made or dropped. So nothing flickers, and the selection and the scrolling stay.
    const auto setText = [](QTreeWidgetItem* item, int column, const QString& text) {
        if (item->text(column) != text) {
            item->setText(column, text);
            item->setToolTip(column, text);
        }
    };
    int sectionIndex = -1;
    int fieldIndex = 0;
    QTreeWidgetItem* section = nullptr;
    const auto trimSection = [&] {
        while (section != nullptr && section->childCount() > fieldIndex) {
            delete section->takeChild(section->childCount() - 1);
        }
    };
    for (const WatchedEntityModel::Row& row : rows) {
        if (row.field.isEmpty()) {
            trimSection();
            ++sectionIndex;
            fieldIndex = 0;
            section = topLevelItem(sectionIndex);
            if (section == nullptr) {
                section = new QTreeWidgetItem(this);
                QFont font = section->font(0);
                font.setBold(true);
                section->setFont(0, font);
                section->setFirstColumnSpanned(true);
                section->setFlags(section->flags() & ~Qt::ItemIsSelectable);
                section->setExpanded(true);
            }
            setText(section, 0, row.section);
            continue;
        }
        if (section == nullptr) {
            continue;
        }
        QTreeWidgetItem* item = section->child(fieldIndex);
        if (item == nullptr) {
            item = new QTreeWidgetItem(section);
        }
        setText(item, 0, row.field);
        setText(item, 1, row.value);
        ++fieldIndex;
    }
    trimSection();
    while (topLevelItemCount() > sectionIndex + 1) {
        delete takeTopLevelItem(topLevelItemCount() - 1);
    }
}

QString CWatchedEntityView::SelectedText() const {
    QStringList lines;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* section = topLevelItem(i);
        for (int j = 0; j < section->childCount(); ++j) {
            const QTreeWidgetItem* item = section->child(j);
            if (item->isSelected()) {
                lines << QStringLiteral("%1: %2").arg(item->text(0), item->text(1));
            }
        }
    }
    return lines.isEmpty() ? m_model.ToText() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CWatchedEntityView::CopySelection() const {
    QApplication::clipboard()->setText(SelectedText());
}

void CWatchedEntityView::CopyAll() const {
    QApplication::clipboard()->setText(m_model.ToText());
}

QString CWatchedEntityView::ValueOf(const QString& sectionName, const QString& field) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* section = topLevelItem(i);
        for (int j = 0; section->text(0) == sectionName && j < section->childCount(); ++j) {
            if (section->child(j)->text(0) == field) {
                return section->child(j)->text(1);
            }
        }
    }
    return {};
}

void CWatchedEntityView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Copy"), this, [this] { CopySelection(); });
    menu.addAction(QStringLiteral("Copy &All"), this, [this] { CopyAll(); });
    if (m_addToContextMenu) {
        menu.addSeparator();
        m_addToContextMenu(menu);
    }
    menu.exec(event->globalPos());
}

void CWatchedEntityView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // A narrow dock still shows the values: the field names give way first.
    const int most = viewport()->width() * 45 / 100;
    if (columnWidth(0) > most || columnWidth(0) < std::min(150, most)) {
        setColumnWidth(0, std::min(150, most));
    }
}
