#include "app/views/watched_entity_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <functional>

#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "sim/squad_entity.h"

namespace {

// The whole field name a row stands for, whatever its label under a group says.
constexpr int kFieldRole = Qt::UserRole;
// Marks a group's heading, whose expansion the user's own choice keeps.
constexpr int kGroupRole = Qt::UserRole + 1;
// A machine with more states than this shows only the current state's group open at first.
constexpr int kOpenGroups = 20;

}  // namespace

CWatchedEntityView::CWatchedEntityView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("inspectorView"));
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    // Sections and the states' groups open and close; what the user opens or closes stays so.
    setRootIsDecorated(true);
    const auto remember = [this](QTreeWidgetItem* item, bool open) {
        if (!m_applyingExpansion && item->data(0, kGroupRole).toBool()) {
            m_groupExpanded[item->text(0)] = open;
        }
    };
    connect(this, &QTreeWidget::itemExpanded, this,
            [remember](QTreeWidgetItem* item) { remember(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [remember](QTreeWidgetItem* item) { remember(item, false); });
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    setColumnWidth(0, 150);
    setAlternatingRowColors(true);
    Show(m_model);
}

// The document holds this view by pointer, so the view takes itself off its list before it goes.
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
    // Past states belong to the previous document; they are dropped before the first observation
    // of the new one.
    m_history.Clear();
    if (m_document != nullptr) {
        m_document->AddView(this);
        m_history.Observe(*m_document);
    }
    if (m_control != nullptr) {
        // With this view as the context object, Qt ends the connection when either side is
        // destroyed.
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
    // The history comes first, because Refresh builds the model from it.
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
    // A ShowModel or ShowLive during the hold has already cleared m_rowsBehind, so ending the hold
    // then redraws nothing.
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
    // The hold is lifted for this one Refresh, which would otherwise store the model and leave the
    // rows old.
    const bool held = m_rowsHeld;
    m_rowsHeld = false;
    Refresh();
    m_rowsHeld = held;
}

namespace {

void SetText(QTreeWidgetItem* item, int column, const QString& text) {
    if (item->text(column) != text) {
        item->setText(column, text);
        item->setToolTip(column, text);
    }
}

// The label under a group: the field without the group's name before it ("Walking / Iterate / Wander:
// count" under "Walking" is "Iterate / Wander: count").
QString LabelUnder(const QString& group, const QString& field) {
    for (const QString& joint : {QStringLiteral(": "), QStringLiteral(" / ")}) {
        if (field.startsWith(group + joint)) {
            return field.mid(group.size() + joint.size());
        }
    }
    return field;
}

void MakeHeading(QTreeWidgetItem* item, bool bold) {
    QFont font = item->font(0);
    if (font.bold() != bold) {
        font.setBold(bold);
        item->setFont(0, font);
    }
    item->setFirstColumnSpanned(bold);
    item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
}

void Trim(QTreeWidgetItem* parent, int keep) {
    while (parent->childCount() > keep) {
        delete parent->takeChild(parent->childCount() - 1);
    }
}

}  // namespace

void CWatchedEntityView::Show(const WatchedEntityModel& model) {
    m_model = model;
    m_rowsBehind = false;
    const std::vector<WatchedEntityModel::Row> rows = model.Rows();
    // Rows are kept and their texts changed in place, section by section and group by group; only rows a
    // section gains or loses are made or dropped. So nothing flickers, and the selection and the scrolling
    // stay.
    int groups = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        groups += !rows[i].group.isEmpty() && (i == 0 || rows[i - 1].group != rows[i].group) ? 1 : 0;
    }
    const QString currentGroup = model.currentState;
    m_applyingExpansion = true;
    int sectionIndex = -1;
    QTreeWidgetItem* section = nullptr;
    int entryIndex = 0;                // the next child of the section
    QTreeWidgetItem* group = nullptr;  // the group being filled, if any
    int groupIndex = 0;                // its next child
    const auto endGroup = [&] {
        if (group != nullptr) {
            Trim(group, groupIndex);
            group = nullptr;
        }
    };
    const auto endSection = [&] {
        endGroup();
        if (section != nullptr) {
            Trim(section, entryIndex);
        }
    };
    for (const WatchedEntityModel::Row& row : rows) {
        if (row.field.isEmpty()) {
            endSection();
            ++sectionIndex;
            entryIndex = 0;
            section = topLevelItem(sectionIndex);
            if (section == nullptr) {
                section = new QTreeWidgetItem(this);
                MakeHeading(section, true);
                section->setExpanded(true);
            }
            SetText(section, 0, row.section);
            continue;
        }
        if (section == nullptr) {
            continue;
        }
        QTreeWidgetItem* parent = section;
        int* index = &entryIndex;
        if (!row.group.isEmpty()) {
            if (group == nullptr || group->text(0) != row.group) {
                endGroup();
                group = section->child(entryIndex);
                if (group == nullptr) {
                    group = new QTreeWidgetItem(section);
                }
                ++entryIndex;
                MakeHeading(group, false);
                group->setData(0, kGroupRole, true);
                group->setData(0, kFieldRole, QVariant());
                SetText(group, 0, row.group);
                SetText(group, 1, QString());
                groupIndex = 0;
                const auto chosen = m_groupExpanded.find(row.group);
                const bool open = chosen != m_groupExpanded.end()
                                      ? chosen->second
                                      : groups <= kOpenGroups || row.group == currentGroup;
                if (group->isExpanded() != open) {
                    group->setExpanded(open);
                }
            }
            parent = group;
            index = &groupIndex;
        } else {
            endGroup();
        }
        QTreeWidgetItem* item = parent->child(*index);
        if (item == nullptr) {
            item = new QTreeWidgetItem(parent);
        }
        if (item->data(0, kGroupRole).toBool()) {
            // A group's heading before, a field now.
            Trim(item, 0);
            item->setData(0, kGroupRole, QVariant());
            item->setFlags(item->flags() | Qt::ItemIsSelectable);
            QFont font = item->font(0);
            font.setBold(false);
            item->setFont(0, font);
        }
        item->setData(0, kFieldRole, row.field);
        SetText(item, 0, row.group.isEmpty() ? row.field : LabelUnder(row.group, row.field));
        SetText(item, 1, row.value);
        ++*index;
    }
    endSection();
    while (topLevelItemCount() > sectionIndex + 1) {
        delete takeTopLevelItem(topLevelItemCount() - 1);
    }
    m_applyingExpansion = false;
}

QString CWatchedEntityView::SelectedText() const {
    QStringList lines;
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* item) {
        for (int j = 0; j < item->childCount(); ++j) {
            const QTreeWidgetItem* child = item->child(j);
            if (child->isSelected() && !child->data(0, kFieldRole).toString().isEmpty()) {
                lines << QStringLiteral("%1: %2").arg(child->data(0, kFieldRole).toString(), child->text(1));
            }
            walk(child);
        }
    };
    walk(invisibleRootItem());
    return lines.isEmpty() ? m_model.ToText() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CWatchedEntityView::CopySelection() const {
    QApplication::clipboard()->setText(SelectedText());
}

void CWatchedEntityView::CopyAll() const {
    QApplication::clipboard()->setText(m_model.ToText());
}

QString CWatchedEntityView::ValueOf(const QString& sectionName, const QString& field) const {
    std::function<const QTreeWidgetItem*(const QTreeWidgetItem*)> find =
        [&](const QTreeWidgetItem* item) -> const QTreeWidgetItem* {
        for (int j = 0; j < item->childCount(); ++j) {
            const QTreeWidgetItem* child = item->child(j);
            if (child->data(0, kFieldRole).toString() == field) {
                return child;
            }
            if (const QTreeWidgetItem* found = find(child)) {
                return found;
            }
        }
        return nullptr;
    };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == sectionName) {
            if (const QTreeWidgetItem* found = find(topLevelItem(i))) {
                return found->text(1);
            }
        }
    }
    return {};
}

QTreeWidgetItem* CWatchedEntityView::FindGroup(const QString& sectionName, const QString& group) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* section = topLevelItem(i);
        for (int j = 0; section->text(0) == sectionName && j < section->childCount(); ++j) {
            if (section->child(j)->data(0, kGroupRole).toBool() && section->child(j)->text(0) == group) {
                return section->child(j);
            }
        }
    }
    return nullptr;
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
    // At a viewport width of 200, most is 90 and a 150 column shrinks to 90; back at 400, most is
    // 180 and 90 grows to 150. A width the user dragged to between 150 and 180 is kept there.
    if (columnWidth(0) > most || columnWidth(0) < std::min(150, most)) {
        setColumnWidth(0, std::min(150, most));
    }
}
