#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QListWidget;
class QMenu;
class cBreakpointList;

// The Breakpoints pane: every breakpoint of the run, in the order it was set, with a box that turns it off
// and on; Add (the breakpoints that can be set now, as its owner offers them) and Remove (the selected one).
// The owner hears of every change the user makes here and keeps the settings.
class CBreakpointsPane : public QWidget {
public:
    // `entityName` names the entity of a breakpoint's lane in its description.
    CBreakpointsPane(cBreakpointList& breakpoints, std::function<std::string(std::uint32_t lane)> entityName,
                     QWidget* parent = nullptr);

    // The list as the breakpoints are now.
    void Refresh();
    QListWidget* GetList() const { return m_list; }

    // Fills a menu with the breakpoints that can be added (the Add button's menu and the list's context
    // menu).
    std::function<void(QMenu&)> m_fillAddMenu;
    // A breakpoint was turned off or on, or removed.
    std::function<void()> m_onChanged;

private:
    cBreakpointList& m_breakpoints;
    std::function<std::string(std::uint32_t)> m_entityName;
    QListWidget* m_list = nullptr;
};
