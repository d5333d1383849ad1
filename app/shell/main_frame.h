#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class CFindStateBar;
class CHelpWindow;
class CLegendWindow;
class CShortcutsWindow;
class CWatchedEntityView;
class CRecentFileList;
class CSimulationControl;
class CSimulationStatus;
class CSquadMemberStateMachineView;
class CSquadView;
class CTrellwickDoc;
class CUndoRouter;
class CWaypointNetworkView;
class CNetworkEditMode;

// The main window: menu, toolbar, status bar, and two static splitters. The tree view sits on the left;
// the network view above the state machine diagram on the right.
class CMainFrame : public QMainWindow {
public:
    struct Commands {
        std::function<void()> onFileOpen;
        std::function<void(int)> onRecentFile;  // index into the recent-file list
        std::function<void()> onAppAbout;
        std::function<void()> onAppExit;
        std::function<void()> onReloadStateMachines;
        std::function<void()> onExportDiagram;
        std::function<void()> onExportWorld;
        std::function<void()> onExportRecording;
        std::function<void()> onScriptTimeLimit;
    };

    CMainFrame(CTrellwickDoc& document, CRecentFileList& recentFiles, Commands commands);
    ~CMainFrame() override;

    CSquadView* GetSquadView() const { return m_squadView; }
    CWaypointNetworkView* GetNetworkView() const { return m_networkView; }
    // The network view's edit mode (View / Edit Network), with its undo stack and File / Save Network.
    CNetworkEditMode* GetNetworkEditMode() const { return m_networkEdit; }
    CSquadMemberStateMachineView* GetDiagramView() const { return m_diagramView; }
    QSplitter* GetOuterSplitter() const { return m_outerSplitter; }
    QSplitter* GetInnerSplitter() const { return m_innerSplitter; }
    QToolBar* GetToolBar() const { return m_toolBar; }
    // Pause, step and speed of the simulation clock, and the status bar's account of it.
    CSimulationControl* GetSimulation() const { return m_simulation; }
    CSimulationStatus* GetSimulationStatus() const { return m_simulationStatus; }
    QToolButton* GetSpeedButton() const { return m_speedButton; }
    CWatchedEntityView* GetInspector() const { return m_inspector; }
    QDockWidget* GetInspectorDock() const { return m_inspectorDock; }

    // The window as a first start lays it out, and the network at actual size from the corner with Follow
    // on.
    void ResetLayout();
    // The docks and panes as a first start has them, for the window's present size: toolbar on top, the
    // inspector on the right, the other docks as they were first placed, the panes sized as PlanFirstLayout
    // says.
    void ApplyFirstLayout();
    // A first start: the first layout now, and again whenever the window's size changes (a window manager
    // maximises the window after it is shown) until the user moves a splitter or a dock.
    void StartWithFirstLayout();
    bool IsFollowingWindowSize() const { return m_firstLayoutPending; }
    // The dock and toolbar arrangement of a first start, as QMainWindow::saveState writes it.
    const QByteArray& GetDefaultState() const { return m_defaultState; }
    // A dock made beside the window's own (the timeline, the breakpoints, the messages): its View toggle
    // under `menuText`, and its first place kept for Reset Layout. Call before the window restores the user's
    // layout.
    void AddPaneDock(QDockWidget* dock, const QString& menuText);
    const std::vector<QDockWidget*>& GetPaneDocks() const { return m_paneDocks; }
    // Whenever `dock` is opened on a shown window, it takes its room from the tree and the other docks
    // rather than from the network and the diagram: a side dock grows to a readable width (sharing the
    // inspector's place as a tab where the column is too short for both), and a dock along the bottom
    // leaves the network and the diagram their shares of the column.
    void GiveRoomWhenOpened(QDockWidget* dock);

    // The action of a command id, for the menu, toolbar and accelerator commands; null for unknown ids.
    QAction* FindCommand(int id) const;
    // The status bar's indicator panes, in order ("CAP", "NUM", "SCRL").
    const std::vector<QLabel*>& GetIndicators() const { return m_indicators; }

    // Rebuilds the recent-file entries of the File menu.
    void UpdateRecentFileMenu();
    // Moves the keyboard focus to the next (+1) or previous (-1) pane.
    void SwitchPane(int step);

    // Help's windows, made when first asked for; null before.
    CHelpWindow* GetHelpWindow() const { return m_helpWindow; }
    CLegendWindow* GetLegendWindow() const { return m_legendWindow; }
    CShortcutsWindow* GetShortcutsWindow() const { return m_shortcutsWindow; }
    // The find bars of the tree and the diagram, opened by Find in the pane that has the focus.
    CFindStateBar* GetTreeFindBar() const { return m_treeFind; }
    CFindStateBar* GetDiagramFindBar() const { return m_diagramFind; }

    // Edit / Undo and Redo, acting on the undo history of the pane the focus is in.
    CUndoRouter* GetUndoRouter() const { return m_undoRouter; }
    QMenu* GetEditMenu() const { return m_editMenu; }

    // Gives every entry of `menu` (and of the menus under it) that has none a mnemonic of its own.
    static void AssignMnemonics(QMenu& menu);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UserArranged();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateClient();
    void CreateSimulationActions();
    void CreateViewActions();
    void CreateDiagramViewActions();
    void CreateInspector();
    void CreateHelpActions();
    void CreateFindActions();
    void CreateNetworkEditActions();
    // Pause/Resume text and icon, Step enabled, the speed ticked: as the clock now stands.
    void UpdateSimulationCommands();
    void GiveRoomToOpenedDock(QDockWidget* dock);
    // The diagram's part of the panes' column as the first layout or the user last set it.
    void KeepDiagramShare();
    QAction* AddCommand(int id, const QString& text);

    CTrellwickDoc& m_document;
    CRecentFileList& m_recentFiles;
    Commands m_commands;
    std::vector<QAction*> m_commandActions;
    std::vector<QAction*> m_recentActions;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    CUndoRouter* m_undoRouter = nullptr;
    QAction* m_recentSeparator = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::vector<QLabel*> m_indicators;
    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_innerSplitter = nullptr;
    CSquadView* m_squadView = nullptr;
    CWaypointNetworkView* m_networkView = nullptr;
    CSquadMemberStateMachineView* m_diagramView = nullptr;
    CNetworkEditMode* m_networkEdit = nullptr;  // owned by the network view
    CSimulationControl* m_simulation = nullptr;
    CSimulationStatus* m_simulationStatus = nullptr;
    QMenu* m_speedMenu = nullptr;
    QToolButton* m_speedButton = nullptr;
    CWatchedEntityView* m_inspector = nullptr;
    QDockWidget* m_inspectorDock = nullptr;
    std::vector<QDockWidget*> m_paneDocks;
    QMenu* m_viewMenu = nullptr;
    CHelpWindow* m_helpWindow = nullptr;
    CLegendWindow* m_legendWindow = nullptr;
    CShortcutsWindow* m_shortcutsWindow = nullptr;
    CFindStateBar* m_treeFind = nullptr;
    CFindStateBar* m_diagramFind = nullptr;
    QByteArray m_defaultState;
    bool m_firstLayoutPending = false;
    bool m_relayoutQueued = false;
    bool m_applyingLayout = false;
    double m_diagramShare = 0.0;
    std::vector<QPointer<QDockWidget>> m_openedDocks;  // opened since the window was last laid out
    std::vector<QMetaObject::Connection> m_dockOpenings;
};
