#include "app/shell/diagram_edits.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <memory>

#include "app/document/trellwick_doc.h"
#include "app/editor/editor_dock.h"
#include "app/editor/editor_tab.h"
#include "app/editor/qscintilla.h"
#include "app/views/squad_member_state_machine_view.h"
#include "fsm/value_based_action.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"

namespace {

const char* const kSymbols[] = {">=", ">", "<=", "<", "==", "!="};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.trimmed().toStdString();
}

// A dialog of a form, a line for what is wrong with it, and OK / Cancel; small enough for an 800x600 screen.
struct EditDialog {
    explicit EditDialog(QWidget* parent, const QString& title) : dialog(parent) {
        dialog.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&dialog);
        form = new QFormLayout();
        layout->addLayout(form);
        problem = new QLabel(&dialog);
        problem->setObjectName(QStringLiteral("problem"));
        problem->setWordWrap(true);
        problem->setStyleSheet(QStringLiteral("color: #b00020"));
        problem->hide();
        layout->addWidget(problem);
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->setObjectName(QStringLiteral("buttons"));
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        dialog.setMaximumSize(760, 560);
    }
    QLineEdit* Line(const char* name, const QString& label, const QString& text = {}) {
        auto* line = new QLineEdit(text, &dialog);
        line->setObjectName(QString::fromLatin1(name));
        form->addRow(label, line);
        return line;
    }
    QComboBox* Choice(const char* name, const QString& label, const QStringList& items) {
        auto* combo = new QComboBox(&dialog);
        combo->setObjectName(QString::fromLatin1(name));
        combo->addItems(items);
        form->addRow(label, combo);
        return combo;
    }

    QDialog dialog;
    QFormLayout* form;
    QLabel* problem;
    QDialogButtonBox* buttons;
};

// A Python class name from a state's name: its letters and digits behind `prefix`.
std::string ClassNameFor(const std::string& prefix, const std::string& state) {
    std::string name = prefix;
    bool upper = true;
    for (const char c : state) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u)) {
            name += upper ? static_cast<char>(std::toupper(u)) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return StmCheckClassName(name).empty() ? name : prefix + "State";
}

// The kind of a new element and what it needs: a number for a built-in one, a class name for Python.
struct ElementFields {
    QComboBox* kind = nullptr;
    QLineEdit* number = nullptr;
    QLineEdit* className = nullptr;

    StmNewElement Make(bool transition) const {
        StmNewElement element;
        element.keyword = S(kind->currentText());
        if (element.keyword == "Python") {
            element.className = S(className->text());
            element.code =
                transition ? StmTransitionTemplate(element.className) : StmActionTemplate(element.className);
        } else {
            element.number = S(number->text());
        }
        return element;
    }
};

ElementFields AddElementFields(EditDialog& edit, const QStringList& kinds, const QString& numberLabel,
                               const QString& number, const std::string& className) {
    ElementFields fields;
    QStringList all = kinds;
    all << QStringLiteral("Python");
    fields.kind = edit.Choice("kind", QStringLiteral("&Kind:"), all);
    fields.number = edit.Line("number", numberLabel, number);
    fields.className = edit.Line("className", QStringLiteral("&Class:"), Q(className));
    const auto follow = [fields, &edit] {
        const bool python = fields.kind->currentText() == QStringLiteral("Python");
        edit.form->setRowVisible(fields.number, !python);
        edit.form->setRowVisible(fields.className, python);
    };
    QObject::connect(fields.kind, &QComboBox::currentTextChanged, &edit.dialog, follow);
    follow();
    return fields;
}

}  // namespace

CDiagramEdits::CDiagramEdits(CTrellwickDoc& document, CEditorDock& editor,
                             CSquadMemberStateMachineView& diagram, QMainWindow& window)
    : QObject(&window), m_document(document), m_editor(editor), m_diagram(diagram), m_window(window) {
    m_runDialog = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    m_diagram.installEventFilter(this);
    m_diagram.viewport()->installEventFilter(this);
}

CDiagramEdits::~CDiagramEdits() = default;

std::string CDiagramEdits::MachineFile() const {
    const cSquadEntity* watched = m_document.GetWatchedEntity();
    if (watched == nullptr) {
        return {};
    }
    const CTrellwickDoc::ScenarioFiles& files = m_document.GetScenarioFiles();
    return SquadRoleOf(*watched) == SquadRole::kLeader ? files.leaderMachine : files.memberMachine;
}

void CDiagramEdits::FillMenu(QMenu& menu, const std::string& state) {
    if (MachineFile().empty()) {
        return;
    }
    connect(menu.addAction(QStringLiteral("Add State\u2026")), &QAction::triggered, this,
            [this] { AddState(); });
    if (state.empty()) {
        return;
    }
    const QString shown = Q(state);
    connect(menu.addAction(QStringLiteral("Add Transition from %1\u2026").arg(shown)), &QAction::triggered,
            this, [this, state] { AddTransition(state); });
    connect(menu.addAction(QStringLiteral("Add Transition from %1 to a Clicked State").arg(shown)),
            &QAction::triggered, this, [this, state] { PickTransitionTarget(state); });
    connect(menu.addAction(QStringLiteral("Add Action to %1\u2026").arg(shown)), &QAction::triggered, this,
            [this, state] { AddAction(state); });
    connect(menu.addAction(QStringLiteral("Rename %1\u2026").arg(shown)), &QAction::triggered, this,
            [this, state] { RenameState(state); });
    connect(menu.addAction(QStringLiteral("Delete %1\u2026").arg(shown)), &QAction::triggered, this,
            [this, state] { DeleteState(state); });
}

CEditorTab* CDiagramEdits::OpenTab() {
    const std::string file = MachineFile();
    if (file.empty()) {
        return nullptr;
    }
    // In front of the dock, where it was (a tab not yet open starts at its top); a refusal is told by the
    // editor.
    int line = 0;
    if (CEditorTab* open = m_editor.FindTab(file)) {
        int index = 0;
        open->GetEditor()->getCursorPosition(&line, &index);
    }
    CEditorTab* tab = m_editor.OpenFileAt(file, line + 1);
    if (tab != nullptr && tab->IsReadOnly()) {
        Report(QStringLiteral("%1 is open read-only, so it cannot be changed here.").arg(Q(file)));
        return nullptr;
    }
    return tab;
}

void CDiagramEdits::Report(const QString& text) {
    if (m_editor.m_reportProblem) {
        m_editor.m_reportProblem(text);
    }
}

bool CDiagramEdits::RunEdit(QDialog& dialog, const std::function<StmEditResult(const std::string&)>& make) {
    CEditorTab* tab = OpenTab();
    if (tab == nullptr) {
        return false;
    }
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("problem"));
    bool applied = false;
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const StmEditResult result = make(tab->GetText());
        if (!result.Ok() || !tab->ApplyChanges(result.changes)) {
            problem->setText(result.Ok() ? QStringLiteral("The editor did not take the change.")
                                         : Q(result.error));
            problem->show();
            return;
        }
        applied = true;
        dialog.accept();
    });
    m_runDialog(dialog);
    return applied;
}

void CDiagramEdits::AddState() {
    EditDialog edit(&m_window, QStringLiteral("Add State"));
    QLineEdit* name = edit.Line("stateName", QStringLiteral("&Name:"));
    QLineEdit* value = edit.Line("initialValue", QStringLiteral("&Initial value:"), QStringLiteral("0"));
    RunEdit(edit.dialog,
            [&](const std::string& text) { return StmAddState(text, S(name->text()), S(value->text())); });
}

void CDiagramEdits::AddTransition(const std::string& from, const std::string& target) {
    CEditorTab* tab = OpenTab();
    if (tab == nullptr) {
        return;
    }
    std::string error;
    const std::vector<std::string> names = StmStateNames(tab->GetText(), &error);
    if (!error.empty()) {
        Report(
            QStringLiteral("The machine's file does not read, so it cannot be changed from the diagram: %1")
                .arg(Q(error)));
        return;
    }
    EditDialog edit(&m_window, QStringLiteral("Add Transition from %1").arg(Q(from)));
    auto* filter = edit.Line("targetFilter", QStringLiteral("&To:"));
    filter->setPlaceholderText(QStringLiteral("Find a state"));
    filter->setClearButtonEnabled(true);
    auto* list = new QListWidget(&edit.dialog);
    list->setObjectName(QStringLiteral("targetList"));
    list->setMaximumHeight(160);
    for (const std::string& each : names) {
        list->addItem(Q(each));
    }
    edit.form->addRow(QString(), list);
    const auto select = [list](const QString& name) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        list->setCurrentItem(found.isEmpty() ? list->item(0) : found.front());
    };
    select(Q(target.empty() ? from : target));
    connect(filter, &QLineEdit::textChanged, &edit.dialog, [list](const QString& text) {
        QListWidgetItem* first = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
            if (first == nullptr && !item->isHidden()) {
                first = item;
            }
        }
        if (list->currentItem() == nullptr || list->currentItem()->isHidden()) {
            list->setCurrentItem(first);
        }
    });
    QStringList symbols;
    for (const char* symbol : kSymbols) {
        symbols << QString::fromLatin1(symbol);
    }
    const ElementFields fields =
        AddElementFields(edit, symbols, QStringLiteral("&Threshold:"), QStringLiteral("1"),
                         ClassNameFor("To", target.empty() ? from : target));
    RunEdit(edit.dialog, [&](const std::string& text) {
        if (list->currentItem() == nullptr) {
            StmEditResult none;
            none.error = "choose the state the transition leads to";
            return none;
        }
        return StmAddTransition(text, from, S(list->currentItem()->text()), fields.Make(true));
    });
}

void CDiagramEdits::PickTransitionTarget(const std::string& from) {
    m_pickFrom = from;
    m_pickFile = MachineFile();
    m_diagram.viewport()->setCursor(Qt::CrossCursor);
    m_diagram.setFocus();
    m_window.statusBar()->showMessage(
        QStringLiteral("Click the state the new transition from %1 leads to (Esc cancels)").arg(Q(from)));
}

void CDiagramEdits::CancelPick() {
    if (m_pickFrom.empty()) {
        return;
    }
    m_pickFrom.clear();
    m_diagram.viewport()->unsetCursor();
    m_window.statusBar()->clearMessage();
}

bool CDiagramEdits::eventFilter(QObject* watched, QEvent* event) {
    if (m_pickFrom.empty()) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CancelPick();
        return true;
    }
    if (watched == m_diagram.viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return QObject::eventFilter(watched, event);
        }
        const std::string target = m_diagram.StateAt(mouse->position().toPoint());
        if (!target.empty() && MachineFile() != m_pickFile) {
            // The diagram shows another machine now: its states are no targets of the first one's.
            CancelPick();
            Report(QStringLiteral("The diagram shows another machine now, so the transition was not added."));
        } else if (!target.empty()) {
            const std::string from = m_pickFrom;
            CancelPick();
            AddTransition(from, target);
        }
        // A click beside every state keeps the pick going.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CDiagramEdits::AddAction(const std::string& state) {
    EditDialog edit(&m_window, QStringLiteral("Add Action to %1").arg(Q(state)));
    QComboBox* slot = edit.Choice(
        "slot", QStringLiteral("&When:"),
        {QStringLiteral("On entering"), QStringLiteral("On every tick"), QStringLiteral("On leaving")});
    QStringList kinds;
    for (const ValueBasedActionKind& kind : kValueBasedActionKinds) {
        kinds << Q(std::string(kind.keyword));
    }
    const ElementFields fields = AddElementFields(edit, kinds, QStringLiteral("&Operand:"),
                                                  QStringLiteral("1"), ClassNameFor("On", state));
    RunEdit(edit.dialog, [&](const std::string& text) {
        const StmActionSlot slots[] = {StmActionSlot::kEnter, StmActionSlot::kIterate, StmActionSlot::kExit};
        return StmAddAction(text, state, slots[std::clamp(slot->currentIndex(), 0, 2)], fields.Make(false));
    });
}

void CDiagramEdits::RenameState(const std::string& state) {
    EditDialog edit(&m_window, QStringLiteral("Rename %1").arg(Q(state)));
    QLineEdit* name = edit.Line("stateName", QStringLiteral("&New name:"), Q(state));
    name->selectAll();
    RunEdit(edit.dialog,
            [&](const std::string& text) { return StmRenameState(text, state, S(name->text())); });
}

void CDiagramEdits::DeleteState(const std::string& state) {
    CEditorTab* tab = OpenTab();
    if (tab == nullptr) {
        return;
    }
    const StmEditResult planned = StmDeleteState(tab->GetText(), state);
    if (!planned.Ok()) {
        Report(QStringLiteral("%1 cannot be deleted: %2").arg(Q(state), Q(planned.error)));
        return;
    }
    EditDialog edit(&m_window, QStringLiteral("Delete %1").arg(Q(state)));
    auto* text = new QLabel(
        planned.removed.empty()
            ? QStringLiteral("Delete the state %1? No other state's transition leads to it.").arg(Q(state))
            : QStringLiteral("Delete the state %1 and these transitions that lead to it?").arg(Q(state)),
        &edit.dialog);
    text->setWordWrap(true);
    edit.form->addRow(text);
    if (!planned.removed.empty()) {
        auto* list = new QListWidget(&edit.dialog);
        list->setObjectName(QStringLiteral("removedTransitions"));
        list->setMaximumHeight(200);
        for (const std::string& each : planned.removed) {
            list->addItem(Q(each));
        }
        edit.form->addRow(list);
    }
    edit.buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Delete"));
    // The text cannot change while the dialog is up; what it listed is what goes.
    RunEdit(edit.dialog, [&](const std::string& now) { return StmDeleteState(now, state); });
}
