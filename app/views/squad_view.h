#pragma once

#include <QTreeWidget>
#include <string>

#include "app/document/document.h"

class CTrellwickDoc;
class cEntity;
class cSquadEntity;
class cTransition;

// The tree of the squad: one root per entity, under it the states of its machine, and under each state
// its enter, iterate and exit actions and its transitions. Built once; selecting an item watches the entity
// it belongs to; the item of the entity watched by other means (a click in the network view) is highlighted.
class CSquadView : public QTreeWidget, public CView {
public:
    explicit CSquadView(QWidget* parent = nullptr);

    CTrellwickDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint, void* hintObject) override;

    // The entity an item stands under (its item data), or null.
    static cSquadEntity* GetItemEntity(const QTreeWidgetItem* item);
    static std::string EntityLabel(const cEntity& entity);
    static std::string TransitionText(const cTransition& transition);

private:
    void BuildTree();
    // An item's place in the tree: its entity and the texts from its root down to it.
    static QString ItemKey(const QTreeWidgetItem* item);
    void OnSelectionChanged();
    // Makes the watched entity's item the current one, unless the current item already belongs to it.
    void HighlightWatched();

    bool m_building = false;
    const cSquadEntity* m_lastWatched = nullptr;  // as of the last hint 1280
};
