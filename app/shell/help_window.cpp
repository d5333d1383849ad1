#include "app/shell/help_window.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/document/data_files.h"
#include "app/views/waypoint_network_view.h"

namespace {

QDialogButtonBox* CloseButton(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

// An action's menu text as a reader sees it: no mnemonic marks, no key after a tab.
QString PlainText(const QAction& action) {
    QString text = action.text();
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        text.truncate(tab);
    }
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    if (text.endsWith(QStringLiteral("..."))) {
        text.chop(3);
    }
    return text.isEmpty() ? action.toolTip() : text;
}

}  // namespace

QString HelpDocumentFolder() {
    // Beside each data folder the program knows: share/doc/trellwick next to an installed share/trellwick,
    // the source tree's root next to its data/ (a run from the build tree).
    QStringList folders;
    for (const std::string& data : DataFileFolders()) {
        if (data == ".") {
            continue;
        }
        const QString base = QString::fromStdString(data);
        folders << base + QStringLiteral("/../doc/trellwick") << base + QStringLiteral("/..");
    }
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + QStringLiteral("/README.md"))) {
            return QDir::cleanPath(folder);
        }
    }
    return {};
}

QStringList HelpPages(const QString& folder) {
    if (folder.isEmpty()) {
        return {};
    }
    QStringList pages{QStringLiteral("README.md")};
    const QStringList docs =
        QDir(folder + QStringLiteral("/docs")).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    for (const QString& page : docs) {
        pages << QStringLiteral("docs/") + page;
    }
    return pages;
}

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent), m_folder(HelpDocumentFolder()) {
    setWindowTitle(QStringLiteral("Trellwick Help"));
    setAccessibleName(QStringLiteral("Help"));
    m_pages = HelpPages(m_folder);
    m_list = new QListWidget(this);
    m_list->setAccessibleName(QStringLiteral("Help pages"));
    for (const QString& page : m_pages) {
        m_list->addItem(page == QStringLiteral("README.md") ? QStringLiteral("Trellwick")
                                                            : QFileInfo(page).completeBaseName());
    }
    m_browser = new QTextBrowser(this);
    m_browser->setAccessibleName(QStringLiteral("Help page"));
    m_browser->setOpenExternalLinks(true);
    m_browser->setSearchPaths({m_folder});
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_list);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({160, 640});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(CloseButton(*this));
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < m_pages.size()) {
            ShowPage(m_pages[row]);
        }
    });
    if (m_pages.isEmpty()) {
        m_browser->setPlainText(QStringLiteral(
            "The documentation is not installed here: README.md and docs/ were not found beside "
            "the program."));
    } else {
        m_list->setCurrentRow(0);
    }
    resize(900, 640);
}

bool CHelpWindow::ShowPage(const QString& page) {
    const QString path = m_folder + QLatin1Char('/') + page;
    if (m_folder.isEmpty() || !QFileInfo::exists(path)) {
        return false;
    }
    m_browser->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    return true;
}

CLegendWindow::CLegendWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Legend"));
    setAccessibleName(QStringLiteral("Legend"));
    using Figure = CWaypointNetworkView::LegendFigure;
    const struct {
        Figure figure;
        const char* text;
    } rows[] = {
        {Figure::kWaypoint,
         "Waypoint: a circle in the colour its network file gives it; the arrow across it is its "
         "orientation"},
        {Figure::kOpenEdge, "Open edge: a green line, its green head at the waypoint it leads to"},
        {Figure::kClosedEdge, "Closed edge: a green line with a red head"},
        {Figure::kPointOfInterest, "Point of interest: a red circle"},
        {Figure::kGoalPoint,
         "The point of interest the squad is heading for: a red circle filled light grey"},
        {Figure::kMember,
         "Squad member: a blue circle; its arrow is its heading, in the colour its state machine gives it"},
        {Figure::kWatchedMember,
         "The watched member: a blue circle filled light grey. The goal point has the same grey fill; tell "
         "them apart by the outline, blue for a member, red for a point of interest"},
        {Figure::kLeader, "Squad leader: circle and arrow in the leader's own colour; it never moves"},
        {Figure::kPath,
         "The watched member's remaining path, through its waypoints to its goal: a black line"},
    };
    // The network view's own drawing code draws each figure.
    CWaypointNetworkView view;
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& entry : rows) {
        QImage picture(QSize(96, 48), QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            view.DrawLegendFigure(painter, entry.figure, picture.rect());
        }
        auto* figure = new QLabel(this);
        figure->setPixmap(QPixmap::fromImage(picture));
        figure->setAccessibleName(QString::fromUtf8(entry.text));
        auto* text = new QLabel(QString::fromUtf8(entry.text), this);
        text->setWordWrap(true);
        grid->addWidget(figure, row, 0);
        grid->addWidget(text, row, 1);
        ++row;
    }
    auto* diagram = new QLabel(
        QStringLiteral(
            "<p><b>The diagram</b> shows the watched entity's state machine: each state an "
            "ellipse, the current state's in <span style='color:#ff0000'>red</span>, the others in "
            "black; each transition an arrow to the state it leads to, labelled with what it "
            "tests or the script that decides it. Both views draw on white, whatever the "
            "window's colours.</p>"),
        this);
    diagram->setWordWrap(true);
    grid->addWidget(diagram, row, 0, 1, 2);
    ++row;
    auto* editing = new QLabel(
        QStringLiteral(
            "<p><b>Editing the network</b> (View \u25B8 Edit Network, E): a banner says so; each "
            "waypoint large enough on screen has a white square at its centre (drag it to move the "
            "waypoint) and a blue dot at its right (drag it to another waypoint to connect them); what the "
            "pointer is over is ringed or lined in orange, the waypoint a connection would reach in green. "
            "Ctrl+drag connects too; Shift held as the button is let go connects both ways. Double-click "
            "adds a waypoint; right-click offers what suits the place.</p>"),
        this);
    editing->setWordWrap(true);
    grid->addWidget(editing, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(CloseButton(*this));
    resize(620, sizeHint().height());
}

QStringList ShortcutRows(const QWidget& window) {
    QStringList rows;
    std::set<const QAction*> seen;
    QList<QAction*> actions = window.findChildren<QAction*>();
    actions += window.actions();
    for (const QAction* action : actions) {
        if (action->shortcuts().isEmpty() || !seen.insert(action).second) {
            continue;
        }
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) {
            keys << key.toString(QKeySequence::NativeText);
        }
        const QString text = PlainText(*action);
        rows << QStringLiteral("%1\t%2").arg(text.isEmpty() ? QStringLiteral("(window)") : text,
                                             keys.join(QStringLiteral(", ")));
    }
    rows.removeDuplicates();
    std::sort(rows.begin(), rows.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return rows;
}

CShortcutsWindow::CShortcutsWindow(const QWidget& window, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setAccessibleName(QStringLiteral("Keyboard Shortcuts"));
    auto* list = new QListWidget(this);
    list->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    for (const QString& row : ShortcutRows(window)) {
        const QStringList parts = row.split(QLatin1Char('\t'));
        list->addItem(QStringLiteral("%1  \u2014  %2").arg(parts.value(1), parts.value(0)));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list, 1);
    layout->addWidget(CloseButton(*this));
    resize(520, 560);
}
