// workbench_tour: the pictures of docs/workbench/, taken by going through the workbench's steps in the window
// (offscreen): a new scenario, a state and a Python transition added from the diagram, a mistake marked as
// it is typed, mended, saved, and the squad taking the new state.
//   workbench_tour OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/document/trellwick_doc.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/diagram_edits.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"

namespace {

QString g_folder;
int g_failures = 0;

void Save(QWidget& widget, const char* name) {
    QApplication::processEvents();
    const QString path = QDir(g_folder).filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "workbench_tour: could not write %s\n", path.toLocal8Bit().constData());
        ++g_failures;
    }
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "workbench_tour: %s\n", what);
        ++g_failures;
    }
}

void Fill(QDialog& dialog, const char* name, const QString& text) {
    if (auto* line = dialog.findChild<QLineEdit*>(QString::fromLatin1(name))) {
        line->clear();
        QTest::keyClicks(line, text);
    }
}

void Type(CEditorTab& tab, const std::string& was, const std::string& text) {
    const std::size_t at = tab.GetText().find(was);
    if (at == std::string::npos) {
        Check(false, "the text to replace is not there");
        return;
    }
    QsciScintilla& editor = *tab.GetEditor();
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(at),
                         static_cast<long>(at + was.size()));
    editor.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, static_cast<unsigned long>(0), text.c_str());
    editor.setFocus();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: workbench_tour OUTPUT_FOLDER\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    QTemporaryDir work;

    CommandLineOptions line;
    line.seed = 11;
    SeedScripts(line);
    CTrellwickApp::Options options;
    options.settingsFile = work.filePath(QStringLiteral("settings.ini"));
    options.seed = 11;
    options.watchStateMachineFiles = false;
    CTrellwickApp app(options);
    if (!app.InitInstance()) {
        return 1;
    }
    CMainFrame& frame = *app.GetMainFrame();
    frame.showNormal();
    frame.resize(1280, 800);
    CSquadMemberStateMachineView& diagram = *frame.GetDiagramView();
    diagram.SetWaitForLayouts(true);
    CEditorDock& editor = *app.GetEditor();
    CDiagramEdits& edits = *app.GetDiagramEdits();
    const auto timer = [&](int messages) {
        for (int i = 0; i < messages; ++i) {
            frame.GetNetworkView()->OnTimer(CWaypointNetworkView::kTimerId);
        }
        QApplication::processEvents();
    };

    // File / New Scenario.
    const QString scenario = work.filePath(QStringLiteral("patrol"));
    app.m_chooseNewScenarioFolder = [scenario] { return scenario; };
    for (QAction* menu : frame.menuBar()->actions()) {
        if (menu->text() == QStringLiteral("&File")) {
            for (QAction* entry : menu->menu()->actions()) {
                if (entry->text() == QStringLiteral("New &Scenario...")) {
                    entry->trigger();
                }
            }
        }
    }
    timer(3);
    // The editor in the inspector's place, as tall as it can be.
    frame.GetInspectorDock()->hide();
    editor.toggleViewAction()->trigger();
    frame.resizeDocks({&editor}, {620}, Qt::Horizontal);
    editor.OpenFileAt(app.GetDocument()->GetScenarioFiles().memberMachine, 1);
    Save(frame, "01-new-scenario.png");

    // The diagram's context menu; `picture` names the menu's picture (or none).
    const auto menuEntry = [&](const QPoint& at, const QString& text, const char* picture) {
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                Check(false, "no context menu");
                return;
            }
            if (picture != nullptr) {
                Save(*menu, picture);
            }
            for (QAction* entry : menu->actions()) {
                if (entry->text() == text) {
                    menu->setActiveAction(entry);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            Check(false, "no such menu entry");
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, diagram.viewport()->mapToGlobal(at));
        QApplication::sendEvent(diagram.viewport(), &event);
    };
    const auto statePoint = [&](const std::string& state) {
        diagram.ShowState(QString::fromStdString(state));
        return diagram.GetStateRect(state).center() - diagram.GetScrollPosition();
    };
    std::function<void(QDialog&)> answer;
    const char* dialogPicture = nullptr;
    edits.m_runDialog = [&](QDialog& dialog) {
        dialog.show();
        answer(dialog);
        if (dialogPicture != nullptr) {
            Save(dialog, dialogPicture);
        }
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        return dialog.result() == QDialog::Accepted;
    };

    // Add State on the background.
    answer = [](QDialog& dialog) { Fill(dialog, "stateName", QStringLiteral("Resting")); };
    dialogPicture = "03-add-state.png";
    menuEntry(QPoint(4, 4), QStringLiteral("Add State\u2026"), "02-diagram-menu.png");

    // A Python transition from Arrived to it.
    answer = [](QDialog& dialog) {
        Fill(dialog, "targetFilter", QStringLiteral("rest"));
        auto* kind = dialog.findChild<QComboBox*>(QStringLiteral("kind"));
        kind->setCurrentIndex(kind->findText(QStringLiteral("Python")));
        Fill(dialog, "className", QStringLiteral("TimeToRest"));
    };
    dialogPicture = "04-add-transition.png";
    menuEntry(statePoint("Arrived"), QStringLiteral("Add Transition from Arrived\u2026"),
              "05-state-menu.png");
    CEditorTab* tab = editor.GetCurrentTab();
    Check(tab != nullptr && tab->GetText().find("TimeToRest") != std::string::npos,
          "the transition was not added");
    if (tab == nullptr) {
        return 1;
    }
    tab->CheckNow();
    Save(frame, "06-new-transition.png");

    // A mistake, marked as it is typed.
    Type(*tab, "        return False\n", "        return True)\n");
    tab->CheckNow();
    Check(!tab->GetFindings().empty(), "the mistake was not marked");
    Save(frame, "07-mistake-marked.png");

    // Mended and saved: the machine reloads into the running world.
    Type(*tab, "return True)", "return True");
    tab->CheckNow();
    Check(tab->GetFindings().empty(), "the mended text still has findings");
    Check(editor.Save(tab), "the file was not saved");
    timer(1);
    Save(frame, "08-saved.png");

    // Run on until a member rests, and watch it.
    cSquadEntity* resting = nullptr;
    for (int tick = 0; tick < 20000 && resting == nullptr; ++tick) {
        timer(1);
        for (cSquadEntity* member : app.GetDocument()->GetLeader()->m_members) {
            const auto& state = member->m_stateMachine->GetCurrentState();
            if (state && state->GetName() == "Resting") {
                resting = member;
            }
        }
    }
    Check(resting != nullptr, "no member rested");
    if (resting != nullptr) {
        app.GetDocument()->SetWatchedEntity(resting);
        timer(0);
        diagram.ShowState(QStringLiteral("Resting"));
        Save(frame, "09-squad-rests.png");
    }
    // At 800x600, with a dialog over the window: Add Action on the new state.
    frame.resize(800, 600);
    timer(0);
    frame.GetInspectorDock()->hide();
    editor.show();
    frame.resizeDocks({&editor}, {420}, Qt::Horizontal);
    timer(0);
    answer = [&](QDialog& dialog) {
        auto* slot = dialog.findChild<QComboBox*>(QStringLiteral("slot"));
        slot->setCurrentIndex(slot->findText(QStringLiteral("On every tick")));
        Fill(dialog, "number", QStringLiteral("0.033"));
        QApplication::processEvents();
        QPixmap picture = frame.grab();
        const QPixmap shown = dialog.grab();
        QPainter painter(&picture);
        painter.drawPixmap((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2,
                           shown);
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        painter.drawRect((picture.width() - shown.width()) / 2 - 1,
                         (picture.height() - shown.height()) / 2 - 1, shown.width() + 1, shown.height() + 1);
        painter.end();
        Check(picture.save(QDir(g_folder).filePath(QStringLiteral("10-window-800x600.png"))),
              "could not write the 800x600 picture");
    };
    dialogPicture = nullptr;
    menuEntry(statePoint("Resting"), QStringLiteral("Add Action to Resting\u2026"), nullptr);
    Check(tab->GetText().find("<iterate_action>\nAdd 0.033\n</state>") != std::string::npos,
          "the action was not added");
    app.ExitInstance();
    return g_failures == 0 ? 0 : 1;
}
