#include "app/shell/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <algorithm>

#include "app/document/simulation_control.h"
#include "app/document/simulation_status.h"
#include "app/document/trellwick_doc.h"
#include "app/shell/app_icon.h"
#include "app/shell/find_state_bar.h"
#include "app/shell/first_layout.h"
#include "app/shell/help_window.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/resources.h"
#include "app/shell/study_icons.h"
#include "app/shell/undo_router.h"
#include "app/views/messages_pane.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/squad_view.h"
#include "app/views/watched_entity_view.h"
#include "app/views/network_edit_mode.h"
#include "app/views/waypoint_network_view.h"

// The order of the calls matters. Menus and toolbar look up actions that CreateActions has made,
// the toolbar's speed button borrows the menu made in CreateMenus, CreateClient uses the speed
// button and the status bar's indicators, and CreateInspector hands on the simulation control that
// CreateClient creates. Moving a step forward would leave it with a null pointer or an empty list.
CMainFrame::CMainFrame(CTrellwickDoc& document, CRecentFileList& recentFiles, Commands commands)
    : m_document(document), m_recentFiles(recentFiles), m_commands(std::move(commands)) {
    // The untitled document carries the template's document name.
    setWindowTitle(QStringLiteral("Waypoint Network - %1").arg(QString::fromUtf8(res::kAppTitle)));
    setWindowIcon(AppIcon());
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateClient();
    CreateInspector();
    // Taken last, so that the state holds the toolbar and the inspector dock where they are first
    // placed. ResetLayout goes back to it.
    m_defaultState = saveState();
}

CMainFrame::~CMainFrame() {
    // The docks hide as the window's children go, after this class's part of the window has gone.
    if (m_inspectorDock != nullptr) {
        disconnect(m_inspectorDock, nullptr, this, nullptr);
    }
    for (const QMetaObject::Connection& connection : m_dockOpenings) {
        disconnect(connection);
    }
}

// The id is stored as the action's data, which is the only link FindCommand has to it. The window
// is the parent and deletes the action. A shortcut does not work through this call alone: the
// action must also be added to a menu, a toolbar or the window.
QAction* CMainFrame::AddCommand(int id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setData(id);
    m_commandActions.push_back(action);
    return action;
}

// A linear search in which the first match wins, so an id must be added once only. The callers in
// this class use the result without a null check, so a command has to be added before anything
// looks it up.
QAction* CMainFrame::FindCommand(int id) const {
    for (QAction* action : m_commandActions) {
        if (action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

void CMainFrame::CreateActions() {
    QAction* open = AddCommand(res::ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"));
    open->setShortcuts(QKeySequence::Open);
    open->setIcon(OpenButtonIcon());
    open->setToolTip(QStringLiteral("Open"));
    open->setStatusTip(QStringLiteral("Open another waypoint network"));
    connect(open, &QAction::triggered, this, [this] {
        if (m_commands.onFileOpen) {
            m_commands.onFileOpen();
        }
    });

    QAction* exit = AddCommand(res::ID_APP_EXIT, QStringLiteral("E&xit"));
    // Ctrl+Q wherever the platform names no Quit key of its own.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) {
        quitKeys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    }
    exit->setShortcuts(quitKeys);
    exit->setShortcutContext(Qt::WindowShortcut);
    exit->setStatusTip(QStringLiteral("Quit the application"));
    connect(exit, &QAction::triggered, this, [this] {
        if (m_commands.onAppExit) {
            m_commands.onAppExit();
        } else {
            close();
        }
    });

    QAction* toolbar = AddCommand(res::ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"));
    toolbar->setCheckable(true);
    toolbar->setStatusTip(QStringLiteral("Show or hide the toolbar"));
    toolbar->setChecked(true);
    QAction* statusBarToggle = AddCommand(res::ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
    statusBarToggle->setCheckable(true);
    statusBarToggle->setStatusTip(QStringLiteral("Show or hide the status bar"));
    statusBarToggle->setChecked(true);
    connect(statusBarToggle, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });

    QAction* about = AddCommand(res::ID_APP_ABOUT, QStringLiteral("&About Trellwick..."));
    about->setIcon(AboutButtonIcon());
    about->setToolTip(QStringLiteral("About"));
    about->setStatusTip(QStringLiteral("Display program information and version number"));
    connect(about, &QAction::triggered, this, [this] {
        if (m_commands.onAppAbout) {
            m_commands.onAppAbout();
        }
    });

    // The edit accelerators exist, but nothing here handles their commands.
    const struct {
        int id;
        QList<QKeySequence> keys;
    } accelerators[] = {
        {res::ID_EDIT_COPY, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {res::ID_EDIT_CUT, {QKeySequence(Qt::SHIFT | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_X)}},
        {res::ID_EDIT_PASTE, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {res::ID_EDIT_UNDO, {QKeySequence(Qt::ALT | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        {res::ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)}},
        {res::ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
    };
    for (const auto& accelerator : accelerators) {
        QAction* action = AddCommand(accelerator.id, QString());
        action->setShortcuts(accelerator.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(FindCommand(res::ID_NEXT_PANE), &QAction::triggered, this, [this] { SwitchPane(+1); });
    connect(FindCommand(res::ID_PREV_PANE), &QAction::triggered, this, [this] { SwitchPane(-1); });
    // Copy has something to copy while the inspector has the focus.
    connect(FindCommand(res::ID_EDIT_COPY), &QAction::triggered, this, [this] {
        if (m_inspector != nullptr && m_inspector->hasFocus()) {
            m_inspector->CopySelection();
        }
    });
    CreateSimulationActions();
    CreateViewActions();
    CreateHelpActions();
}

void CMainFrame::CreateHelpActions() {
    QAction* contents = AddCommand(res::ID_HELP_CONTENTS, QStringLiteral("&Contents"));
    contents->setShortcuts(QKeySequence::HelpContents);
    contents->setShortcutContext(Qt::WindowShortcut);
    contents->setStatusTip(QStringLiteral("Read the program's documentation"));
    connect(contents, &QAction::triggered, this, [this] {
        if (m_helpWindow == nullptr) {
            m_helpWindow = new CHelpWindow(this);
        }
        m_helpWindow->show();
        m_helpWindow->raise();
    });
    QAction* legend = AddCommand(res::ID_HELP_LEGEND, QStringLiteral("&Legend"));
    legend->setStatusTip(
        QStringLiteral("What every colour, shape and line of the network and the diagram means"));
    connect(legend, &QAction::triggered, this, [this] {
        if (m_legendWindow == nullptr) {
            m_legendWindow = new CLegendWindow(this);
        }
        m_legendWindow->show();
        m_legendWindow->raise();
    });
    QAction* keys = AddCommand(res::ID_HELP_SHORTCUTS, QStringLiteral("&Keyboard Shortcuts"));
    keys->setStatusTip(QStringLiteral("Every command that has a key"));
    connect(keys, &QAction::triggered, this, [this] {
        // Made afresh each time: the list is of the actions as they are now.
        delete m_shortcutsWindow;
        m_shortcutsWindow = new CShortcutsWindow(*this, this);
        m_shortcutsWindow->show();
    });
}

void CMainFrame::CreateFindActions() {
    // One Find per pane, each with the standard key while the focus is in that pane: the tree and the
    // diagram each find a state their own way.
    m_treeFind = new CFindStateBar(m_squadView, TreeStateFinder(*m_squadView));
    CFindStateBar::Finder diagramFinder;
    diagramFinder.count = [this](const QString& text) {
        return static_cast<int>(m_diagramView->FindStates(text).size());
    };
    diagramFinder.show = [this](const QString& text, int index) {
        return m_diagramView->ShowFoundState(text, index);
    };
    m_diagramFind = new CFindStateBar(m_diagramView, std::move(diagramFinder));
    const struct {
        int id;
        QWidget* pane;
        CFindStateBar* bar;
    } finds[] = {{res::ID_EDIT_FIND_IN_TREE, m_squadView, m_treeFind},
                 {res::ID_EDIT_FIND_IN_DIAGRAM, m_diagramView, m_diagramFind}};
    for (const auto& find : finds) {
        QAction* action = AddCommand(find.id, QStringLiteral("&Find State..."));
        action->setShortcuts(QKeySequence::Find);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setStatusTip(QStringLiteral("Find a state by its name"));
        find.pane->addAction(action);
        CFindStateBar* bar = find.bar;
        connect(action, &QAction::triggered, this, [bar] { bar->Open(); });
    }
}

void CMainFrame::AssignMnemonics(QMenu& menu) {
    const auto mnemonicOf = [](const QString& text) -> QChar {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == QLatin1Char('&')) {
                if (text[i + 1] != QLatin1Char('&')) {
                    return text[i + 1].toLower();
                }
                ++i;
            }
        }
        return {};
    };
    QSet<QChar> used;
    for (const QAction* action : menu.actions()) {
        const QChar mnemonic = mnemonicOf(action->text());
        if (!mnemonic.isNull()) {
            used.insert(mnemonic);
        }
    }
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || action->text().isEmpty()) {
            continue;
        }
        QString text = action->text();
        if (mnemonicOf(text).isNull()) {
            const qsizetype end =
                text.contains(QLatin1Char('\t')) ? text.indexOf(QLatin1Char('\t')) : text.size();
            qsizetype pick = -1;
            for (qsizetype i = 0; i < end && pick < 0; ++i) {
                if (text[i].isLetterOrNumber() && !used.contains(text[i].toLower())) {
                    pick = i;
                }
            }
            if (pick >= 0) {
                used.insert(text[pick].toLower());
                text.insert(pick, QLatin1Char('&'));
                action->setText(text);
            }
        }
        if (QMenu* submenu = action->menu()) {
            AssignMnemonics(*submenu);
            // A submenu rebuilt as it opens gets its mnemonics after it is rebuilt.
            if (!submenu->property("trellwickMnemonics").toBool()) {
                submenu->setProperty("trellwickMnemonics", true);
                connect(submenu, &QMenu::aboutToShow, submenu, [submenu] { AssignMnemonics(*submenu); });
            }
        }
    }
}

void CMainFrame::CreateSimulationActions() {
    const auto forward = [this](QAction* action, std::function<void()> Commands::*handler) {
        connect(action, &QAction::triggered, this, [this, handler] {
            if (m_commands.*handler) {
                (m_commands.*handler)();
            }
        });
    };
    QAction* reload =
        AddCommand(res::ID_FILE_RELOAD_STATE_MACHINES, QStringLiteral("Re&load State Machines\tCtrl+R"));
    reload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    reload->setStatusTip(QStringLiteral("Read the squad's state-machine files again"));
    forward(reload, &Commands::onReloadStateMachines);
    QAction* exportDiagram = AddCommand(res::ID_FILE_EXPORT_DIAGRAM, QStringLiteral("Export &Diagram..."));
    exportDiagram->setStatusTip(QStringLiteral("Save the state-machine diagram as a PNG or SVG picture"));
    forward(exportDiagram, &Commands::onExportDiagram);
    QAction* exportWorld = AddCommand(res::ID_FILE_EXPORT_WORLD, QStringLiteral("Export &World..."));
    exportWorld->setStatusTip(QStringLiteral("Save the whole network view as a PNG or SVG picture"));
    forward(exportWorld, &Commands::onExportWorld);
    QAction* exportRecording =
        AddCommand(res::ID_FILE_EXPORT_RECORDING, QStringLiteral("Export Re&cording..."));
    exportRecording->setStatusTip(QStringLiteral("Save the run recorded so far as an SQLite database"));
    // Until the first tick is recorded there is nothing to export.
    exportRecording->setEnabled(false);
    forward(exportRecording, &Commands::onExportRecording);

    QAction* timeLimit =
        AddCommand(res::ID_SIMULATION_SCRIPT_TIME_LIMIT, QStringLiteral("Script &Time Limit..."));
    timeLimit->setStatusTip(QStringLiteral("Set how long a script call may run before it is interrupted"));
    forward(timeLimit, &Commands::onScriptTimeLimit);

    // The clock's commands reach the simulation control once the panes exist.
    QAction* pause = AddCommand(res::ID_SIMULATION_PAUSE, QStringLiteral("&Pause\tSpace"));
    pause->setShortcut(QKeySequence(Qt::Key_Space));
    pause->setIcon(PauseButtonIcon());
    pause->setToolTip(QStringLiteral("Pause"));
    pause->setStatusTip(QStringLiteral("Stop the simulation where it is"));
    connect(pause, &QAction::triggered, this, [this] {
        if (m_simulation != nullptr) {
            m_simulation->TogglePause();
        }
    });
    QAction* step = AddCommand(res::ID_SIMULATION_STEP, QStringLiteral("&Step\tPeriod"));
    step->setShortcut(QKeySequence(Qt::Key_Period));
    step->setIcon(StepButtonIcon());
    step->setToolTip(QStringLiteral("Step one tick"));
    step->setStatusTip(QStringLiteral("Run one tick of 0.033 seconds while paused"));
    connect(step, &QAction::triggered, this, [this] {
        if (m_simulation != nullptr) {
            m_simulation->Step();
        }
    });
    auto* speeds = new QActionGroup(this);
    speeds->setExclusive(true);
    for (std::size_t i = 0; i < CSimulationControl::kSpeeds.size(); ++i) {
        const double speed = CSimulationControl::kSpeeds[i];
        QAction* action = AddCommand(res::ID_SIMULATION_SPEED_FIRST + static_cast<int>(i),
                                     QStringLiteral("\u00D7%1").arg(speed));
        action->setCheckable(true);
        action->setStatusTip(QStringLiteral("Run %1 ticks of 0.033 seconds a second")
                                 .arg(speed * 1000.0 / kTickMilliseconds, 0, 'f', 1));
        speeds->addAction(action);
        connect(action, &QAction::triggered, this, [this, speed] {
            if (m_simulation != nullptr) {
                m_simulation->SetSpeed(speed);
            }
        });
    }
}

void CMainFrame::CreateViewActions() {
    // The network view exists only once the client is made; these reach it through m_networkView.
    const auto onView = [this](QAction* action, std::function<void(CWaypointNetworkView&)> command) {
        connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
            if (m_networkView != nullptr) {
                command(*m_networkView);
            }
        });
    };
    QAction* zoomIn = AddCommand(res::ID_VIEW_ZOOM_IN, QStringLiteral("&Zoom In"));
    // The platform's own Zoom In key, and Ctrl+= for the plus that needs no Shift.
    QList<QKeySequence> zoomInKeys = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    if (!zoomInKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Equal))) {
        zoomInKeys << QKeySequence(Qt::CTRL | Qt::Key_Equal);
    }
    zoomIn->setShortcuts(zoomInKeys);
    zoomIn->setStatusTip(QStringLiteral("Show the network larger"));
    onView(zoomIn, [](CWaypointNetworkView& view) { view.ZoomIn(); });
    QAction* zoomOut = AddCommand(res::ID_VIEW_ZOOM_OUT, QStringLiteral("Zoom &Out"));
    zoomOut->setShortcuts(QKeySequence::ZoomOut);
    zoomOut->setStatusTip(QStringLiteral("Show the network smaller"));
    onView(zoomOut, [](CWaypointNetworkView& view) { view.ZoomOut(); });
    QAction* fit = AddCommand(res::ID_VIEW_FIT_NETWORK, QStringLiteral("&Fit Network"));
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    fit->setStatusTip(QStringLiteral("Show the whole network and every entity"));
    onView(fit, [](CWaypointNetworkView& view) { view.FitNetwork(); });
    QAction* actual = AddCommand(res::ID_VIEW_ACTUAL_SIZE, QStringLiteral("&Actual Size"));
    actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    actual->setStatusTip(QStringLiteral("Show the network at 25 pixels to a unit"));
    onView(actual, [](CWaypointNetworkView& view) { view.ActualSize(); });
    QAction* follow = AddCommand(res::ID_VIEW_FOLLOW, QStringLiteral("Follow &Watched Entity"));
    follow->setShortcut(QKeySequence(Qt::Key_F));
    follow->setCheckable(true);
    follow->setChecked(true);
    follow->setStatusTip(QStringLiteral("Keep the watched entity in sight in the network view"));
    connect(follow, &QAction::toggled, this, [this](bool on) {
        if (m_networkView != nullptr) {
            m_networkView->SetFollow(on);
        }
    });
    // Turned on by the user, following starts from the middle of the pane, not from wherever the entity
    // first crosses into the pane's inner part.
    connect(follow, &QAction::triggered, this, [this](bool on) {
        if (on && m_networkView != nullptr) {
            m_networkView->CentreWatchedEntity();
        }
    });
    QAction* inspector = AddCommand(res::ID_VIEW_INSPECTOR, QStringLiteral("&Inspector"));
    inspector->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    inspector->setCheckable(true);
    inspector->setChecked(true);
    inspector->setStatusTip(QStringLiteral("Show or hide everything about the watched entity"));
    QAction* reset = AddCommand(res::ID_VIEW_RESET_LAYOUT, QStringLiteral("&Reset Layout"));
    reset->setStatusTip(
        QStringLiteral("Put the window's panes, docks and toolbar back as they were at first"));
    connect(reset, &QAction::triggered, this, [this] { ResetLayout(); });
    CreateDiagramViewActions();
    for (int id : {res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_OUT, res::ID_VIEW_FIT_NETWORK,
                   res::ID_VIEW_ACTUAL_SIZE, res::ID_VIEW_FOLLOW, res::ID_VIEW_INSPECTOR}) {
        FindCommand(id)->setShortcutContext(Qt::WindowShortcut);
    }
}

void CMainFrame::CreateDiagramViewActions() {
    // No shortcuts: the network view's own take the keys, and the wheel with Ctrl zooms the diagram.
    const auto add = [this](int id, const char* text, const char* tip,
                            std::function<void(CSquadMemberStateMachineView&)> command) {
        QAction* action = AddCommand(id, QString::fromUtf8(text));
        action->setStatusTip(QString::fromUtf8(tip));
        connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
            if (m_diagramView != nullptr) {
                command(*m_diagramView);
            }
        });
    };
    add(res::ID_VIEW_DIAGRAM_ZOOM_IN, "Zoom I&n Diagram", "Show the diagram larger",
        [](CSquadMemberStateMachineView& view) { view.ZoomIn(); });
    add(res::ID_VIEW_DIAGRAM_ZOOM_OUT, "Zoom O&ut Diagram", "Show the diagram smaller",
        [](CSquadMemberStateMachineView& view) { view.ZoomOut(); });
    add(res::ID_VIEW_DIAGRAM_FIT, "Fit &Diagram", "Show the whole diagram in its pane",
        [](CSquadMemberStateMachineView& view) { view.FitDiagram(); });
    add(res::ID_VIEW_DIAGRAM_ACTUAL_SIZE, "Diagram &100 %", "Show the diagram at its own size",
        [](CSquadMemberStateMachineView& view) { view.ActualSize(); });
    QAction* follow = AddCommand(res::ID_VIEW_DIAGRAM_FOLLOW, QStringLiteral("Follow &Current State"));
    follow->setCheckable(true);
    follow->setChecked(true);
    follow->setStatusTip(QStringLiteral("Keep the current state in sight in the diagram"));
    connect(follow, &QAction::toggled, this, [this](bool on) {
        if (m_diagramView != nullptr) {
            m_diagramView->SetFollow(on);
        }
    });
}

void CMainFrame::CreateInspector() {
    m_inspectorDock = new QDockWidget(QStringLiteral("Inspector"), this);
    m_inspectorDock->setObjectName(QStringLiteral("inspectorDock"));
    m_inspectorDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_inspectorDock->setAccessibleName(QStringLiteral("Inspector"));
    m_inspector = new CWatchedEntityView(m_inspectorDock);
    m_inspector->setAccessibleName(QStringLiteral("Inspector"));
    m_inspectorDock->setWidget(m_inspector);
    addDockWidget(Qt::RightDockWidgetArea, m_inspectorDock);
    resizeDocks({m_inspectorDock}, {res::kInspectorWidth}, Qt::Horizontal);
    m_inspector->SetSource(&m_document, m_simulation);
    connect(m_inspectorDock, &QDockWidget::dockLocationChanged, this, [this] { UserArranged(); });
    connect(m_inspectorDock, &QDockWidget::topLevelChanged, this, [this] { UserArranged(); });
    QAction* toggle = FindCommand(res::ID_VIEW_INSPECTOR);
    connect(toggle, &QAction::toggled, m_inspectorDock, &QDockWidget::setVisible);
    connect(m_inspectorDock, &QDockWidget::visibilityChanged, this, [this, toggle](bool) {
        // visibilityChanged also reports a dock tabbed away behind another; the menu shows whether it is
        // open.
        toggle->setChecked(!m_inspectorDock->isHidden());
        if (!m_inspectorDock->isHidden()) {
            m_inspector->Refresh();
        }
    });
}

void CMainFrame::AddPaneDock(QDockWidget* dock, const QString& menuText) {
    if (dock == nullptr) {
        return;
    }
    QAction* toggle = dock->toggleViewAction();
    toggle->setText(menuText);
    if (dock->accessibleName().isEmpty()) {
        dock->setAccessibleName(dock->windowTitle());
    }
    if (std::find(m_paneDocks.begin(), m_paneDocks.end(), dock) == m_paneDocks.end()) {
        m_paneDocks.push_back(dock);
        connect(dock, &QDockWidget::dockLocationChanged, this, [this] { UserArranged(); });
        connect(dock, &QDockWidget::topLevelChanged, this, [this] { UserArranged(); });
        GiveRoomWhenOpened(dock);
    }
    if (m_viewMenu != nullptr) {
        // After the inspector and the docks before it, in the order they were made.
        m_viewMenu->removeAction(toggle);
        const QList<QAction*> entries = m_viewMenu->actions();
        QAction* before = nullptr;
        for (qsizetype i = entries.indexOf(FindCommand(res::ID_VIEW_INSPECTOR)) + 1; i < entries.size();
             ++i) {
            const bool ownDock = std::any_of(m_paneDocks.begin(), m_paneDocks.end(), [&](QDockWidget* d) {
                return d->toggleViewAction() == entries[i];
            });
            if (!ownDock) {
                before = entries[i];
                break;
            }
        }
        m_viewMenu->insertAction(before, toggle);
    }
    m_defaultState = saveState();
}

void CMainFrame::GiveRoomWhenOpened(QDockWidget* dock) {
    if (dock == nullptr) {
        return;
    }
    // The toggle turns on when the dock itself opens, not when the window shows it with the others or when
    // it comes to the front of its tabs.
    m_dockOpenings.push_back(
        connect(dock->toggleViewAction(), &QAction::toggled, this, [this, dock](bool visible) {
            if (m_applyingLayout) {
                return;
            }
            // Kept open when the first layout follows the window's size again.
            const auto kept = std::find(m_openedDocks.begin(), m_openedDocks.end(), dock);
            if (!visible) {
                if (kept != m_openedDocks.end()) {
                    m_openedDocks.erase(kept);
                }
                return;
            }
            if (kept == m_openedDocks.end()) {
                m_openedDocks.emplace_back(dock);
            }
            if (!isVisible() || dock->isFloating()) {
                return;
            }
            // Twice round the event loop: once for the window's layout to take the dock in, once more for
            // what the dock itself does on its first showing (the Messages pane fits itself to a line).
            QTimer::singleShot(0, this, [this, dock = QPointer<QDockWidget>(dock)] {
                QTimer::singleShot(0, this, [this, dock] {
                    if (dock != nullptr) {
                        GiveRoomToOpenedDock(dock);
                    }
                });
            });
        }));
}

void CMainFrame::KeepDiagramShare() {
    const QList<int> panes = m_innerSplitter->sizes();
    if (panes.size() == 2 && panes[0] + panes[1] > 0) {
        m_diagramShare = static_cast<double>(panes[1]) / (panes[0] + panes[1]);
    }
}

void CMainFrame::GiveRoomToOpenedDock(QDockWidget* dock) {
    if (m_applyingLayout || !isVisible() || dock->isHidden() || dock->isFloating()) {
        return;
    }
    const Qt::DockWidgetArea area = dockWidgetArea(dock);
    if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
        // Opened under the inspector, the dock comes at its own small height: the two share the column
        // where half of it is readable, and are tabs of one place where it is not.
        if (dock != m_inspectorDock && !m_inspectorDock->isHidden() && !m_inspectorDock->isFloating() &&
            dockWidgetArea(m_inspectorDock) == area && tabifiedDockWidgets(dock).isEmpty() &&
            dock->height() < kReadableSideDockHeight) {
            const int half = (dock->height() + m_inspectorDock->height()) / 2;
            if (half >= kReadableSideDockHeight) {
                resizeDocks({m_inspectorDock, dock}, {half, half}, Qt::Vertical);
            } else {
                tabifyDockWidget(m_inspectorDock, dock);
                dock->raise();
            }
            if (layout() != nullptr) {
                layout()->activate();
            }
        }
        OpenedSideDockInput input;
        input.dockWidth = dock->width();
        input.wanted = kOpenedSideDockWidth;
        input.treeWidth = m_squadView->width();
        input.treeMinimum = std::max(120, m_squadView->minimumSizeHint().width());
        input.networkWidth = m_innerSplitter->width();
        input.networkMinimum = (width() + 2) / 3 + 2 * m_innerSplitter->frameWidth();
        const OpenedSideDock plan = PlanOpenedSideDock(input);
        if (plan.dockWidth > input.dockWidth) {
            resizeDocks({dock}, {plan.dockWidth}, Qt::Horizontal);
            if (layout() != nullptr) {
                layout()->activate();
            }
            const int across = m_outerSplitter->width() - m_outerSplitter->handleWidth();
            m_outerSplitter->setSizes({plan.treeWidth, std::max(1, across - plan.treeWidth)});
        }
    } else if (m_diagramShare > 0.0) {
        // The column lost height to the dock, which the diagram alone would have given: both give their
        // share of it.
        const QList<int> panes = m_innerSplitter->sizes();
        const int column = panes.size() == 2 ? panes[0] + panes[1] : 0;
        if (column > 0) {
            const int diagram = static_cast<int>(column * m_diagramShare + 0.5);
            m_innerSplitter->setSizes({std::max(1, column - diagram), std::max(1, diagram)});
        }
    }
}

void CMainFrame::StartWithFirstLayout() {
    ApplyFirstLayout();
    m_firstLayoutPending = true;
}

void CMainFrame::UserArranged() {
    if (!m_applyingLayout) {
        m_firstLayoutPending = false;
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_firstLayoutPending && !m_relayoutQueued) {
        // After the window's own layout has taken the new size in.
        m_relayoutQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_relayoutQueued = false;
            if (m_firstLayoutPending) {
                // The first layout for the new size, with the docks the user has opened since still open.
                const std::vector<QPointer<QDockWidget>> opened = m_openedDocks;
                ApplyFirstLayout();
                for (QDockWidget* dock : opened) {
                    if (dock != nullptr) {
                        dock->show();
                    }
                }
            }
        });
    }
}

void CMainFrame::ApplyFirstLayout() {
    m_applyingLayout = true;
    restoreState(m_defaultState);
    m_inspectorDock->show();
    m_toolBar->show();
    statusBar()->show();
    FindCommand(res::ID_VIEW_STATUS_BAR)->setChecked(true);
    FindCommand(res::ID_VIEW_TOOLBAR)->setChecked(true);

    std::vector<QDockWidget*> bottom;
    int bottomHeight = 0;
    for (QDockWidget* dock : m_paneDocks) {
        if (!dock->isHidden() && !dock->isFloating() && dockWidgetArea(dock) == Qt::BottomDockWidgetArea) {
            bottom.push_back(dock);
            bottomHeight = std::max(bottomHeight, dock->minimumSizeHint().height());
        }
    }
    const auto heightOf = [](const QWidget* widget) {
        return widget->isHidden() ? 0 : std::max(widget->height(), widget->sizeHint().height());
    };
    FirstLayoutInput input;
    input.window = size();
    input.frameHeight = frameGeometry().height();
    input.chromeHeight = heightOf(menuBar()) + heightOf(m_toolBar) + heightOf(statusBar());
    input.dockSeparator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    input.splitterHandle = m_outerSplitter->handleWidth();
    input.paneFrame = 2 * m_innerSplitter->frameWidth();
    input.inspector = true;
    input.bottomDockHeight = bottomHeight;
    const FirstLayout plan = PlanFirstLayout(input);

    resizeDocks({m_inspectorDock}, {plan.inspectorWidth}, Qt::Horizontal);
    if (!bottom.empty()) {
        resizeDocks({bottom.front()}, {plan.bottomDockHeight}, Qt::Vertical);
    }
    // The splitters share out what the window's layout gave them, so that layout is settled first.
    if (layout() != nullptr) {
        layout()->activate();
    }
    const int across = m_outerSplitter->width() - m_outerSplitter->handleWidth();
    const int tree = std::min(plan.treeWidth, std::max(0, across - plan.networkWidth));
    m_outerSplitter->setSizes({tree, std::max(1, across - tree)});
    const int down =
        m_innerSplitter->height() - m_innerSplitter->handleWidth() - 2 * m_innerSplitter->frameWidth();
    const int diagram = std::max(1, down - plan.networkHeight);
    m_innerSplitter->setSizes({std::max(1, down - diagram), diagram});
    KeepDiagramShare();
    // The pane is no Q_OBJECT, so it is found by the name it gives itself.
    if (auto* messages = findChild<QDockWidget*>(QStringLiteral("messagesDock"), Qt::FindDirectChildrenOnly);
        messages != nullptr && messages->isVisible()) {
        static_cast<CMessagesPane*>(messages)->RefitAfterFirstLayout();
    }
    m_applyingLayout = false;
}

void CMainFrame::ResetLayout() {
    m_firstLayoutPending = false;
    m_openedDocks.clear();
    ApplyFirstLayout();
    m_networkView->ActualSize();
    m_networkView->ScrollToPosition(QPoint(0, 0));
    m_networkView->SetFollow(true);
}

void CMainFrame::UpdateSimulationCommands() {
    if (m_simulation == nullptr) {
        return;
    }
    QAction* pause = FindCommand(res::ID_SIMULATION_PAUSE);
    // A script error has stopped the run whatever the clock says: only a reload or another network goes on,
    // so the button shows it stopped and cannot pause it again.
    const bool stopped = m_document.IsStoppedByScriptError();
    const bool paused = m_simulation->IsPaused() || stopped;
    pause->setEnabled(!stopped);
    const QString text = paused ? QStringLiteral("&Resume\tSpace") : QStringLiteral("&Pause\tSpace");
    if (pause->text() != text) {
        pause->setText(text);
        pause->setIcon(paused ? ResumeButtonIcon() : PauseButtonIcon());
        pause->setToolTip(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        pause->setStatusTip(paused ? QStringLiteral("Let the simulation run again")
                                   : QStringLiteral("Stop the simulation where it is"));
    }
    FindCommand(res::ID_SIMULATION_STEP)->setEnabled(m_simulation->CanStep());
    const int speedId = res::ID_SIMULATION_SPEED_FIRST + static_cast<int>(m_simulation->GetSpeedIndex());
    FindCommand(speedId)->setChecked(true);
    m_speedButton->setText(QStringLiteral("Speed \u00D7%1").arg(m_simulation->GetSpeed()));
}

void CMainFrame::CreateMenus() {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->addAction(FindCommand(res::ID_FILE_OPEN));
    m_fileMenu->addAction(FindCommand(res::ID_FILE_RELOAD_STATE_MACHINES));
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(FindCommand(res::ID_FILE_EXPORT_DIAGRAM));
    m_fileMenu->addAction(FindCommand(res::ID_FILE_EXPORT_WORLD));
    m_fileMenu->addAction(FindCommand(res::ID_FILE_EXPORT_RECORDING));
    m_fileMenu->addSeparator();
    m_recentSeparator = m_fileMenu->addSeparator();
    m_fileMenu->addAction(FindCommand(res::ID_APP_EXIT));
    UpdateRecentFileMenu();

    // Undo and Redo of whichever pane has the focus (the editor's tab, the network's edits).
    m_editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_undoRouter = new CUndoRouter(this);
    m_editMenu->addAction(m_undoRouter->GetUndoAction());
    m_editMenu->addAction(m_undoRouter->GetRedoAction());
    connect(m_editMenu, &QMenu::aboutToShow, m_undoRouter, &CUndoRouter::Update);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewMenu = view;
    view->addAction(FindCommand(res::ID_VIEW_TOOLBAR));
    view->addAction(FindCommand(res::ID_VIEW_STATUS_BAR));
    view->addAction(FindCommand(res::ID_VIEW_INSPECTOR));
    view->addSeparator();
    for (int id :
         {res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_OUT, res::ID_VIEW_FIT_NETWORK, res::ID_VIEW_ACTUAL_SIZE}) {
        view->addAction(FindCommand(id));
    }
    view->addAction(FindCommand(res::ID_VIEW_FOLLOW));
    view->addSeparator();
    for (int id : {res::ID_VIEW_DIAGRAM_ZOOM_IN, res::ID_VIEW_DIAGRAM_ZOOM_OUT, res::ID_VIEW_DIAGRAM_FIT,
                   res::ID_VIEW_DIAGRAM_ACTUAL_SIZE, res::ID_VIEW_DIAGRAM_FOLLOW}) {
        view->addAction(FindCommand(id));
    }
    view->addSeparator();
    view->addAction(FindCommand(res::ID_VIEW_RESET_LAYOUT));

    QMenu* simulation = menuBar()->addMenu(QStringLiteral("&Simulation"));
    simulation->addAction(FindCommand(res::ID_SIMULATION_PAUSE));
    simulation->addAction(FindCommand(res::ID_SIMULATION_STEP));
    simulation->addSeparator();
    m_speedMenu = simulation->addMenu(QStringLiteral("Spee&d"));
    for (std::size_t i = 0; i < CSimulationControl::kSpeeds.size(); ++i) {
        m_speedMenu->addAction(FindCommand(res::ID_SIMULATION_SPEED_FIRST + static_cast<int>(i)));
    }
    simulation->addSeparator();
    simulation->addAction(FindCommand(res::ID_SIMULATION_SCRIPT_TIME_LIMIT));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(FindCommand(res::ID_HELP_CONTENTS));
    help->addAction(FindCommand(res::ID_HELP_LEGEND));
    help->addAction(FindCommand(res::ID_HELP_SHORTCUTS));
    help->addSeparator();
    help->addAction(FindCommand(res::ID_APP_ABOUT));

    // Menus others fill in later (and the ones they rebuild as they open) get their mnemonics as they open.
    for (QAction* entry : menuBar()->actions()) {
        if (QMenu* menu = entry->menu()) {
            connect(menu, &QMenu::aboutToShow, menu, [menu] { AssignMnemonics(*menu); });
        }
    }
}

// Rebuilds the whole list of entries instead of changing single ones. It must be called after the
// list of recent files changes, since each entry carries its position in that list, and a stale
// entry would open a different file.
void CMainFrame::UpdateRecentFileMenu() {
    for (QAction* action : m_recentActions) {
        m_fileMenu->removeAction(action);
        // Deleted later, not at once: the call may come from the callback of one of these actions,
        // which must outlive its own signal. Until the event loop deletes it the action still
        // exists, so it is taken out of the menu first.
        action->deleteLater();
    }
    m_recentActions.clear();
    const QStringList& files = m_recentFiles.GetFiles();
    if (files.isEmpty()) {
        // The greyed place holder of an empty list.
        auto* placeholder = new QAction(QStringLiteral("Recent File"), this);
        placeholder->setData(res::ID_FILE_MRU_FILE1);
        placeholder->setEnabled(false);
        m_recentActions.push_back(placeholder);
    }
    for (int i = 0; i < files.size(); ++i) {
        // Looked up while the menu is built, so the mark shows how things stood at the last
        // rebuild.
        const bool exists = m_recentFiles.Exists(i);
        // A file that is gone stays listed, marked, until it is chosen: then it leaves the list.
        auto* action = new QAction(
            m_recentFiles.GetMenuText(i) + (exists ? QString() : QStringLiteral(" (missing)")), this);
        action->setData(res::ID_FILE_MRU_FILE1 + i);
        action->setStatusTip(
            exists
                ? files[i]
                : QStringLiteral("%1 no longer exists; choose it to remove it from the list").arg(files[i]));
        // Captures the index, not the name. Entry 0 passes 0 to onRecentFile and has the id
        // ID_FILE_MRU_FILE1, entry 2 passes 2 and has that id plus 2.
        connect(action, &QAction::triggered, this, [this, i] {
            if (m_commands.onRecentFile) {
                m_commands.onRecentFile(i);
            }
        });
        m_recentActions.push_back(action);
    }
    // Inserting each one before the same separator keeps their order: the first goes in before it,
    // the second between the first and the separator.
    for (QAction* action : m_recentActions) {
        m_fileMenu->insertAction(m_recentSeparator, action);
    }
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    // The name under which saveState stores the toolbar's place; see the dock's name in
    // CreateInspector.
    m_toolBar->setObjectName(QStringLiteral("toolbar128"));
    m_toolBar->setIconSize(QSize(res::kToolbarButtonWidth, res::kToolbarButtonHeight));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->addAction(FindCommand(res::ID_FILE_OPEN));
    m_toolBar->addSeparator();
    m_toolBar->addAction(FindCommand(res::ID_APP_ABOUT));
    m_toolBar->addSeparator();
    m_toolBar->addAction(FindCommand(res::ID_SIMULATION_PAUSE));
    m_toolBar->addAction(FindCommand(res::ID_SIMULATION_STEP));
    m_speedButton = new QToolButton(m_toolBar);
    m_speedButton->setObjectName(QStringLiteral("speedButton"));
    m_speedButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_speedButton->setPopupMode(QToolButton::InstantPopup);
    // The button does not take ownership of the menu, which still belongs to the Simulation menu.
    // CreateMenus must have run by now.
    m_speedButton->setMenu(m_speedMenu);
    m_speedButton->setToolTip(QStringLiteral("Speed"));
    // Clicking the button leaves the keyboard focus in the pane that had it, so pane switching and
    // Copy, which look at the focus, are not upset.
    m_speedButton->setFocusPolicy(Qt::NoFocus);
    m_toolBar->addWidget(m_speedButton);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    QAction* toggle = FindCommand(res::ID_VIEW_TOOLBAR);
    // Linked both ways, so hiding the toolbar by other means than the menu also clears the check
    // mark.
    connect(toggle, &QAction::toggled, m_toolBar, &QToolBar::setVisible);
    connect(m_toolBar, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
}

void CMainFrame::CreateStatusBar() {
    statusBar()->showMessage(QString::fromUtf8(res::kIdleMessage));
    for (const char* text : res::kIndicators) {
        auto* indicator = new QLabel(QString::fromUtf8(text), statusBar());
        indicator->setObjectName(QString::fromUtf8(text));
        indicator->setAlignment(Qt::AlignCenter);
        // Wide enough for the text in the label's own font, plus 8 pixels in total that the
        // centred text leaves at its sides.
        indicator->setMinimumWidth(indicator->fontMetrics().horizontalAdvance(indicator->text()) + 8);
        // The lock keys' state cannot be read portably, so the indicators show their names greyed.
        indicator->setEnabled(false);
        statusBar()->addPermanentWidget(indicator);
        // Kept in the order of res::kIndicators. CreateClient takes the first three by index, so
        // the table needs at least three entries.
        m_indicators.push_back(indicator);
    }
    // Whenever a menu or tooltip message goes away, the pane falls back to the idle text.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        // Showing the idle text emits messageChanged again, this time with a text that is not
        // empty, so the handler does not go round in circles.
        if (message.isEmpty()) {
            statusBar()->showMessage(QString::fromUtf8(res::kIdleMessage));
        }
    });
}

void CMainFrame::CreateClient() {
    m_outerSplitter = new QSplitter(Qt::Horizontal, this);
    m_outerSplitter->setChildrenCollapsible(false);
    m_squadView = new CSquadView(m_outerSplitter);
    m_innerSplitter = new QSplitter(Qt::Vertical, m_outerSplitter);
    m_innerSplitter->setChildrenCollapsible(false);
    m_networkView = new CWaypointNetworkView(m_innerSplitter);
    m_diagramView = new CSquadMemberStateMachineView(m_innerSplitter);
    m_innerSplitter->setFrameShape(QFrame::StyledPanel);

    m_outerSplitter->addWidget(m_squadView);
    m_outerSplitter->addWidget(m_innerSplitter);
    m_outerSplitter->setStretchFactor(0, 0);
    m_outerSplitter->setStretchFactor(1, 1);
    m_outerSplitter->setSizes({res::kTreePaneWidth, 1000});
    m_innerSplitter->addWidget(m_networkView);
    m_innerSplitter->addWidget(m_diagramView);
    m_innerSplitter->setStretchFactor(0, 0);
    m_innerSplitter->setStretchFactor(1, 1);
    m_innerSplitter->setSizes({res::kNetworkPaneHeight, 100});
    setCentralWidget(m_outerSplitter);
    for (QSplitter* splitter : {m_outerSplitter, m_innerSplitter}) {
        connect(splitter, &QSplitter::splitterMoved, this, [this] { UserArranged(); });
    }
    connect(m_innerSplitter, &QSplitter::splitterMoved, this, [this] { KeepDiagramShare(); });
    m_squadView->setAccessibleName(QStringLiteral("Squad tree"));
    m_networkView->setAccessibleName(QStringLiteral("Network"));
    m_diagramView->setAccessibleName(QStringLiteral("State machine diagram"));
    m_outerSplitter->setAccessibleName(QStringLiteral("Panes"));
    m_innerSplitter->setAccessibleName(QStringLiteral("Network and diagram"));
    CreateFindActions();

    for (CView* view : std::initializer_list<CView*>{m_squadView, m_networkView, m_diagramView}) {
        m_document.AddView(view);
    }

    // The network view's timer is the clock; what each of its messages does is the control's to say.
    m_simulation = new CSimulationControl(m_document, *m_networkView, CWaypointNetworkView::kTimerId, this);
    m_networkView->SetSimulationControl(m_simulation);
    m_simulationStatus =
        new CSimulationStatus(m_document, *m_simulation, *statusBar(), *m_networkView->viewport());
    connect(m_simulation, &CSimulationControl::Changed, this, [this] { UpdateSimulationCommands(); });
    connect(m_simulation, &CSimulationControl::Ticked, this, [this] { UpdateSimulationCommands(); });
    // A script error stops the document without a word to the control; the status refresh notices it.
    m_simulationStatus->m_onRefresh = [this] { UpdateSimulationCommands(); };
    UpdateSimulationCommands();
    // The lock-key indicators give way first when the bar is narrow.
    m_simulationStatus->SetYieldingPanes({m_indicators[0], m_indicators[1], m_indicators[2]});

    // Follow is the view's; the menu shows what it is, also after the user's own scrolling turned it off.
    m_networkView->m_onFollowChanged = [this](bool on) { FindCommand(res::ID_VIEW_FOLLOW)->setChecked(on); };
    // A tap of Space over the network pane still pauses and resumes.
    m_networkView->m_onSpaceTapped = [this] { FindCommand(res::ID_SIMULATION_PAUSE)->trigger(); };
    CreateNetworkEditActions();
}

void CMainFrame::CreateNetworkEditActions() {
    m_networkEdit = new CNetworkEditMode(*m_networkView);
    m_networkEdit->WatchClosing(*this);
    QAction* edit = AddCommand(res::ID_VIEW_EDIT_NETWORK, QStringLiteral("Edit Networ&k"));
    edit->setShortcut(QKeySequence(Qt::Key_E));
    edit->setShortcutContext(Qt::WindowShortcut);
    edit->setCheckable(true);
    edit->setStatusTip(QStringLiteral("Move, add, connect and delete waypoints and points of interest"));
    connect(edit, &QAction::toggled, this, [this](bool on) { m_networkEdit->SetActive(on); });
    m_networkEdit->m_onActiveChanged = [edit](bool on) { edit->setChecked(on); };
    if (m_undoRouter != nullptr) {
        // Edit / Undo acts on the network's edits while the network pane has the focus in edit mode.
        CNetworkEditMode* mode = m_networkEdit;
        QUndoStack* stack = mode->GetUndoStack();
        m_undoRouter->AddOwner({m_networkView, [mode, stack] { return mode->IsActive() && stack->canUndo(); },
                                [mode, stack] { return mode->IsActive() && stack->canRedo(); },
                                [mode] { mode->Undo(); }, [mode] { mode->Redo(); }});
        connect(stack, &QUndoStack::indexChanged, m_undoRouter, &CUndoRouter::Update);
        connect(edit, &QAction::toggled, m_undoRouter, &CUndoRouter::Update);
    }
    addAction(edit);
    QAction* save = AddCommand(res::ID_FILE_SAVE_NETWORK, QStringLiteral("Save &Network"));
    save->setStatusTip(
        QStringLiteral("Write the edited network to its .wpn file, keeping the last version as FILE~"));
    connect(save, &QAction::triggered, this, [this] { m_networkEdit->SaveCommand(); });
    QAction* saveAs = AddCommand(res::ID_FILE_SAVE_NETWORK_AS, QStringLiteral("Save Network &As..."));
    saveAs->setStatusTip(QStringLiteral("Write the network to another .wpn file"));
    connect(saveAs, &QAction::triggered, this, [this] { m_networkEdit->SaveAsCommand(); });

    // Beside the commands they belong with: Save after Reload State Machines, Edit after Follow.
    const auto insertAfter = [](QMenu* menu, QAction* after, std::initializer_list<QAction*> actions) {
        const QList<QAction*> entries = menu->actions();
        const qsizetype at = entries.indexOf(after);
        QAction* before = at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr;
        for (QAction* action : actions) {
            menu->insertAction(before, action);
        }
    };
    insertAfter(m_fileMenu, FindCommand(res::ID_FILE_RELOAD_STATE_MACHINES), {save, saveAs});
    if (m_viewMenu != nullptr) {
        insertAfter(m_viewMenu, FindCommand(res::ID_VIEW_FOLLOW), {edit});
    }
}

// Moves the focus to the next or previous pane in a ring of tree, network and diagram.
void CMainFrame::SwitchPane(int step) {
    QWidget* panes[] = {m_squadView, m_networkView, m_diagramView};
    constexpr int count = 3;
    int current = -1;
    for (int i = 0; i < count; ++i) {
        // The focus may be in a pane or in a widget inside it. If it is elsewhere, as in the
        // inspector, or nowhere, `current` stays -1.
        if (panes[i]->isAncestorOf(QApplication::focusWidget()) || panes[i] == QApplication::focusWidget()) {
            current = i;
        }
    }
    // From outside the panes either direction leads to the tree. Otherwise the index wraps: C++
    // gives a negative remainder for a negative number, so stepping back from 0 yields -1 % 3 =
    // -1, then -1 + 3 = 2, the diagram. Stepping on from 2 yields 3 % 3 = 0; the added 3 is taken
    // off again by the outer remainder.
    const int next = current < 0 ? 0 : ((current + step) % count + count) % count;
    panes[next]->setFocus(Qt::ShortcutFocusReason);
}
