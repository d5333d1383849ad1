#include "app/views/squad_view.h"

#include <QScrollBar>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include "app/document/trellwick_doc.h"
#include "app/shell/resources.h"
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
    OnUpdate(nullptr, res::kHintRebuildTree, nullptr);
}

void CSquadView::OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) {
    if (hint == res::kHintRebuildTree) {
        BuildTree();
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
