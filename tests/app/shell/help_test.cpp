#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QTest>
#include <QTextBrowser>

#include "app/shell/find_state_bar.h"
#include "app/shell/help_window.h"
#include "app/shell/resources.h"
#include "app/views/watched_entity_view.h"
#include "tests/app/study_support.h"

namespace {

class HelpTest : public StudyTest {
protected:
    void SetUp() override {
        StartScene();
        Frame().showNormal();
        Frame().resize(1280, 900);
        QApplication::processEvents();
    }
};

TEST_F(HelpTest, F1OpensTheInstalledDocumentsInAHelpBrowser) {
    QTest::keyClick(&Frame(), Qt::Key_F1);
    ASSERT_NE(Frame().GetHelpWindow(), nullptr);
    EXPECT_TRUE(Frame().GetHelpWindow()->isVisible());
    const QStringList& pages = Frame().GetHelpWindow()->GetPages();
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.front(), "README.md");
    EXPECT_TRUE(pages.contains("docs/file-formats.md"));
    // Read as formatted text: the headings are headings, not "#" lines.
    const QTextBrowser* browser = Frame().GetHelpWindow()->GetBrowser();
    EXPECT_TRUE(browser->toPlainText().contains("Quick start"));
    EXPECT_FALSE(browser->toPlainText().contains("## Quick start"));
    EXPECT_TRUE(Frame().GetHelpWindow()->ShowPage("docs/file-formats.md"));
    EXPECT_TRUE(browser->source().path().endsWith("docs/file-formats.md"));
    EXPECT_FALSE(Frame().GetHelpWindow()->ShowPage("docs/no-such-page.md"));
}

TEST_F(HelpTest, TheLegendIsDrawnByTheViewsOwnFiguresAndSaysWhatTheGreyMeans) {
    using Figure = CWaypointNetworkView::LegendFigure;
    const auto draw = [this](Figure figure) {
        QImage image(QSize(96, 48), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        NetworkView().DrawLegendFigure(painter, figure, image.rect());
        return image;
    };
    const QColor grey(200, 200, 200);
    const struct {
        Figure figure;
        QColor outline;
        bool grey;
    } figures[] = {{Figure::kMember, QColor(0, 0, 255), false},      {Figure::kWatchedMember, QColor(0, 0, 255), true},
                   {Figure::kPointOfInterest, QColor(255, 0, 0), false}, {Figure::kGoalPoint, QColor(255, 0, 0), true},
                   {Figure::kOpenEdge, QColor(0, 255, 0), false},       {Figure::kPath, QColor(0, 0, 0), false}};
    for (const auto& f : figures) {
        const QImage image = draw(f.figure);
        SCOPED_TRACE(static_cast<int>(f.figure));
        EXPECT_GT(CountColour(image, image.rect(), f.outline), 20);
        EXPECT_EQ(CountColour(image, image.rect(), grey) > 100, f.grey);
    }
    // A closed edge's head is red on a green line.
    const QImage closed = draw(Figure::kClosedEdge);
    EXPECT_GT(CountColour(closed, closed.rect(), QColor(255, 0, 0)), 5);
    Trigger(res::ID_HELP_LEGEND);
    ASSERT_NE(Frame().GetLegendWindow(), nullptr);
    bool pointedOut = false;
    for (const QLabel* label : Frame().GetLegendWindow()->findChildren<QLabel*>()) {
        pointedOut = pointedOut || label->text().contains("same grey");
    }
    EXPECT_TRUE(pointedOut);
}

TEST_F(HelpTest, StandardCommandsHaveThePlatformsKeysAndTheListShowsEveryKey) {
    const struct {
        int id;
        QKeySequence::StandardKey key;
    } standard[] = {{res::ID_FILE_OPEN, QKeySequence::Open},       {res::ID_APP_EXIT, QKeySequence::Quit},
                    {res::ID_VIEW_ZOOM_IN, QKeySequence::ZoomIn},  {res::ID_VIEW_ZOOM_OUT, QKeySequence::ZoomOut},
                    {res::ID_HELP_CONTENTS, QKeySequence::HelpContents}, {res::ID_EDIT_FIND_IN_TREE, QKeySequence::Find},
                    {res::ID_EDIT_FIND_IN_DIAGRAM, QKeySequence::Find}};
    for (const auto& s : standard) {
        for (const QKeySequence& key : QKeySequence::keyBindings(s.key)) {
            EXPECT_TRUE(Command(s.id)->shortcuts().contains(key)) << s.id << " " << key.toString().toStdString();
        }
    }
    EXPECT_TRUE(Command(res::ID_APP_EXIT)->shortcuts().contains(QKeySequence("Ctrl+Q")));
    // The list is the actions': every key of every command is in it.
    const QStringList rows = ShortcutRows(Frame());
    for (const QAction* action : Frame().findChildren<QAction*>()) {
        for (const QKeySequence& key : action->shortcuts()) {
            const QString text = key.toString(QKeySequence::NativeText);
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(text); }))
                << text.toStdString();
        }
    }
    EXPECT_TRUE(rows.contains("Exit\tCtrl+Q"));
    Trigger(res::ID_HELP_SHORTCUTS);
    EXPECT_NE(Frame().GetShortcutsWindow(), nullptr);
}

TEST_F(HelpTest, FindActsOnThePaneThatHasTheFocus) {
    for (const int id : {res::ID_EDIT_FIND_IN_TREE, res::ID_EDIT_FIND_IN_DIAGRAM}) {
        EXPECT_EQ(Command(id)->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
    // In the tree: the first state named so, then the next, and Escape gives the focus back.
    Tree().setFocus();
    QTest::keyClick(&Tree(), Qt::Key_F, Qt::ControlModifier);
    CFindStateBar* bar = Frame().GetTreeFindBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(Frame().GetDiagramFindBar()->isVisible());
    QTest::keyClicks(bar, "od");
    ASSERT_NE(Tree().currentItem(), nullptr);
    EXPECT_EQ(Tree().currentItem()->text(0), "Odd");
    const QTreeWidgetItem* first = Tree().currentItem();
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(Tree().currentItem()->text(0), "Odd");
    EXPECT_NE(Tree().currentItem(), first);
    QTest::keyClicks(bar, "xyz");
    EXPECT_FALSE(bar->Found());
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(Tree().hasFocus());

    // In the diagram: the state shown in the middle of the pane.
    Doc().SetWatchedEntity(Members()[0]);
    ASSERT_TRUE(Diagram().GetPaneMessage().isEmpty());
    Diagram().setFocus();
    QTest::keyClick(&Diagram(), Qt::Key_F, Qt::ControlModifier);
    CFindStateBar* diagramBar = Frame().GetDiagramFindBar();
    ASSERT_TRUE(diagramBar->isVisible());
    QTest::keyClicks(diagramBar, "even");
    EXPECT_TRUE(diagramBar->Found());
    QTest::keyClicks(diagramBar, "xyz");
    EXPECT_FALSE(diagramBar->Found());
}

TEST_F(HelpTest, EveryMenuEntryHasAMnemonicOfItsOwnAndEveryPaneAName) {
    std::function<void(QMenu&)> check = [&](QMenu& menu) {
        Q_EMIT menu.aboutToShow();
        QSet<QChar> used;
        for (QAction* entry : menu.actions()) {
            if (entry->isSeparator()) {
                continue;
            }
            const QString text = entry->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            ASSERT_GE(at, 0) << text.toStdString();
            ASSERT_LT(at + 1, text.size()) << text.toStdString();
            EXPECT_FALSE(used.contains(text[at + 1].toLower())) << text.toStdString();
            used.insert(text[at + 1].toLower());
            if (entry->menu() != nullptr) {
                check(*entry->menu());
            }
        }
    };
    for (QAction* entry : Frame().menuBar()->actions()) {
        SCOPED_TRACE(entry->text().toStdString());
        check(*entry->menu());
    }
    std::vector<const QWidget*> panes{&Tree(), &NetworkView(), &Diagram(), Frame().GetInspector()};
    for (const QDockWidget* dock : Frame().findChildren<QDockWidget*>()) {
        panes.push_back(dock);
    }
    for (const QWidget* pane : panes) {
        EXPECT_FALSE(pane->accessibleName().isEmpty()) << pane->objectName().toStdString();
    }
}

TEST_F(HelpTest, UnderADarkPaletteTheNetworkStaysOnWhite) {
    const QPalette before = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(dark);
    QApplication::processEvents();
    QImage pane(NetworkView().GetClientSize(), QImage::Format_RGB32);
    pane.fill(Qt::black);
    {
        QPainter painter(&pane);
        NetworkView().PaintClient(painter, pane.rect());
    }
    EXPECT_GT(CountColour(pane, pane.rect(), Qt::white), pane.width() * pane.height() / 2);
    EXPECT_EQ(Tree().palette().color(QPalette::Base), QColor(30, 30, 30));
    QApplication::setPalette(before);
}

}  // namespace
