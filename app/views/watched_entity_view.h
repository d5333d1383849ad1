#pragma once

#include <QTreeWidget>
#include <functional>
#include <map>

class QMenu;

#include "app/document/document.h"
#include "app/views/watched_entity_model.h"

class CSimulationControl;
class CTrellwickDoc;

// The inspector: every value of the watched entity, a section at a time, as field and value rows; the kept
// values grouped by state, each group open or closed (a large machine's only the current state's at first).
//
// Live, it follows the document: the history of state changes takes in every tick, and the rows are
// brought up to date after every tick and whenever the watched entity changes, changing only the texts
// that changed so nothing flickers. ShowModel shows values handed to it instead (a past tick, say) until
// ShowLive goes back to the document. Selected rows copy as "field: value" text (Copy, Ctrl+C), the whole
// inspector with Copy All.
class CWatchedEntityView : public QTreeWidget, public CView {
public:
    explicit CWatchedEntityView(QWidget* parent = nullptr);
    ~CWatchedEntityView() override;

    // The live source; the control's ticks drive the history and the refreshes.
    void SetSource(CTrellwickDoc* document, CSimulationControl* control);
    void OnUpdate(CView* sender, long hint, void* hintObject) override;

    void ShowModel(const WatchedEntityModel& model);
    void ShowLive();
    bool IsLive() const { return m_live; }
    // Takes in the tick that just ran and, when live, shows the watched entity anew.
    void OnTicked();
    void Refresh();
    // While held, the live refreshes only keep their model (GetModel answers it; the history takes in every
    // change as always) and the rows show the last of them once the hold ends: a headless run holds the pane
    // between the ticks it paints, where nobody sees it. The rows shown meanwhile, which ValueOf and
    // SelectedText read, are those from before the hold. ShowModel and ShowLive show at once.
    void HoldRows(bool hold);

    const WatchedEntityModel& GetModel() const { return m_model; }
    const CStateHistory& GetHistory() const { return m_history; }
    // A run rebuilt in place of the one observed (Continue From Here, a replay) has new entities whose past
    // the recording holds: it is put in place of what this pane observed, and the rows follow.
    void ResetHistory(CStateHistory history);

    // While the document shows a past tick, what the pane shows of the watched entity is of that tick: the
    // past world the document holds, with the tick and the history up to it that this asks for. Without it
    // (no recording), the live history is used.
    struct PastTick {
        std::uint64_t tick = 0;
        CStateHistory::Entry history;
    };
    std::function<bool(const cSquadEntity& entity, PastTick& past)> m_pastTick;
    // The text Copy puts on the clipboard: the selected rows, or every row when none is selected.
    QString SelectedText() const;
    void CopySelection() const;
    void CopyAll() const;
    // The value the inspector shows for `field` of `section` (the whole field name, as copied, also for a
    // row under a group); empty when there is no such row.
    QString ValueOf(const QString& section, const QString& field) const;
    // The heading of the group `group` in `section` (the kept values of a state); null when there is none.
    QTreeWidgetItem* FindGroup(const QString& section, const QString& group) const;
    // Adds entries of others (the breakpoints of the watched entity) to the context menu, after Copy.
    std::function<void(QMenu& menu)> m_addToContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show(const WatchedEntityModel& model);

    CTrellwickDoc* m_document = nullptr;
    CSimulationControl* m_control = nullptr;
    CStateHistory m_history;
    WatchedEntityModel m_model;
    bool m_live = true;
    bool m_rowsHeld = false;
    bool m_rowsBehind = false;  // m_model is newer than the rows
    bool m_applyingExpansion = false;
    std::map<QString, bool> m_groupExpanded;  // the groups the user opened or closed, by name
};
