#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest/QTest>
#include <filesystem>

#include "app/document/run_recorder.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/shell/diagram_edits.h"
#include "app/shell/undo_router.h"
#include "fsm/byte_count.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "tests/app/study_support.h"

namespace {

namespace fs = std::filesystem;

// The workbench as a person uses it: the window's menus and the diagram's context menu, dialogs answered
// the way a person fills them in.
class WorkbenchTest : public StudyTest {
protected:
    void SetUp() override {
        StartDemo(11);
        Timer(3);  // the diagram laid out
        Editor().m_reportProblem = [this](const QString& text) { problems.push_back(text.toStdString()); };
        Editor().m_askTakeDiskVersion = [](const QString&) { return false; };
        Edits().m_runDialog = [this](QDialog& dialog) {
            EXPECT_FALSE(answers.empty()) << dialog.windowTitle().toStdString();
            if (answers.empty()) {
                return false;
            }
            const auto answer = answers.front();
            answers.erase(answers.begin());
            answer(dialog);
            // At 800x600 the dialog fits with room to spare.
            EXPECT_LE(dialog.sizeHint().width(), 780);
            EXPECT_LE(dialog.sizeHint().height(), 580);
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
            buttons->button(QDialogButtonBox::Ok)->click();
            return dialog.result() == QDialog::Accepted;
        };
    }

    CEditorDock& Editor() const { return *app->GetEditor(); }
    CDiagramEdits& Edits() const { return *app->GetDiagramEdits(); }
    CUndoRouter& Undo() const { return *Frame().GetUndoRouter(); }

    QAction* MenuEntry(QMenu& menu, const QString& text) const {
        for (QAction* action : menu.actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    QMenu* TopMenu(const QString& title) const {
        for (QAction* action : Frame().menuBar()->actions()) {
            if (action->text() == title) {
                return action->menu();
            }
        }
        ADD_FAILURE() << "no menu " << title.toStdString();
        return nullptr;
    }
    // A right-click on the diagram at `point` of its viewport, and the entry `text` of the menu it opens
    // chosen as a person does (highlighted, then Return).
    void DiagramMenu(const QPoint& point, const QString& text) {
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                ADD_FAILURE() << "no context menu";
                return;
            }
            QAction* entry = MenuEntry(*menu, text);
            if (entry == nullptr) {
                menu->close();
                return;
            }
            menu->setActiveAction(entry);
            QTest::keyClick(menu, Qt::Key_Return);
            chosen = true;
        });
        QWidget* viewport = Diagram().viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        EXPECT_TRUE(chosen) << text.toStdString();
    }
    QPoint StatePoint(const std::string& state) const {
        Diagram().ShowState(QString::fromStdString(state));  // scrolled into view when it is not
        const QRect rect = Diagram().GetStateRect(state);
        EXPECT_FALSE(rect.isEmpty()) << state;
        return rect.center() - Diagram().GetScrollPosition();
    }
    // A point of the diagram beside every state.
    QPoint Background() const {
        for (int y = 2; y < Diagram().viewport()->height(); y += 8) {
            for (int x = 2; x < Diagram().viewport()->width(); x += 8) {
                if (Diagram().StateAt({x, y}).empty()) {
                    return {x, y};
                }
            }
        }
        ADD_FAILURE() << "the diagram has no background";
        return {};
    }
    static void Fill(QDialog& dialog, const char* name, const QString& text) {
        auto* line = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(line, nullptr) << name;
        line->clear();
        QTest::keyClicks(line, text);
    }
    static void Choose(QDialog& dialog, const char* name, const QString& item) {
        auto* combo = dialog.findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(combo, nullptr) << name;
        ASSERT_GE(combo->findText(item), 0) << item.toStdString();
        combo->setCurrentIndex(combo->findText(item));
    }
    // Types `text` in place of the first `was`, as keystrokes would put it there.
    static void Type(CEditorTab& tab, const std::string& was, const std::string& text) {
        const std::size_t at = tab.GetText().find(was);
        ASSERT_NE(at, std::string::npos) << was;
        QsciScintilla& editor = *tab.GetEditor();
        editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(at),
                             static_cast<long>(at + was.size()));
        editor.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, static_cast<unsigned long>(0), text.c_str());
    }
    static bool ErrorMarkedOnLine(CEditorTab& tab, int line) {
        QsciScintilla& editor = *tab.GetEditor();
        const long begin = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line - 1);
        const long end = editor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line - 1);
        for (long at = begin; at < end; ++at) {
            // The squiggle of an error (indicator 8) somewhere on the line.
            if (editor.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 8UL, at) != 0) {
                return true;
            }
        }
        return false;
    }
    QAction* SaveAction() const {
        for (QAction* action : Editor().actions()) {
            if (action->shortcut() == QKeySequence(QKeySequence::Save)) {
                return action;
            }
        }
        ADD_FAILURE() << "no Save";
        return nullptr;
    }
    bool SomeMemberIn(const std::string& state) const {
        for (const cSquadEntity* member : Members()) {
            const auto& current = member->m_stateMachine->GetCurrentState();
            if (current && current->GetName() == state) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::function<void(QDialog&)>> answers;
    std::vector<std::string> problems;
};

// A new scenario, a new state and a Python transition made from the diagram, a mistake marked as it is
// typed, mended, saved: the running squad takes the new way.
TEST_F(WorkbenchTest, AMachineIsChangedFromTheDiagramAndTheSquadTakesTheNewState) {
    // File / New Scenario.
    const std::string folder = Path("mine");
    app->m_chooseNewScenarioFolder = [folder] { return QString::fromStdString(folder); };
    QMenu* file = TopMenu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    QAction* newScenario = MenuEntry(*file, QStringLiteral("New &Scenario..."));
    ASSERT_NE(newScenario, nullptr);
    newScenario->trigger();
    const std::string member = Doc().GetScenarioFiles().memberMachine;
    ASSERT_EQ(fs::path(member).parent_path(), fs::path(folder));
    const std::string original = ReadFile(member);
    Timer(3);

    // The member's machine in the editor.
    Editor().toggleViewAction()->trigger();
    ASSERT_EQ(Edits().MachineFile(), member);

    // Add State on the diagram's background.
    answers.push_back([](QDialog& dialog) { Fill(dialog, "stateName", QStringLiteral("Resting")); });
    DiagramMenu(Background(), QStringLiteral("Add State\u2026"));
    CEditorTab* tab = Editor().FindTab(member);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(Editor().GetCurrentTab(), tab);
    EXPECT_NE(tab->GetText().find("Resting"), std::string::npos);

    // A Python transition from Arrived, its target found in the list.
    answers.push_back([](QDialog& dialog) {
        Fill(dialog, "targetFilter", QStringLiteral("rest"));
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("targetList"));
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Resting"));
        Choose(dialog, "kind", QStringLiteral("Python"));
        Fill(dialog, "className", QStringLiteral("TimeToRest"));
    });
    DiagramMenu(StatePoint("Arrived"), QStringLiteral("Add Transition from Arrived\u2026"));
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_NE(tab->GetText().find("Python Resting TimeToRest "), std::string::npos);
    EXPECT_EQ(ReadFile(member), original) << "nothing is written before Save";

    // A mistake as it is typed: marked in place and listed.
    Type(*tab, "        return False\n", "        return True)\n");
    tab->CheckNow();
    ASSERT_FALSE(tab->GetFindings().empty());
    const TextFinding mistake = tab->GetFindings().front();
    EXPECT_EQ(mistake.severity, DiagnosticSeverity::Error);
    EXPECT_NE(mistake.message.find("TimeToRest"), std::string::npos) << mistake.message;
    EXPECT_TRUE(ErrorMarkedOnLine(*tab, mistake.line));
    ASSERT_GE(Editor().GetProblems()->topLevelItemCount(), 1);
    EXPECT_EQ(Editor().GetProblems()->topLevelItem(0)->text(2).toInt(), mistake.line);

    // Mended; saved; reloaded into the running world, which records the reload.
    Type(*tab, "return True)", "return True");
    tab->CheckNow();
    EXPECT_TRUE(tab->GetFindings().empty()) << tab->GetFindings().front().message;
    const std::size_t journal = app->GetRunRecorder()->GetLog().journal.size();
    QAction* save = SaveAction();
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(tab->IsModified());
    const std::string saved = ReadFile(member);
    EXPECT_TRUE(FixByteCounts(saved).fixes.empty());
    EXPECT_EQ(app->GetRunRecorder()->GetLog().journal.size(), journal + 1);
    const auto& states = Members()[0]->m_stateMachine->GetStates();
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states.back()->GetName(), "Resting");

    // Run on: a member that arrives at its goal rests.
    bool rested = false;
    for (int tick = 0; tick < 20000 && !rested; ++tick) {
        Timer(1);
        rested = SomeMemberIn("Resting");
    }
    EXPECT_TRUE(rested);
    EXPECT_FALSE(Doc().IsStoppedByScriptError());
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages.front().text;
}

// Every edit of the diagram is one step of Edit / Undo, and Redo puts it back; Delete lists what goes with
// the state; a target may be picked by a click in the diagram, and Esc gives up the pick.
TEST_F(WorkbenchTest, EachDiagramEditIsOneUndoStepAndAPickedTargetCountsAsChosen) {
    Editor().toggleViewAction()->trigger();
    const std::string member = Edits().MachineFile();
    ASSERT_FALSE(member.empty());
    CEditorTab* tab = Editor().OpenFileAt(member, 1);
    ASSERT_NE(tab, nullptr);
    const std::string original = tab->GetText();
    std::vector<std::string> texts{original};

    // A built-in transition to a state clicked in the diagram; Esc first gives up one pick.
    DiagramMenu(StatePoint("Walking"), QStringLiteral("Add Transition from Walking to a Clicked State"));
    EXPECT_TRUE(Edits().IsPicking());
    QTest::keyClick(&Diagram(), Qt::Key_Escape);
    EXPECT_FALSE(Edits().IsPicking());
    DiagramMenu(StatePoint("Walking"), QStringLiteral("Add Transition from Walking to a Clicked State"));
    answers.push_back([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("targetList"));
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Waiting"));
        Choose(dialog, "kind", QStringLiteral(">="));
        Fill(dialog, "number", QStringLiteral("0,5"));
    });
    // The dialog refuses the comma and stays up; corrected, it goes.
    answers.push_back([](QDialog& dialog) { Fill(dialog, "number", QStringLiteral("30")); });
    Edits().m_runDialog = [this, first = true, run = Edits().m_runDialog](QDialog& dialog) mutable {
        if (!first) {
            return run(dialog);
        }
        first = false;
        const bool accepted = run(dialog);
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("problem"))->isVisibleTo(&dialog));
        return run(dialog);
    };
    QTest::mouseClick(Diagram().viewport(), Qt::LeftButton, {}, StatePoint("Waiting"));
    EXPECT_FALSE(Edits().IsPicking());
    EXPECT_NE(tab->GetText().find("<trans>\n>= Waiting 30\n"), std::string::npos);
    texts.push_back(tab->GetText());

    answers.push_back([](QDialog& dialog) {
        Choose(dialog, "slot", QStringLiteral("On leaving"));
        Choose(dialog, "kind", QStringLiteral("Multiply"));
        Fill(dialog, "number", QStringLiteral("0"));
    });
    DiagramMenu(StatePoint("Walking"), QStringLiteral("Add Action to Walking\u2026"));
    EXPECT_NE(tab->GetText().find("<exit_action>\nMultiply 0\n"), std::string::npos);
    texts.push_back(tab->GetText());

    answers.push_back([](QDialog& dialog) { Fill(dialog, "stateName", QStringLiteral("Strolling")); });
    DiagramMenu(StatePoint("Walking"), QStringLiteral("Rename Walking\u2026"));
    EXPECT_EQ(tab->GetText().find("Walking"), std::string::npos);
    texts.push_back(tab->GetText());

    // Deleting the renamed state (the diagram still shows the running machine's name) is refused; the
    // file's own name of it goes, with the transition that leads to it.
    DiagramMenu(StatePoint("Walking"), QStringLiteral("Delete Walking\u2026"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems.front().find("no state 'Walking'"), std::string::npos) << problems.front();
    Edits().m_runDialog = [this](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("removedTransitions"));
        EXPECT_NE(list, nullptr);
        if (list != nullptr) {
            EXPECT_EQ(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("Waiting: Python Strolling HasOrders"));
        }
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        return dialog.result() == QDialog::Accepted;
    };
    Edits().DeleteState("Strolling");
    EXPECT_EQ(tab->GetText().find("Strolling"), std::string::npos);
    EXPECT_EQ(StmStateNames(tab->GetText()), (std::vector<std::string>{"Waiting", "Arrived"}));
    texts.push_back(tab->GetText());

    // Edit / Undo with the focus in the editor: one step per edit, back to the file as it was; Redo again.
    Frame().activateWindow();
    tab->GetEditor()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(Undo().GetActive() != nullptr, true);
    for (std::size_t i = texts.size() - 1; i > 0; --i) {
        Undo().GetUndoAction()->trigger();
        EXPECT_EQ(tab->GetText(), texts[i - 1]) << i;
    }
    for (std::size_t i = 1; i < texts.size(); ++i) {
        Undo().GetRedoAction()->trigger();
        EXPECT_EQ(tab->GetText(), texts[i]) << i;
    }
    EXPECT_EQ(ReadFile(member), original) << "nothing is written before Save";

    // A pick begun on the member's machine ends, adding nothing, when the diagram shows the leader's.
    const std::string edited = tab->GetText();
    DiagramMenu(StatePoint("Waiting"), QStringLiteral("Add Transition from Waiting to a Clicked State"));
    ASSERT_TRUE(Edits().IsPicking());
    Doc().SetWatchedEntity(Doc().GetLeader());
    ASSERT_NE(Edits().MachineFile(), member);
    const std::string leader = ReadFile(Edits().MachineFile());
    QTest::mouseClick(Diagram().viewport(), Qt::LeftButton, {}, StatePoint("Rest"));
    EXPECT_FALSE(Edits().IsPicking());
    EXPECT_EQ(problems.size(), 2u);
    EXPECT_EQ(tab->GetText(), edited);
    if (CEditorTab* other = Editor().FindTab(Edits().MachineFile())) {
        EXPECT_EQ(other->GetText(), leader);
    }
}

// The Edit menu acts on the owner the focus is in: a pane's QUndoStack plugs in with one call.
TEST_F(WorkbenchTest, UndoActsOnTheHistoryOfThePaneWithTheFocus) {
    QMenu* edit = TopMenu(QStringLiteral("&Edit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->actions().value(0), Undo().GetUndoAction());
    EXPECT_TRUE(Undo().GetUndoAction()->shortcuts().contains(QKeySequence(QKeySequence::Undo)));
    EXPECT_TRUE(Undo().GetRedoAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));

    Editor().toggleViewAction()->trigger();
    CEditorTab* tab = Editor().OpenFileAt(Edits().MachineFile(), 1);
    ASSERT_NE(tab, nullptr);
    const std::string original = tab->GetText();
    Type(*tab, "Waiting 0", "Waiting 1");
    const std::string once = tab->GetText();
    Type(*tab, "Arrived 0", "Arrived 2");
    const std::string twice = tab->GetText();
    // The keys, pressed in the editor, take one step each way.
    Frame().activateWindow();
    tab->GetEditor()->setFocus();
    QApplication::processEvents();
    QTest::keyClick(tab->GetEditor()->viewport(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->GetText(), once);
    QTest::keyClick(tab->GetEditor()->viewport(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tab->GetText(), twice);
    QTest::keyClick(tab->GetEditor()->viewport(), Qt::Key_Z, Qt::ControlModifier);

    // A pane of its own with a stack of one step.
    auto* pane = new QLineEdit(&Frame());
    pane->show();
    QUndoStack stack;
    int value = 0;
    struct Step : QUndoCommand {
        explicit Step(int& v) : value(v) {}
        void redo() override { ++value; }
        void undo() override { --value; }
        int& value;
    };
    Undo().AddStack(pane, &stack);
    stack.push(new Step(value));
    ASSERT_EQ(value, 1);

    Frame().activateWindow();
    pane->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(Undo().GetUndoAction()->isEnabled());
    Undo().GetUndoAction()->trigger();
    EXPECT_EQ(value, 0);
    EXPECT_NE(tab->GetText(), original) << "the editor's history is not the pane's";
    EXPECT_TRUE(Undo().GetRedoAction()->isEnabled());
    Undo().GetRedoAction()->trigger();
    EXPECT_EQ(value, 1);

    tab->GetEditor()->setFocus();
    QApplication::processEvents();
    Undo().GetUndoAction()->trigger();
    EXPECT_EQ(tab->GetText(), original);
    EXPECT_EQ(value, 1);
    // A pane put away is not acted on unseen.
    pane->setFocus();
    QApplication::processEvents();
    pane->hide();
    Undo().GetUndoAction()->trigger();
    EXPECT_EQ(value, 1);
    pane->show();
    // The pane gone, its owner goes with it.
    delete pane;
    Undo().GetUndoAction()->trigger();
    EXPECT_EQ(value, 1);
}

// A file the editor holds read-only (it is no UTF-8 text) is not changed from the diagram either: the edit is
// refused with the reason before any dialog.
TEST_F(WorkbenchTest, AFileTheEditorHoldsReadOnlyIsRefusedWithTheReason) {
    const fs::path folder = Path("damaged");
    fs::create_directories(folder);
    WriteFile((folder / "scenario.wpn").string(), ReadFile(TestData("scene.wpn")));
    WriteFile((folder / "SquadLeader.stm").string(), ReadFile(TestData("idle.stm")));
    const std::string member = (folder / "SquadMember.stm").string();
    const std::string original = ReadFile(TestData("flipping.stm")) + "notes \xff after the last block\n";
    WriteFile(member, original);
    ASSERT_TRUE(app->OpenScenarioFolder(folder.string()));
    Timer(3);
    Editor().toggleViewAction()->trigger();
    ASSERT_EQ(Edits().MachineFile(), member);
    DiagramMenu(StatePoint("Even"), QStringLiteral("Rename Even\u2026"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems.front().find("read-only"), std::string::npos) << problems.front();
    CEditorTab* tab = Editor().FindTab(member);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->IsReadOnly());
    EXPECT_FALSE(tab->IsModified());
    EXPECT_EQ(ReadFile(member), original);
}

}  // namespace
