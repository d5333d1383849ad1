#include "app/views/squad_view.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "fsm/action.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/transition.h"
#include "script/scripted_transition.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

constexpr int kEntityRole = Qt::UserRole;

QTreeWidgetItem* Append(QTreeWidgetItem* parent, const std::string& text, cSquadEntity* entity) {
    auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromStdString(text)));
    item->setData(0, kEntityRole, QVariant::fromValue(reinterpret_cast<quintptr>(entity)));
    // A text too long for the pane ends in an ellipsis there; the tooltip has all of it.
    item->setToolTip(0, item->text(0));
    return item;
}

void AppendActions(QTreeWidgetItem* stateItem, const char* heading, const ActionList& actions,
                   cSquadEntity* entity) {
    QTreeWidgetItem* headingItem = Append(stateItem, heading, entity);
    for (const auto& action : actions) {
        Append(headingItem, action ? action->GetDescription() : std::string(), entity);
    }
}

}  // namespace

CSquadView::CSquadView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The one column is as wide as the pane, so long texts are shortened with an ellipsis rather than run
    // out of sight.
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
}

CTrellwickDoc* CSquadView::GetDocument() const {
    return dynamic_cast<CTrellwickDoc*>(CView::GetDocument());
}

void CSquadView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // Has buttons, has lines, lines at root.
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setUniformRowHeights(true);
    if (const CTrellwickDoc* doc = GetDocument()) {
        m_lastWatched = doc->GetWatchedEntity();
    }
    OnUpdate(nullptr, hints::kRebuildTree, nullptr);
    // The entity watched from the start is the highlighted one from the start: otherwise the tree's first
    // item, the leader, would look watched (and take the watch once the tree has the focus).
    HighlightWatched();
}

void CSquadView::OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) {
    if (hint == hints::kRebuildTree) {
        BuildTree();
    } else if (hint == hints::kWatchedEntityChanged) {
        // Only a change of entity moves the highlight; a change of its state leaves the tree as it is.
        const CTrellwickDoc* doc = GetDocument();
        const cSquadEntity* watched = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
        if (watched != m_lastWatched) {
            m_lastWatched = watched;
            HighlightWatched();
        }
    }
}

void CSquadView::HighlightWatched() {
    const CTrellwickDoc* doc = GetDocument();
    cSquadEntity* watched = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
    if (watched == nullptr || GetItemEntity(currentItem()) == watched) {
        return;  // the user's own item of the watched entity stays the current one
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (GetItemEntity(item) == watched) {
            // Only the highlight moves: the entity is watched already.
            const bool building = m_building;
            m_building = true;
            setCurrentItem(item);
            scrollToItem(item);
            m_building = building;
            return;
        }
    }
}

cSquadEntity* CSquadView::GetItemEntity(const QTreeWidgetItem* item) {
    if (item == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<cSquadEntity*>(item->data(0, kEntityRole).value<quintptr>());
}

std::string CSquadView::EntityLabel(const cEntity& entity) {
    return SquadRoleName(SquadRoleOf(entity));
}

std::string CSquadView::TransitionText(const cTransition& transition) {
    const auto target = transition.GetTarget();
    const bool scripted = dynamic_cast<const cScriptedTransition*>(&transition) != nullptr;
    return "Transition To " + (target ? target->GetName() : std::string()) +
           (scripted ? " using " : " when Value ") + transition.GetDescription();
}

QString CSquadView::ItemKey(const QTreeWidgetItem* item) {
    QStringList texts;
    for (const QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
        texts.prepend(at->text(0));
    }
    return QString::number(reinterpret_cast<quintptr>(GetItemEntity(item))) + QChar(0x1F) +
           texts.join(QChar(0x1F));
}

void CSquadView::BuildTree() {
    m_building = true;  // clearing moves the selection, which must not change the watched entity
    // A rebuild after the machines were reloaded keeps the tree as the user had it, wherever the new machines
    // have the same entities, states and headings: which items were open, which was current, the scrolling.
    QSet<QString> expanded;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->isExpanded()) {
            expanded.insert(ItemKey(*it));
        }
    }
    const QString current = currentItem() != nullptr ? ItemKey(currentItem()) : QString();
    const int scrolled = verticalScrollBar()->value();
    clear();
    const CTrellwickDoc* doc = GetDocument();
    if (doc != nullptr && doc->GetWorld() != nullptr) {
        for (cSquadEntity* squadEntity : SquadOf(*doc->GetWorld())) {
            auto* entityItem =
                new QTreeWidgetItem(this, QStringList(QString::fromStdString(EntityLabel(*squadEntity))));
            entityItem->setData(0, kEntityRole, QVariant::fromValue(reinterpret_cast<quintptr>(squadEntity)));
            if (squadEntity->m_stateMachine == nullptr) {
                continue;
            }
            for (const auto& state : squadEntity->m_stateMachine->GetStates()) {
                if (!state) {
                    continue;
                }
                QTreeWidgetItem* stateItem = Append(entityItem, state->GetName(), squadEntity);
                AppendActions(stateItem, "On Enter", state->GetEnterActions(), squadEntity);
                AppendActions(stateItem, "Iterate", state->GetIterateActions(), squadEntity);
                AppendActions(stateItem, "On Exit", state->GetExitActions(), squadEntity);
                for (const auto& transition : state->GetTransitions()) {
                    if (transition) {
                        Append(stateItem, TransitionText(*transition), squadEntity);
                    }
                }
            }
        }
    }
    if (!expanded.isEmpty() || !current.isEmpty()) {
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            const QString key = ItemKey(*it);
            if (expanded.contains(key)) {
                (*it)->setExpanded(true);
            }
            if (key == current) {
                setCurrentItem(*it);
            }
        }
        doItemsLayout();
        verticalScrollBar()->setValue(scrolled);
    }
    m_building = false;
    // New machines may lack the item that was current; the highlight stays with the watched entity.
    if (!current.isEmpty()) {
        HighlightWatched();
    }
}

void CSquadView::OnSelectionChanged() {
    if (m_building) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = selectedItems();
    cSquadEntity* entity = selected.isEmpty() ? nullptr : GetItemEntity(selected.front());
    CTrellwickDoc* doc = GetDocument();
    if (entity != nullptr && doc != nullptr) {
        doc->SetWatchedEntity(entity);
    }
}
