/*
 * Builds the main window: command actions, menus, toolbar, status bar, and the squad, network and
 * diagram views in two nested splitters. Actions are registered under a numeric command id and
 * looked up again by that id, so the menus and the toolbar share one action and its state. Open,
 * Exit, About and the recent files leave through the callbacks in m_commands; pane switching and
 * bar visibility are handled here. The recent-file entries are the part that is rebuilt, from
 * m_recentFiles.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "app/app_icon.h"
#include "app/recent_file_list.h"
#include "app/resources.h"
#include "app/squad_member_state_machine_view.h"
#include "app/squad_view.h"
#include "app/trellwick_doc.h"
#include "app/waypoint_network_view.h"

// The calls below depend on their order: CreateActions fills the list that CreateMenus and
// CreateToolBar search by id, and a lookup made earlier would give them a null action.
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
}

CMainFrame::~CMainFrame() = default;

// The id travels in the action's data, where FindCommand reads it back. The window is the parent
// and so deletes the action; showing it in a menu or toolbar is left to the caller.
QAction* CMainFrame::AddCommand(int id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setData(id);
    m_commandActions.push_back(action);
    return action;
}

// Linear search that returns the first match, or null for an id that was not registered. The
// callers in this class use the result unchecked, so a new menu or toolbar command needs its
// AddCommand in CreateActions first.
QAction* CMainFrame::FindCommand(int id) const {
    for (QAction* action : m_commandActions) {
        if (action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

void CMainFrame::CreateActions() {
    // The text after the tab only fills the menu's shortcut column; setShortcut is what makes the
    // key work, so the two must be changed together.
    QAction* open = AddCommand(res::ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setIcon(OpenButtonIcon());
    open->setToolTip(QStringLiteral("Open"));
    open->setStatusTip(QStringLiteral("Open another waypoint network"));
    connect(open, &QAction::triggered, this, [this] {
        if (m_commands.onFileOpen) {
            m_commands.onFileOpen();
        }
    });

    QAction* exit = AddCommand(res::ID_APP_EXIT, QStringLiteral("E&xit"));
    exit->setStatusTip(QStringLiteral("Quit the application"));
    connect(exit, &QAction::triggered, this, [this] {
        // Without a callback the command still closes the window, whereas Open and About then do
        // nothing.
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
    // Connected after setChecked(true), so setting the initial state does not run the handler. The
    // toolbar's toggle is connected in CreateToolBar instead, because m_toolBar does not exist
    // yet.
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
        // These actions appear in no menu or toolbar, and Qt delivers a shortcut only for an
        // action that belongs to a widget, so the window itself must hold them.
        addAction(action);
    }
    connect(FindCommand(res::ID_NEXT_PANE), &QAction::triggered, this, [this] { SwitchPane(+1); });
    connect(FindCommand(res::ID_PREV_PANE), &QAction::triggered, this, [this] { SwitchPane(-1); });
}

void CMainFrame::CreateMenus() {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->addAction(FindCommand(res::ID_FILE_OPEN));
    m_fileMenu->addSeparator();
    // The recent files are inserted in front of this second separator, giving Open, separator,
    // recent files, separator, Exit. UpdateRecentFileMenu needs both the menu and this separator
    // to be set.
    m_recentSeparator = m_fileMenu->addSeparator();
    m_fileMenu->addAction(FindCommand(res::ID_APP_EXIT));
    UpdateRecentFileMenu();

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(FindCommand(res::ID_VIEW_TOOLBAR));
    view->addAction(FindCommand(res::ID_VIEW_STATUS_BAR));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(FindCommand(res::ID_APP_ABOUT));
}

// Throws away the old entries and builds new ones, so it must run again after the list changes:
// each entry's handler captures its position, which would otherwise point at a different file.
void CMainFrame::UpdateRecentFileMenu() {
    for (QAction* action : m_recentActions) {
        m_fileMenu->removeAction(action);
        // Deletion waits for the event loop, so a rebuild reached from one of these entries' own
        // triggered signal does not destroy the sender while it is still emitting.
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
        auto* action = new QAction(m_recentFiles.GetMenuText(i), this);
        // Ids run upward from ID_FILE_MRU_FILE1 by list position: the third file has i = 2 and the
        // id ID_FILE_MRU_FILE1 + 2.
        action->setData(res::ID_FILE_MRU_FILE1 + i);
        action->setStatusTip(files[i]);
        connect(action, &QAction::triggered, this, [this, i] {
            if (m_commands.onRecentFile) {
                m_commands.onRecentFile(i);
            }
        });
        m_recentActions.push_back(action);
    }
    // Each insertion lands directly above the separator and below the previous one, so the menu
    // keeps the order of the list.
    for (QAction* action : m_recentActions) {
        m_fileMenu->insertAction(m_recentSeparator, action);
    }
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_toolBar->setObjectName(QStringLiteral("toolbar128"));
    m_toolBar->setIconSize(QSize(res::kToolbarButtonWidth, res::kToolbarButtonHeight));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->addAction(FindCommand(res::ID_FILE_OPEN));
    m_toolBar->addSeparator();
    m_toolBar->addAction(FindCommand(res::ID_APP_ABOUT));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    QAction* toggle = FindCommand(res::ID_VIEW_TOOLBAR);
    // The two connections keep the check mark and the toolbar in step in both directions. They do
    // not chase each other, because setChecked emits nothing when the state is already the same.
    connect(toggle, &QAction::toggled, m_toolBar, &QToolBar::setVisible);
    connect(m_toolBar, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
}

void CMainFrame::CreateStatusBar() {
    statusBar()->showMessage(QString::fromUtf8(res::kIdleMessage));
    for (const char* text : res::kIndicators) {
        auto* indicator = new QLabel(QString::fromUtf8(text), statusBar());
        indicator->setObjectName(QString::fromUtf8(text));
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setMinimumWidth(indicator->fontMetrics().horizontalAdvance(indicator->text()) + 8);
        // The lock keys' state cannot be read portably, so the indicators show their names greyed.
        indicator->setEnabled(false);
        // Permanent widgets sit at the right and stay visible while a temporary message is shown
        // on the left.
        statusBar()->addPermanentWidget(indicator);
        m_indicators.push_back(indicator);
    }
    // Whenever a menu or tooltip message goes away, the pane falls back to the idle text.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        // Showing the idle text emits messageChanged again, now with that text; since it is not
        // empty, the handler stops there.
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
    // Stretch 0 against 1 gives extra width to the right side when the window grows, while the
    // squad pane keeps its own. The inner splitter does the same with height, in favour of the
    // diagram.
    m_outerSplitter->setStretchFactor(0, 0);
    m_outerSplitter->setStretchFactor(1, 1);
    // The splitter fits these numbers to the width it really has, so 1000 is a share for the right
    // side and does not set the window's size.
    m_outerSplitter->setSizes({res::kTreePaneWidth, 1000});
    m_innerSplitter->addWidget(m_networkView);
    m_innerSplitter->addWidget(m_diagramView);
    m_innerSplitter->setStretchFactor(0, 0);
    m_innerSplitter->setStretchFactor(1, 1);
    m_innerSplitter->setSizes({res::kNetworkPaneHeight, 100});
    setCentralWidget(m_outerSplitter);

    // The views are registered once all of them exist. The list names CView* because the three
    // pointers have different types and no common one could be deduced.
    for (CView* view : std::initializer_list<CView*>{m_squadView, m_networkView, m_diagramView}) {
        m_document.AddView(view);
    }
}

// Moves the focus by `step` panes and wraps at both ends. Adding count before the second remainder
// handles C++'s negative remainders: from pane 0 with step -1, -1 % 3 is -1, plus 3 is 2, the last
// pane. When no pane has the focus, pane 0 gets it in either direction.
void CMainFrame::SwitchPane(int step) {
    QWidget* panes[] = {m_squadView, m_networkView, m_diagramView};
    constexpr int count = 3;
    int current = -1;
    for (int i = 0; i < count; ++i) {
        // The focus may be on a child inside a pane, so ancestors count too. With no focus widget
        // nothing matches and current stays -1.
        if (panes[i]->isAncestorOf(QApplication::focusWidget()) || panes[i] == QApplication::focusWidget()) {
            current = i;
        }
    }
    const int next = current < 0 ? 0 : ((current + step) % count + count) % count;
    panes[next]->setFocus(Qt::ShortcutFocusReason);
}
