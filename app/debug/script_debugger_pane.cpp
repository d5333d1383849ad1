#include "app/debug/script_debugger_pane.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <utility>

#include "app/document/run_recorder.h"
#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "app/timeline/run_window.h"
#include "record/world_state.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

void AddValue(QTreeWidgetItem* parent, QTreeWidget* tree, const cScriptValue& value) {
    auto* item = new QTreeWidgetItem({Text(value.name), Text(value.text), Text(value.type)});
    if (parent != nullptr) {
        parent->addChild(item);
    } else {
        tree->addTopLevelItem(item);
    }
    for (const cScriptValue& child : value.children) {
        AddValue(item, tree, child);
    }
}

QTreeWidget* MakeTree(const QStringList& headers, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(headers.size() > 2);
    tree->header()->setStretchLastSection(true);
    return tree;
}

}  // namespace

CScriptDebuggerPane* CScriptDebuggerPane::AttachTo(QMainWindow& window, QSettings* settings,
                                                   std::function<void(const std::string&)> messages) {
    auto* pane = new CScriptDebuggerPane(window, settings, std::move(messages));
    window.addDockWidget(Qt::BottomDockWidgetArea, pane);
    pane->hide();
    pane->LoadBreakpoints();
    return pane;
}

CScriptDebuggerPane::CScriptDebuggerPane(QMainWindow& window, QSettings* settings,
                                         std::function<void(const std::string&)> messages)
    : QDockWidget(QStringLiteral("Debugger"), &window),
      m_window(window),
      m_settings(settings),
      m_messages(std::move(messages)) {
    setObjectName(QStringLiteral("scriptDebuggerDock"));
    setAccessibleName(QStringLiteral("Script Debugger"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* split = new QSplitter(Qt::Horizontal, body);
    m_stack = MakeTree({QStringLiteral("Call stack"), QStringLiteral("Where")}, split);
    m_locals = MakeTree({QStringLiteral("Local"), QStringLiteral("Value"), QStringLiteral("Type")}, split);
    m_watches = MakeTree({QStringLiteral("Watch"), QStringLiteral("Value"), QStringLiteral("Type")}, split);
    layout->addWidget(split, 3);
    m_output = new QPlainTextEdit(body);
    m_output->setReadOnly(true);
    m_output->setMaximumBlockCount(1000);
    // The stop's own line and a few before it; the trees are what a stop is read in.
    layout->addWidget(m_output, 1);
    m_evaluation = new QLineEdit(body);
    m_evaluation->setPlaceholderText(
        QStringLiteral("Evaluate in the chosen frame (an expression or a statement)"));
    m_evaluation->setAccessibleName(QStringLiteral("Evaluate in the chosen frame"));
    layout->addWidget(m_evaluation);
    setWidget(body);

    connect(m_evaluation, &QLineEdit::returnPressed, this, [this] {
        Evaluate(m_evaluation->text());
        m_evaluation->clear();
    });
    connect(m_stack, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr && m_stop != nullptr) {
            ShowFrame(m_stack->indexOfTopLevelItem(item));
        }
    });

    // Before Help, which stays last.
    m_menu = new QMenu(QStringLiteral("&Debug"), window.menuBar());
    const QList<QAction*> menus = window.menuBar()->actions();
    window.menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.back(), m_menu);
    QAction* breakpoints = m_menu->addAction(QStringLiteral("&Breakpoints..."));
    connect(breakpoints, &QAction::triggered, this, [this] { EditBreakpoints(); });
    QAction* watch = m_menu->addAction(QStringLiteral("Add &Watch..."));
    connect(watch, &QAction::triggered, this, [this] {
        const QString expression = m_evaluation->text();
        if (!expression.isEmpty()) {
            AddWatch(expression);
            m_evaluation->clear();
        }
    });
    m_menu->addSeparator();
    const auto command = [this](const QString& name, const QKeySequence& keys, cDebugCommand what) {
        QAction* action = m_menu->addAction(name);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [this, what] { Resume(what); });
        return action;
    };
    m_continue = command(QStringLiteral("&Continue"), QKeySequence(Qt::Key_F5), cDebugCommand::kContinue);
    m_stepOver = command(QStringLiteral("Step &Over"), QKeySequence(Qt::Key_F10), cDebugCommand::kStepOver);
    m_stepInto = command(QStringLiteral("Step &Into"), QKeySequence(Qt::Key_F11), cDebugCommand::kStepInto);
    m_stepOut =
        command(QStringLiteral("Step O&ut"), QKeySequence(Qt::SHIFT | Qt::Key_F11), cDebugCommand::kStepOut);
    m_nextCall = m_menu->addAction(QStringLiteral("Stop at &Next Script Call"));
    connect(m_nextCall, &QAction::triggered, this, [] { cScriptDebugger::Get().StopAtNextScriptCall(); });
    m_breakAtTick = m_menu->addAction(QStringLiteral("Break at &Tick..."));
    connect(m_breakAtTick, &QAction::triggered, this, [this] { OnBreakAtTick(); });

    // A new window debugs afresh: nothing of an earlier one's (its breakpoints, a detach when it closed).
    cScriptDebugger& debugger = cScriptDebugger::Get();
    debugger.Reset();
    debugger.SetStopHandler([this](cScriptStop& stop) { return OnStop(stop); });
    debugger.SetMessageSink([this](const std::string& message) {
        if (m_messages) {
            m_messages(message);
        }
    });
    window.installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Resume(cDebugCommand::kDetach); });
    UpdateActions();
}

CScriptDebuggerPane::~CScriptDebuggerPane() {
    cScriptDebugger& debugger = cScriptDebugger::Get();
    debugger.SetStopHandler(nullptr);
    debugger.SetMessageSink(nullptr);
    if (m_loop != nullptr) {
        m_command = cDebugCommand::kDetach;
        m_chosen = true;
        m_loop->exit();
    }
}

QAction* CScriptDebuggerPane::GetAction(cDebugCommand command) const {
    switch (command) {
        case cDebugCommand::kContinue:
            return m_continue;
        case cDebugCommand::kStepOver:
            return m_stepOver;
        case cDebugCommand::kStepInto:
            return m_stepInto;
        case cDebugCommand::kStepOut:
            return m_stepOut;
        default:
            return nullptr;
    }
}

bool CScriptDebuggerPane::ParsePlace(const QString& text, std::string& file, int& line) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    bool ok = false;
    line = text.mid(colon + 1).trimmed().toInt(&ok);
    file = text.left(colon).trimmed().toStdString();
    return ok && line > 0 && !file.empty();
}

int CScriptDebuggerPane::AddBreakpoint(const cScriptBreakpoint& breakpoint) {
    const int id = cScriptDebugger::Get().AddBreakpoint(breakpoint);
    SaveBreakpoints();
    if (m_onBreakpointsChanged) {
        m_onBreakpointsChanged();
    }
    return id;
}

void CScriptDebuggerPane::RemoveBreakpoint(int id) {
    cScriptDebugger::Get().RemoveBreakpoint(id);
    SaveBreakpoints();
    if (m_onBreakpointsChanged) {
        m_onBreakpointsChanged();
    }
}

void CScriptDebuggerPane::SetRun(CTrellwickDoc* document, CSimulationControl* simulation, CRunWindow* run,
                                 CRunRecorder* recorder) {
    m_document = document;
    m_simulation = simulation;
    m_run = run;
    m_recorder = recorder;
    UpdateActions();
}

cConsoleScene CScriptDebuggerPane::Scene() const {
    cConsoleScene scene;
    if (m_document != nullptr) {
        scene.world = m_document->GetWorld();
        scene.watched = m_document->GetWatchedEntity();
        scene.tick = m_document->GetTickCount();
    }
    return scene;
}

std::vector<std::string> CScriptDebuggerPane::CompleteInput(const std::string& text) {
    if (m_stop != nullptr) {
        return m_stop->Complete(static_cast<std::size_t>(m_frame), text, Scene());
    }
    return cScriptDebugger::Get().CompleteConsoleInput(text, Scene());
}

void CScriptDebuggerPane::Journal(const std::string& source, const cConsoleScene& scene) {
    ScriptInputPlace place;
    if (m_stop != nullptr) {
        const cScriptInputPlace inside = m_stop->PlaceOf(static_cast<std::size_t>(m_frame));
        place.call = inside.call;
        place.line = inside.line;
        place.frame = inside.frame;
    }
    if (scene.world != nullptr) {
        const std::vector<cSquadEntity*> squad = SquadOf(*scene.world);
        for (std::size_t i = 0; i < squad.size(); ++i) {
            if (squad[i] == scene.watched) {
                place.watched = static_cast<std::int32_t>(i);
            }
        }
    }
    if (m_document != nullptr) {
        if (CRunListener* listener = m_document->GetRunListener()) {
            listener->OnScriptInput(*m_document, place, source);
        }
    }
}

std::uint64_t CScriptDebuggerPane::WorldDigest(const cConsoleScene& scene) {
    return scene.world != nullptr ? DigestWorldState(TakeWorldState(*scene.world, 0)) : 0;
}

cScriptInputResult CScriptDebuggerPane::RunInput(const std::string& source) {
    const cConsoleScene scene = Scene();
    if (m_recorder != nullptr) {
        // An input that changed the world must be journaled to be replayed; where the run has no room for
        // one, none is run.
        if (std::string refusal = m_recorder->RefusesAction({ActionFile{"console input", source.size()}});
            !refusal.empty()) {
            cScriptInputResult refused;
            refused.text = std::move(refusal);
            return refused;
        }
    }
    const std::uint64_t before = WorldDigest(scene);
    cScriptInputResult result = m_stop != nullptr
                                    ? m_stop->Run(static_cast<std::size_t>(m_frame), source, scene)
                                    : cScriptDebugger::Get().RunConsoleInput(source, scene);
    const bool changed = WorldDigest(scene) != before;
    // What it assigned shows in the locals and the watches, once it is journaled: the watches run after it.
    const auto shown = [this, &result] {
        if (m_stop != nullptr) {
            ShowFrame(m_frame);
        }
        return result;
    };
    const std::string at = "tick " + std::to_string(scene.tick);
    if (result.interrupted) {
        if (changed) {
            Say("A console input was stopped at " + at + " (" + result.text +
                ") after it had changed the world; where it stopped cannot be replayed, so it is not journaled "
                "and the run file and Continue From Here will not repeat what it did");
        }
        return shown();
    }
    if (!changed && !result.statement) {
        return shown();  // an expression that changed nothing: nothing for the run to repeat
    }
    Journal(source, scene);
    Say(std::string(changed ? "A console input changed the world at " : "A console statement ran at ") + at +
        (m_stop != nullptr ? " (inside the tick, at a stop)" : "") +
        "; it is journaled, so the run file and Continue From Here do it again");
    if (m_stop == nullptr && changed && m_document != nullptr) {
        m_document->UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
    }
    return shown();
}

void CScriptDebuggerPane::Say(const std::string& text) const {
    if (m_messages) {
        m_messages(text);
    }
}

bool CScriptDebuggerPane::AskBreakAtTick(std::uint64_t& tick, int& lane) {
    if (m_chooseBreakAtTick) {
        return m_chooseBreakAtTick(tick, lane);
    }
    QDialog dialog(&m_window);
    dialog.setWindowTitle(QStringLiteral("Break at Tick"));
    auto* form = new QFormLayout(&dialog);
    auto* ticks = new QSpinBox(&dialog);
    ticks->setRange(1, static_cast<int>(std::min<std::uint64_t>(m_document->GetTickCount(), 2147483647)));
    ticks->setValue(static_cast<int>(std::min<std::uint64_t>(tick, 2147483647)));
    ticks->setAccessibleName(QStringLiteral("Tick"));
    auto* entities = new QComboBox(&dialog);
    entities->setAccessibleName(QStringLiteral("Entity"));
    const std::vector<cSquadEntity*> squad =
        m_document->GetWorld() != nullptr ? SquadOf(*m_document->GetWorld()) : std::vector<cSquadEntity*>{};
    for (std::size_t i = 0; i < squad.size(); ++i) {
        entities->addItem(
            QStringLiteral("entity %1 (%2)").arg(i).arg(Text(SquadRoleName(SquadRoleOf(*squad[i])))));
    }
    entities->setCurrentIndex(lane);
    form->addRow(QStringLiteral("&Tick"), ticks);
    form->addRow(QStringLiteral("&Entity"), entities);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    tick = static_cast<std::uint64_t>(ticks->value());
    lane = entities->currentIndex();
    return true;
}

void CScriptDebuggerPane::OnBreakAtTick() {
    if (m_document == nullptr || m_run == nullptr || m_stop != nullptr) {
        return;
    }
    // Asked from a past tick, that tick; otherwise the last one that ran. The watched entity by default.
    std::uint64_t tick = m_run->IsShowingPast() ? m_run->GetShownTick() : m_document->GetTickCount();
    int lane = 0;
    if (const cWorld* world = m_document->GetWorld()) {
        const std::vector<cSquadEntity*> squad = SquadOf(*world);
        for (std::size_t i = 0; i < squad.size(); ++i) {
            if (squad[i] == m_document->GetWatchedEntity()) {
                lane = static_cast<int>(i);
            }
        }
    }
    if (AskBreakAtTick(tick, lane)) {
        BreakAtTick(tick, lane);
    }
}

bool CScriptDebuggerPane::BreakAtTick(std::uint64_t tick, int lane) {
    if (m_document == nullptr || m_run == nullptr || m_simulation == nullptr || m_stop != nullptr) {
        return false;
    }
    // Tick `tick` is the one that made the world of tick `tick` from that of the tick before.
    if (tick == 0 || tick > m_document->GetTickCount()) {
        Say("Break at Tick: tick " + std::to_string(tick) + " has not run; ticks 1 to " +
            std::to_string(m_document->GetTickCount()) + " have");
        return false;
    }
    if (!m_run->ContinueFrom(tick - 1)) {
        return false;
    }
    const std::vector<cSquadEntity*> squad =
        m_document->GetWorld() != nullptr ? SquadOf(*m_document->GetWorld()) : std::vector<cSquadEntity*>{};
    if (lane < 0 || static_cast<std::size_t>(lane) >= squad.size()) {
        Say("Break at Tick: the squad has no entity " + std::to_string(lane));
        return false;
    }
    cScriptDebugger& debugger = cScriptDebugger::Get();
    debugger.StopAtNextScriptCall(squad[static_cast<std::size_t>(lane)]);
    m_simulation->SetPaused(true);
    const bool ran = m_simulation->Step();
    if (debugger.IsWaitingForNextCall()) {
        debugger.CancelStopAtNextScriptCall();
        Say("Break at Tick: entity " + std::to_string(lane) + " made no script call in tick " +
            std::to_string(tick) + (ran ? std::string() : std::string(" (the tick did not run)")));
        return false;
    }
    return ran;
}

void CScriptDebuggerPane::SaveBreakpoints() const {
    // One entry per file, each breakpoint a list of its fields, so a file's breakpoints come back with it.
    std::map<QString, QVariantList> byFile;
    for (const cScriptBreakpointState& state : cScriptDebugger::Get().Breakpoints()) {
        const cScriptBreakpoint& b = state.breakpoint;
        byFile[Text(b.file)].push_back(
            QVariantList{b.line, Text(b.condition), b.hitCount, Text(b.logMessage), b.enabled});
    }
    if (m_settings == nullptr) {
        return;
    }
    QSettings& settings = *m_settings;
    settings.remove(QStringLiteral("scriptDebugger/breakpoints"));
    settings.beginGroup(QStringLiteral("scriptDebugger/breakpoints"));
    int index = 0;
    for (const auto& [file, list] : byFile) {
        settings.beginGroup(QString::number(index++));
        settings.setValue(QStringLiteral("file"), file);
        settings.setValue(QStringLiteral("breakpoints"), list);
        settings.endGroup();
    }
    settings.endGroup();
}

void CScriptDebuggerPane::LoadBreakpoints() {
    if (m_settings == nullptr) {
        return;
    }
    QSettings& settings = *m_settings;
    settings.beginGroup(QStringLiteral("scriptDebugger/breakpoints"));
    for (const QString& group : settings.childGroups()) {
        settings.beginGroup(group);
        const std::string file = settings.value(QStringLiteral("file")).toString().toStdString();
        for (const QVariant& entry : settings.value(QStringLiteral("breakpoints")).toList()) {
            const QVariantList fields = entry.toList();
            if (file.empty() || fields.size() < 5 || fields[0].toInt() <= 0) {
                continue;  // an entry another version wrote, or a damaged one
            }
            cScriptBreakpoint b;
            b.file = file;
            b.line = fields[0].toInt();
            b.condition = fields[1].toString().toStdString();
            b.hitCount = fields[2].toInt();
            b.logMessage = fields[3].toString().toStdString();
            b.enabled = fields[4].toBool();
            cScriptDebugger::Get().AddBreakpoint(b);
        }
        settings.endGroup();
    }
    settings.endGroup();
}

void CScriptDebuggerPane::AddWatch(const QString& expression) {
    m_watches->addTopLevelItem(new QTreeWidgetItem({expression}));
    RefreshWatches();
}

QString CScriptDebuggerPane::Evaluate(const QString& expression) {
    if (m_stop == nullptr) {
        m_output->appendPlainText(QStringLiteral("Not stopped in a script: nothing to evaluate in."));
        return {};
    }
    const cScriptInputResult result = RunInput(expression.toStdString());
    m_output->appendPlainText(QStringLiteral(">>> ") + expression);
    if (!result.output.empty()) {
        m_output->appendPlainText(Text(result.output).chopped(result.output.back() == '\n' ? 1 : 0));
    }
    if (!result.text.empty()) {
        m_output->appendPlainText(Text(result.text));
    }
    RefreshWatches();
    return Text(result.text);
}

void CScriptDebuggerPane::RefreshWatches() {
    for (int i = 0; i < m_watches->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_watches->topLevelItem(i);
        qDeleteAll(item->takeChildren());
        if (m_stop == nullptr) {
            item->setText(1, QString());
            continue;
        }
        const cConsoleScene scene = Scene();
        const std::uint64_t before = WorldDigest(scene);
        const std::string expression = item->text(0).toStdString();
        const cScriptEvaluation result =
            m_stop->Evaluate(static_cast<std::size_t>(m_frame), expression, &scene);
        if (WorldDigest(scene) != before) {
            // A watch is for looking; one that changed the world (it called a method that moves the squad)
            // is journaled as an evaluation would be, so the run stays reproducible, and dropped, so that it
            // does not do so again at every stop.
            Journal(expression, scene);
            Say("The watch \"" + expression + "\" changed the world at tick " + std::to_string(scene.tick) +
                "; it is journaled, so the run file and Continue From Here do it again, and taken off the "
                "watches");
            delete m_watches->takeTopLevelItem(i--);
            continue;
        }
        item->setText(1, Text(result.text));
        item->setText(2, Text(result.value.type));
        for (const cScriptValue& child : result.value.children) {
            AddValue(item, m_watches, child);
        }
    }
}

void CScriptDebuggerPane::ShowFrame(int frame) {
    m_frame = frame;
    m_locals->clear();
    if (m_stop == nullptr || frame < 0) {
        return;
    }
    for (const cScriptValue& value : m_stop->Locals(static_cast<std::size_t>(frame))) {
        AddValue(nullptr, m_locals, value);
    }
    RefreshWatches();
}

void CScriptDebuggerPane::UpdateActions() {
    const bool stopped = m_stop != nullptr;
    for (QAction* action : {m_continue, m_stepOver, m_stepInto, m_stepOut}) {
        action->setEnabled(stopped);
    }
    m_nextCall->setEnabled(!stopped);
    m_breakAtTick->setEnabled(!stopped && m_run != nullptr);
    m_evaluation->setEnabled(stopped);
    // Nothing else of the window may act while a call waits in the middle of its tick.
    for (QAction* menu : m_window.menuBar()->actions()) {
        if (menu != m_menu->menuAction()) {
            menu->setEnabled(!stopped);
        }
    }
    if (QWidget* client = m_window.centralWidget()) {
        client->setEnabled(!stopped);
    }
}

void CScriptDebuggerPane::GiveRoomAtStop() {
    if (isFloating() || m_window.dockWidgetArea(this) != Qt::BottomDockWidgetArea || !m_window.isVisible()) {
        return;
    }
    if (m_window.layout() != nullptr) {
        m_window.layout()->activate();
    }
    const QFontMetrics metrics(m_stack->font());
    const int line = metrics.lineSpacing();
    // The header, six rows of the trees, three lines of output and the evaluation line; at most a third of
    // the window, which keeps the network and the diagram theirs.
    const int wantedHeight =
        std::min(m_window.height() / 3, m_stack->header()->sizeHint().height() + 6 * (line + 4) +
                                                3 * line + m_evaluation->sizeHint().height() + 8 * line / 2);
    // Three columns of trees side by side: three fifths of the window, the rest for the docks beside it.
    const int wantedWidth = m_window.width() * 3 / 5;
    if (auto* messages = m_window.findChild<QDockWidget*>(QStringLiteral("messagesDock"));
        messages != nullptr && messages != this && !messages->isHidden() && !messages->isFloating() &&
        m_window.dockWidgetArea(messages) == Qt::BottomDockWidgetArea &&
        !m_window.tabifiedDockWidgets(messages).contains(this)) {
        // Its last lines stay in view; the rest is a scroll away.
        const int few = messages->minimumSizeHint().height() + 2 * line;
        if (messages->height() > few && m_window.width() > 0) {
            m_window.resizeDocks({messages}, {few}, Qt::Vertical);
        }
    }
    if (height() < wantedHeight) {
        m_window.resizeDocks({this}, {wantedHeight}, Qt::Vertical);
    }
    if (width() < wantedWidth) {
        // The docks of its row give what it takes in proportion to their widths.
        QList<QDockWidget*> row{this};
        QList<int> widths{wantedWidth};
        int others = 0;
        for (QDockWidget* dock : m_window.findChildren<QDockWidget*>()) {
            if (dock != this && !dock->isHidden() && !dock->isFloating() &&
                m_window.dockWidgetArea(dock) == Qt::BottomDockWidgetArea && dock->y() == y() &&
                !m_window.tabifiedDockWidgets(this).contains(dock)) {
                row.push_back(dock);
                widths.push_back(dock->width());
                others += dock->width();
            }
        }
        // A row too narrow for all of them at their least: they become tabs of the debugger's place, the
        // debugger in front (the status bar and the editor show where the run stopped meanwhile).
        int least = 0;
        for (qsizetype i = 1; i < row.size(); ++i) {
            least += row[i]->minimumSizeHint().width();
        }
        if (row.size() > 1 && width() + others - least < wantedWidth) {
            for (qsizetype i = 1; i < row.size(); ++i) {
                m_window.tabifyDockWidget(this, row[i]);
            }
            raise();
            row = {this};
            others = 0;
        }
        const int left = std::max(0, width() + others - wantedWidth);
        for (qsizetype i = 1; i < row.size(); ++i) {
            widths[i] = std::max(row[i]->minimumSizeHint().width(),
                                 others > 0 ? static_cast<int>(static_cast<long long>(widths[i]) * left / others) : 0);
        }
        if (row.size() > 1) {
            m_window.resizeDocks(row, widths, Qt::Horizontal);
        }
    }
    if (m_window.layout() != nullptr) {
        m_window.layout()->activate();
    }
    // The stack's place is the longest text; the locals and watches share the rest.
    if (auto* split = qobject_cast<QSplitter*>(m_stack->parentWidget())) {
        const int across = split->width() - 2 * split->handleWidth();
        split->setSizes({across * 2 / 5, across * 7 / 20, across - across * 2 / 5 - across * 7 / 20});
    }
    for (QTreeWidget* tree : {m_stack, m_locals, m_watches}) {
        tree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
        tree->resizeColumnToContents(0);
        tree->setColumnWidth(0, std::min(tree->columnWidth(0) + line, tree->width() * 2 / 5));
    }
}

cDebugCommand CScriptDebuggerPane::OnStop(cScriptStop& stop) {
    m_stop = &stop;
    m_frame = 0;
    m_chosen = false;
    m_stack->clear();
    for (const cScriptFrame& frame : stop.Frames()) {
        QString where = Text(frame.file) + QLatin1Char(':') + QString::number(frame.line);
        QStringList parts;
        for (const std::string& part : {frame.entity, frame.element}) {
            if (!part.empty()) {
                parts << Text(part);
            }
        }
        if (!parts.isEmpty()) {
            where += QStringLiteral(" — ") + parts.join(QStringLiteral(", "));
        }
        m_stack->addTopLevelItem(new QTreeWidgetItem({Text(frame.function), where}));
    }
    m_output->appendPlainText(
        QStringLiteral("Stopped (") + Text(stop.Reason()) + QStringLiteral(") at ") +
        (m_stack->topLevelItemCount() > 0 ? m_stack->topLevelItem(0)->text(1) : QString()));
    m_stack->setCurrentItem(m_stack->topLevelItem(0));
    ShowFrame(0);
    show();
    raise();
    GiveRoomAtStop();
    UpdateActions();
    if (m_run != nullptr && m_document != nullptr) {
        m_run->ShowScriptStop(m_document->GetTickCount());
    }

    QEventLoop loop;
    m_loop = &loop;
    // A quit or the window's close ends the loop as well; then the run goes on without stops.
    loop.exec();
    m_loop = nullptr;
    const cDebugCommand command = m_chosen ? m_command : cDebugCommand::kDetach;
    m_stop = nullptr;
    m_locals->clear();
    m_stack->clear();
    RefreshWatches();
    UpdateActions();
    if (m_run != nullptr) {
        m_run->ShowScriptStop(std::nullopt);
    }
    return command;
}

void CScriptDebuggerPane::Resume(cDebugCommand command) {
    if (m_loop == nullptr) {
        if (command == cDebugCommand::kDetach) {
            cScriptDebugger::Get().Detach();
        }
        return;
    }
    // The first command counts: a second key press before the loop has ended is not another step.
    if (m_chosen) {
        return;
    }
    m_command = command;
    m_chosen = true;
    m_loop->exit();
}

bool CScriptDebuggerPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window && event->type() == QEvent::Close && m_loop != nullptr) {
        // The stopped call finishes first (its tick completes, so the outputs hold whole ticks), then the
        // window closes as asked.
        event->ignore();
        Resume(cDebugCommand::kDetach);
        QTimer::singleShot(0, &m_window, [window = &m_window] { window->close(); });
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

void CScriptDebuggerPane::EditBreakpoints() {
    QDialog dialog(&m_window);
    dialog.setWindowTitle(QStringLiteral("Breakpoints"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(&dialog);
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({QStringLiteral("Place"), QStringLiteral("Stops at"),
                                      QStringLiteral("Condition"), QStringLiteral("Hit count"),
                                      QStringLiteral("Log message")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const auto fill = [table] {
        const auto all = cScriptDebugger::Get().Breakpoints();
        table->setRowCount(static_cast<int>(all.size()));
        for (int row = 0; row < static_cast<int>(all.size()); ++row) {
            const cScriptBreakpointState& s = all[static_cast<std::size_t>(row)];
            auto* place = new QTableWidgetItem(Text(s.breakpoint.file) + QLatin1Char(':') +
                                               QString::number(s.breakpoint.line));
            place->setData(Qt::UserRole, s.id);
            table->setItem(row, 0, place);
            table->setItem(row, 1,
                           new QTableWidgetItem(s.resolvedLine > 0 ? QString::number(s.resolvedLine)
                                                                   : QStringLiteral("(no code)")));
            table->setItem(row, 2, new QTableWidgetItem(Text(s.breakpoint.condition)));
            table->setItem(row, 3, new QTableWidgetItem(QString::number(s.breakpoint.hitCount)));
            table->setItem(row, 4, new QTableWidgetItem(Text(s.breakpoint.logMessage)));
        }
    };
    fill();
    layout->addWidget(table);
    auto* form = new QFormLayout;
    auto* place = new QLineEdit(&dialog);
    place->setPlaceholderText(QStringLiteral("FILE:LINE"));
    auto* condition = new QLineEdit(&dialog);
    auto* hits = new QSpinBox(&dialog);
    hits->setRange(0, 1000000);
    auto* log = new QLineEdit(&dialog);
    log->setPlaceholderText(QStringLiteral("a message with {expressions}; empty: stop"));
    form->addRow(QStringLiteral("Place"), place);
    form->addRow(QStringLiteral("Condition"), condition);
    form->addRow(QStringLiteral("Hit count"), hits);
    form->addRow(QStringLiteral("Log message"), log);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add"), &dialog);
    auto* remove = new QPushButton(QStringLiteral("Remove"), &dialog);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, &dialog, [&] {
        cScriptBreakpoint b;
        if (!ParsePlace(place->text(), b.file, b.line)) {
            if (m_messages) {
                m_messages("\"" + place->text().toStdString() + "\" is not FILE:LINE; no breakpoint added");
            }
            return;
        }
        b.condition = condition->text().toStdString();
        b.hitCount = hits->value();
        b.logMessage = log->text().toStdString();
        AddBreakpoint(b);
        fill();
    });
    connect(remove, &QPushButton::clicked, &dialog, [&] {
        if (QTableWidgetItem* item = table->item(table->currentRow(), 0)) {
            RemoveBreakpoint(item->data(Qt::UserRole).toInt());
            fill();
        }
    });
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}
