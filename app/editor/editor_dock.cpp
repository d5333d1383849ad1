#include "app/editor/editor_dock.h"

#include <QAction>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/document/data_files.h"
#include "app/document/file_safety.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/document/view_menu.h"

namespace {

// Rows the Problems list shows before it scrolls.
constexpr int kProblemRows = 5;

// The height of a list with a header and `rows` rows, measured on its first row when it has one.
int ProblemsHeight(const QTreeWidget& list, int rows) {
    int row = list.topLevelItemCount() > 0 ? list.sizeHintForRow(0) : -1;
    if (row <= 0) {
        row = list.fontMetrics().height() + 4;
    }
    return list.header()->sizeHint().height() + rows * row + 2 * list.frameWidth();
}

}  // namespace

CEditorDock::CEditorDock(QWidget* parent)
    : QDockWidget(QStringLiteral("Editor"), parent),
      m_tabs(new QTabWidget()),
      m_problems(new QTreeWidget()),
      m_watcher(new QFileSystemWatcher(this)) {
    setObjectName(QStringLiteral("EditorDock"));
    setAccessibleName(QStringLiteral("Editor"));
    m_tabs->setAccessibleName(QStringLiteral("Editor files"));
    m_problems->setAccessibleName(QStringLiteral("Problems"));
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_tabs->setDocumentMode(true);
    splitter->addWidget(m_tabs);
    m_problems->setColumnCount(3);
    m_problems->setHeaderLabels({QStringLiteral("Problem"), QStringLiteral("File"), QStringLiteral("Line")});
    m_problems->setRootIsDecorated(false);
    m_problems->header()->setStretchLastSection(false);
    m_problems->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    splitter->addWidget(m_problems);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(0, false);
    // The code is what the dock is for: the list asks for a few rows only, and one while it is empty.
    m_problems->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_problems->setMaximumHeight(ProblemsHeight(*m_problems, 1));
    setWidget(splitter);

    const auto addShortcut = [this](const QKeySequence& keys, const std::function<void()>& run) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
    };
    addShortcut(QKeySequence::Save, [this] { Save(); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space), [this] {
        if (CEditorTab* tab = GetCurrentTab()) {
            tab->Complete();
        }
    });
    addShortcut(QKeySequence(Qt::Key_F12), [this] {
        if (CEditorTab* tab = GetCurrentTab()) {
            tab->GoToDefinition();
        }
    });
    connect(m_problems, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        OpenFileAt(item->data(1, Qt::UserRole).toString().toStdString(), item->text(2).toInt());
    });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &CEditorDock::OnFileChanged);
    m_reportProblem = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("Editor"), text);
    };
    m_askTakeDiskVersion = [this](const QString& path) {
        return QMessageBox::question(
                   this, QStringLiteral("Editor"),
                   QStringLiteral("%1 changed on disk while it has unsaved edits here.\n"
                                  "Load the file from disk? Your edits stay on the undo stack.")
                       .arg(path),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
}

CEditorDock::~CEditorDock() = default;

CEditorDock* CEditorDock::AttachTo(QMainWindow& frame) {
    auto* dock = new CEditorDock(&frame);
    frame.addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    dock->toggleViewAction()->setText(QStringLiteral("&Editor"));
    InsertIntoViewMenu(frame, dock->toggleViewAction());
    return dock;
}

void CEditorDock::Report(const QString& text) {
    if (m_reportProblem) {
        m_reportProblem(text);
    }
}

std::vector<CEditorTab*> CEditorDock::GetTabs() const {
    std::vector<CEditorTab*> tabs;
    for (int i = 0; i < m_tabs->count(); ++i) {
        tabs.push_back(static_cast<CEditorTab*>(m_tabs->widget(i)));
    }
    return tabs;
}

CEditorTab* CEditorDock::GetCurrentTab() const {
    return static_cast<CEditorTab*>(m_tabs->currentWidget());
}

CEditorTab* CEditorDock::FindTab(const std::string& path) const {
    for (CEditorTab* tab : GetTabs()) {
        if (SameFile(tab->GetPath(), path)) {
            return tab;
        }
    }
    return nullptr;
}

CEditorTab* CEditorDock::AddTab(const std::string& path, std::string& refusal) {
    auto* tab = new CEditorTab();
    tab->SetLeaderRole(SameFile(path, FindDataFile(m_scenario.leaderMachine)));
    if (!tab->Load(path, refusal)) {
        delete tab;
        return nullptr;
    }
    tab->m_onChecked = [this] { UpdateProblems(); };
    tab->m_onModifiedChanged = [this] { UpdateTitles(); };
    m_tabs->addTab(tab, QString());
    m_watcher->addPath(QString::fromStdString(path));
    UpdateTitles();
    UpdateProblems();
    if (m_onTabAdded) {
        m_onTabAdded(*tab);
    }
    return tab;
}

void CEditorDock::OpenScenario(const CTrellwickDoc::ScenarioFiles& files) {
    m_scenario = files;
    const std::vector<std::string> paths{AbsolutePath(FindDataFile(files.network)),
                                         AbsolutePath(FindDataFile(files.leaderMachine)),
                                         AbsolutePath(FindDataFile(files.memberMachine))};
    for (CEditorTab* tab : GetTabs()) {
        bool keep = tab->IsModified();
        for (const std::string& path : paths) {
            keep = keep || SameFile(tab->GetPath(), path);
        }
        if (!keep) {
            m_watcher->removePath(QString::fromStdString(tab->GetPath()));
            m_tabs->removeTab(m_tabs->indexOf(tab));
            delete tab;
        }
    }
    for (const std::string& path : paths) {
        if (CEditorTab* tab = FindTab(path)) {
            tab->SetLeaderRole(SameFile(path, FindDataFile(files.leaderMachine)));
            tab->CheckNow();
            continue;
        }
        if (std::string refusal; AddTab(path, refusal) == nullptr) {
            Report(QString::fromStdString(refusal));
        }
    }
}

CEditorTab* CEditorDock::OpenFileAt(const std::string& file, int line) {
    const std::string path = AbsolutePath(file);
    CEditorTab* tab = FindTab(path);
    if (tab == nullptr) {
        std::string refusal;
        tab = AddTab(path, refusal);
        if (tab == nullptr) {
            Report(QString::fromStdString(refusal));
            return nullptr;
        }
    }
    show();
    raise();
    m_tabs->setCurrentWidget(tab);
    tab->GoToLine(line);
    return tab;
}

bool CEditorDock::Save(CEditorTab* tab) {
    tab = tab != nullptr ? tab : GetCurrentTab();
    if (tab == nullptr) {
        return false;
    }
    std::string error;
    if (!tab->Save(error)) {
        Report(QStringLiteral("%1 was not saved: %2\nThe text stays in the editor.")
                   .arg(QString::fromStdString(tab->GetPath()), QString::fromStdString(error)));
        return false;
    }
    // A file replaced by a rename is a new file to the watcher.
    m_watcher->removePath(QString::fromStdString(tab->GetPath()));
    m_watcher->addPath(QString::fromStdString(tab->GetPath()));
    UpdateTitles();
    tab->CheckNow();
    if (m_onSaved) {
        m_onSaved(tab->GetPath());
    }
    return true;
}

bool CEditorDock::WroteAsOnDisk(const std::string& path) const {
    const CEditorTab* tab = FindTab(path);
    return tab != nullptr && !tab->IsModified() && tab->DiskMatches();
}

void CEditorDock::OnFileChanged(const QString& changed) {
    CEditorTab* tab = FindTab(changed.toStdString());
    if (QFileInfo::exists(changed)) {
        m_watcher->addPath(changed);
    }
    if (tab == nullptr || tab->DiskMatches()) {
        return;
    }
    if (tab->IsModified() && !(m_askTakeDiskVersion && m_askTakeDiskVersion(changed))) {
        return;
    }
    if (std::string error; !tab->Revert(error)) {
        Report(QStringLiteral("%1 changed on disk and cannot be read again: %2")
                   .arg(changed, QString::fromStdString(error)));
    }
}

void CEditorDock::UpdateTitles() {
    for (int i = 0; i < m_tabs->count(); ++i) {
        const auto* tab = static_cast<CEditorTab*>(m_tabs->widget(i));
        const QString name =
            QString::fromStdString(std::filesystem::path(tab->GetPath()).filename().string());
        m_tabs->setTabText(i, tab->IsModified() ? name + QStringLiteral(" *") : name);
        m_tabs->setTabToolTip(i, QString::fromStdString(tab->GetPath()));
    }
}

void CEditorDock::UpdateProblems() {
    m_problems->clear();
    for (const CEditorTab* tab : GetTabs()) {
        const QString path = QString::fromStdString(tab->GetPath());
        const QString name =
            QString::fromStdString(std::filesystem::path(tab->GetPath()).filename().string());
        for (const TextFinding& finding : tab->GetFindings()) {
            auto* item = new QTreeWidgetItem(m_problems);
            item->setText(0, QStringLiteral("%1: %2").arg(finding.severity == DiagnosticSeverity::Error
                                                              ? QStringLiteral("error")
                                                              : QStringLiteral("warning"),
                                                          QString::fromStdString(finding.message)));
            item->setText(1, name);
            item->setData(1, Qt::UserRole, path);
            item->setText(2, QString::number(finding.line));
        }
    }
    // Empty, it is a header and a row: where it is, out of the code's way.
    m_problems->setMaximumHeight(
        ProblemsHeight(*m_problems, m_problems->topLevelItemCount() > 0 ? kProblemRows : 1));
    FitProblems();
}

void CEditorDock::FitProblems() {
    // A splitter keeps the place it gave the list by its size hint, even where the list may not fill it:
    // what the list cannot take goes to the code.
    auto* splitter = qobject_cast<QSplitter*>(widget());
    if (splitter == nullptr || splitter->count() != 2) {
        return;
    }
    const QList<int> sizes = splitter->sizes();
    const int list = std::min(sizes[1], m_problems->maximumHeight());
    if (sizes[1] > list) {
        splitter->setSizes({sizes[0] + sizes[1] - list, list});
    }
}

void CEditorDock::resizeEvent(QResizeEvent* event) {
    QDockWidget::resizeEvent(event);
    // After the splitter has shared out its new size.
    QTimer::singleShot(0, this, [this] { FitProblems(); });
}
