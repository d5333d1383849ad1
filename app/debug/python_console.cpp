#include "app/debug/python_console.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/debug/script_debugger_pane.h"
#include "script/script_debugger.h"

namespace {

const QString kFirstPrompt = QStringLiteral(">>> ");
const QString kNextPrompt = QStringLiteral("... ");

// The name being typed at the end of `line`: what Tab completes ("world.lea" of "x = world.lea").
qsizetype CompletedFrom(const QString& line) {
    qsizetype from = line.size();
    while (from > 0 && (line[from - 1].isLetterOrNumber() || line[from - 1] == QLatin1Char('_') ||
                        line[from - 1] == QLatin1Char('.'))) {
        --from;
    }
    return from;
}

}  // namespace

CPythonConsole::CPythonConsole(QMainWindow& window, CScriptDebuggerPane& debugger)
    : QDockWidget(QStringLiteral("Python Console"), &window), m_debugger(debugger) {
    setObjectName(QStringLiteral("pythonConsoleDock"));
    setAccessibleName(QStringLiteral("Python Console"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    m_output = new QPlainTextEdit(body);
    m_output->setReadOnly(true);
    m_output->setMaximumBlockCount(5000);
    m_output->setAccessibleName(QStringLiteral("Console output"));
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Shrinks with the window: at 800x600 the dock keeps a line or two of output above its prompt.
    m_output->setMinimumHeight(0);
    layout->addWidget(m_output, 1);
    auto* row = new QHBoxLayout;
    m_prompt = new QLabel(kFirstPrompt, body);
    m_prompt->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_input = new QLineEdit(body);
    m_input->setAccessibleName(QStringLiteral("Console input"));
    m_input->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_prompt->setBuddy(m_input);
    row->addWidget(m_prompt);
    row->addWidget(m_input, 1);
    layout->addLayout(row);
    setWidget(body);
    m_input->installEventFilter(this);
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        const QString line = m_input->text();
        m_input->clear();
        Enter(line);
    });
    Write(QStringLiteral("Python %1 in Trellwick: world, watched and Vantrel are bound. A block ends with an "
                         "empty line.")
              .arg(QString::fromUtf8(Py_GetVersion()).section(QLatin1Char(' '), 0, 0)));
}

QString CPythonConsole::GetPrompt() const {
    return m_block.isEmpty() ? kFirstPrompt : kNextPrompt;
}

void CPythonConsole::Write(const QString& text) {
    m_output->appendPlainText(text);
}

void CPythonConsole::Enter(const QString& line) {
    // An input that runs a nested event loop of its own cannot come back here; one at a time.
    if (m_running) {
        return;
    }
    Write(GetPrompt() + line);
    if (!line.trimmed().isEmpty() && (m_history.isEmpty() || m_history.back() != line)) {
        m_history.push_back(line);
        if (m_history.size() > kMostHistory) {
            m_history.removeFirst();
        }
    }
    m_historyAt = static_cast<int>(m_history.size());
    m_block.push_back(line);
    const std::string source = m_block.join(QLatin1Char('\n')).toStdString();
    if (m_block.size() == 1 && line.trimmed().isEmpty()) {
        m_block.clear();
        return;
    }
    if (!cScriptDebugger::IsCompleteInput(source)) {
        m_prompt->setText(GetPrompt());
        return;
    }
    m_block.clear();
    m_prompt->setText(GetPrompt());
    m_running = true;
    const cScriptInputResult result = m_debugger.RunInput(source);
    m_running = false;
    QString shown = QString::fromStdString(result.output);
    if (shown.endsWith(QLatin1Char('\n'))) {
        shown.chop(1);
    }
    if (!shown.isEmpty()) {
        Write(shown);
    }
    // A statement's success says nothing, as in the interpreter; None is not shown either.
    if (!result.ok || (!result.statement && result.text != "None")) {
        Write(QString::fromStdString(result.text));
    }
}

QStringList CPythonConsole::Complete() {
    const QString line = m_input->text();
    const qsizetype from = CompletedFrom(line);
    const QString word = line.mid(from);
    if (word.isEmpty()) {
        return {};
    }
    QStringList found;
    for (const std::string& match : m_debugger.CompleteInput(word.toStdString())) {
        const QString text = QString::fromStdString(match);
        if (!found.contains(text)) {
            found.push_back(text);
        }
    }
    if (found.size() == 1) {
        m_input->setText(line.left(from) + found.front());
    } else if (found.size() > 1) {
        // As far as every candidate agrees, then the candidates.
        QString common = found.front();
        for (const QString& text : found) {
            qsizetype same = 0;
            while (same < common.size() && same < text.size() && common[same] == text[same]) {
                ++same;
            }
            common.truncate(same);
        }
        if (common.size() > word.size()) {
            m_input->setText(line.left(from) + common);
        }
        Write(found.join(QStringLiteral("  ")));
    }
    return found;
}

void CPythonConsole::WalkHistory(int step) {
    if (m_history.isEmpty()) {
        return;
    }
    m_historyAt = std::clamp(m_historyAt + step, 0, static_cast<int>(m_history.size()));
    m_input->setText(m_historyAt < m_history.size() ? m_history[m_historyAt] : QString());
}

bool CPythonConsole::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            WalkHistory(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            Complete();
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}
