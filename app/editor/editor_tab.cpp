#include "app/editor/editor_tab.h"

#include "app/editor/qscintilla.h"
#include <pybind11/embed.h>
#include <sys/stat.h>

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/document/file_safety.h"
#include "app/editor/stm_lexer.h"
#include "app/editor/stm_outline.h"
#include "fsm/byte_count.h"
#include "script/script_engine.h"

namespace py = pybind11;

namespace {

constexpr int kErrorIndicator = 8;
constexpr int kWarningIndicator = 9;
constexpr int kErrorMarker = 0;
constexpr int kWarningMarker = 1;
constexpr int kBreakpointMarker = 2;
constexpr int kDisabledBreakpointMarker = 3;

bool IsUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The file's bytes; false with `error` when they cannot be had.
bool ReadBytes(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return false;
    }
    bytes = all.str();
    return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
    CAtomicFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
        error = std::strerror(errno);
        return false;
    }
    return file.Commit(error);
}

bool IsWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

QStringList VantrelNames() {
    QStringList names;
    if (!GetScriptEngine().IsRunning()) {
        return names;
    }
    try {
        const py::module_ module = py::module_::import("Vantrel");
        std::set<std::string> found;
        for (const py::handle name : py::list(module.attr("__dir__")())) {
            const std::string text = py::str(name).cast<std::string>();
            if (text.rfind("__", 0) == 0) {
                continue;
            }
            found.insert(text);
            const py::object member = module.attr(text.c_str());
            if (py::isinstance<py::type>(member)) {
                for (const py::handle inner : py::list(py::module_::import("builtins").attr("dir")(member))) {
                    const std::string attribute = py::str(inner).cast<std::string>();
                    if (attribute.rfind("_", 0) != 0) {
                        found.insert(attribute);
                    }
                }
            }
        }
        for (const std::string& name : found) {
            names << QString::fromStdString(name);
        }
    } catch (const py::error_already_set&) {
        // A module that cannot be looked at offers nothing to complete.
    }
    return names;
}

CEditorTab::CEditorTab(QWidget* parent)
    : QWidget(parent), m_editor(new QsciScintilla(this)), m_bar(new QLabel(this)), m_fixButton(new QPushButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* barRow = new QHBoxLayout();
    m_bar->setWordWrap(true);
    barRow->addWidget(m_bar, 1);
    m_fixButton->setText(QStringLiteral("Fix Byte Counts"));
    barRow->addWidget(m_fixButton);
    layout->addLayout(barRow);
    layout->addWidget(m_editor, 1);
    m_bar->hide();
    m_fixButton->hide();
    connect(m_fixButton, &QPushButton::clicked, this, [this] { FixByteCounts(); });

    m_editor->setUtf8(true);
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setMarginWidth(0, QStringLiteral("00000"));
    m_editor->setMarginType(1, QsciScintilla::SymbolMargin);
    m_editor->setMarginWidth(1, 14);
    m_editor->setMarginMarkerMask(1, (1 << kErrorMarker) | (1 << kWarningMarker));
    m_editor->markerDefine(QsciScintilla::Circle, kErrorMarker);
    m_editor->setMarkerBackgroundColor(QColor(0xd0, 0x20, 0x20), kErrorMarker);
    m_editor->markerDefine(QsciScintilla::Circle, kWarningMarker);
    m_editor->setMarkerBackgroundColor(QColor(0xe0, 0xa0, 0x00), kWarningMarker);
    m_editor->setMarginType(kBreakpointMargin, QsciScintilla::SymbolMargin);
    m_editor->setMarginWidth(kBreakpointMargin, 14);
    m_editor->setMarginSensitivity(kBreakpointMargin, true);
    m_editor->setMarginMarkerMask(kBreakpointMargin, (1 << kBreakpointMarker) | (1 << kDisabledBreakpointMarker));
    m_editor->markerDefine(QsciScintilla::Circle, kBreakpointMarker);
    m_editor->setMarkerBackgroundColor(QColor(0xb0, 0x00, 0x30), kBreakpointMarker);
    m_editor->setMarkerForegroundColor(QColor(0x60, 0x00, 0x10), kBreakpointMarker);
    m_editor->markerDefine(QsciScintilla::Circle, kDisabledBreakpointMarker);
    m_editor->setMarkerBackgroundColor(QColor(0xff, 0xff, 0xff), kDisabledBreakpointMarker);
    m_editor->setMarkerForegroundColor(QColor(0xb0, 0x00, 0x30), kDisabledBreakpointMarker);
    connect(m_editor, &QsciScintilla::marginClicked, this, [this](int margin, int line, Qt::KeyboardModifiers) {
        if (margin == kBreakpointMargin && m_onBreakpointClick) {
            m_onBreakpointClick(line + 1);
        }
    });
    connect(m_editor, &QsciScintilla::marginRightClicked, this,
            [this](int margin, int line, Qt::KeyboardModifiers) {
                if (margin == kBreakpointMargin && m_onBreakpointMenu) {
                    m_onBreakpointMenu(line + 1, QCursor::pos());
                }
            });
    m_editor->indicatorDefine(QsciScintilla::SquiggleIndicator, kErrorIndicator);
    m_editor->setIndicatorForegroundColor(QColor(0xd0, 0x20, 0x20), kErrorIndicator);
    m_editor->indicatorDefine(QsciScintilla::SquiggleIndicator, kWarningIndicator);
    m_editor->setIndicatorForegroundColor(QColor(0xe0, 0xa0, 0x00), kWarningIndicator);
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle);
    m_editor->setAutoCompletionSource(QsciScintilla::AcsNone);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETMOUSEDWELLTIME, 400);
    if (QsciCommand* redo = m_editor->standardCommands()->find(QsciCommand::Redo)) {
        redo->setAlternateKey((Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toCombined());
    }
    connect(m_editor, &QsciScintillaBase::SCN_DWELLSTART, this, &CEditorTab::OnDwell);
    connect(m_editor, &QsciScintilla::textChanged, this, [this] { m_checkTimer.start(); });
    connect(m_editor, &QsciScintilla::modificationChanged, this, [this](bool) {
        if (m_onModifiedChanged) {
            m_onModifiedChanged();
        }
    });
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(kCheckDelayMs);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { CheckNow(); });
}

CEditorTab::~CEditorTab() = default;

void CEditorTab::ShowBreakpoints(const std::vector<MarginBreakpoint>& breakpoints) {
    // Where each is drawn: a breakpoint shown already keeps the line its marker was moved to by the edits since.
    std::vector<MarginBreakpoint> placed;
    for (MarginBreakpoint b : breakpoints) {
        b.line -= 1;
        for (const auto& [id, handle] : m_breakpointHandles) {
            if (id == b.id && m_editor->markerLine(handle) >= 0) {
                b.line = m_editor->markerLine(handle);
            }
        }
        if (b.line >= 0 && b.line < m_editor->lines()) {
            placed.push_back(b);
        }
    }
    m_editor->markerDeleteAll(kBreakpointMarker);
    m_editor->markerDeleteAll(kDisabledBreakpointMarker);
    m_breakpointHandles.clear();
    m_disabledBreakpoints.clear();
    for (const MarginBreakpoint& b : placed) {
        m_breakpointHandles.emplace_back(b.id,
                                         m_editor->markerAdd(b.line, b.enabled ? kBreakpointMarker : kDisabledBreakpointMarker));
        if (!b.enabled) {
            m_disabledBreakpoints.push_back(b.id);
        }
    }
}

std::vector<CEditorTab::MarginBreakpoint> CEditorTab::GetMarginBreakpoints() const {
    std::vector<MarginBreakpoint> shown;
    for (const auto& [id, handle] : m_breakpointHandles) {
        const int line = m_editor->markerLine(handle);
        if (line >= 0) {
            const bool enabled =
                std::find(m_disabledBreakpoints.begin(), m_disabledBreakpoints.end(), id) == m_disabledBreakpoints.end();
            shown.push_back({id, line + 1, enabled});
        }
    }
    return shown;
}

bool CEditorTab::IsInPythonBlock(int line) const {
    if (m_kind != Kind::kMachine || line < 1 || line > m_editor->lines()) {
        return false;
    }
    const std::string text = GetText();
    const int position = m_editor->positionFromLineIndex(line - 1, 0);
    const StmOutline outline = OutlineStm(text);
    const StmOutline::Range* code = position >= 0 ? outline.CodeAt(static_cast<std::size_t>(position)) : nullptr;
    return code != nullptr;
}

bool CEditorTab::Load(const std::string& path, std::string& refusal) {
    namespace fs = std::filesystem;
    m_path = path;
    const fs::path name(path);
    m_kind = name.extension() == ".stm" ? Kind::kMachine : name.extension() == ".wpn" ? Kind::kNetwork : Kind::kText;
    if (m_kind == Kind::kMachine) {
        m_editor->setLexer(new CStmLexer(m_editor));
    }
    std::string bytes;
    std::string reason = InputFileProblem(path);
    if (reason.empty()) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) > kMaxEditedFileBytes) {
            refusal = "'" + path + "' is " + std::to_string(status.st_size >> 20) +
                      " MiB; the editor takes files of up to " + std::to_string(kMaxEditedFileBytes >> 20) + " MiB";
            return false;
        }
        if (!ReadBytes(path, bytes, reason)) {
            bytes.clear();
        }
    }
    if (bytes.find('\0') != std::string::npos) {
        refusal = "'" + path + "' is a binary file, not text";
        return false;
    }
    m_readOnly = false;
    m_readOnlyReason.clear();
    if (!reason.empty()) {
        m_readOnly = true;
        m_readOnlyReason = QStringLiteral("Read-only: the file cannot be read (%1).").arg(QString::fromStdString(reason));
    } else if (!IsUtf8(bytes)) {
        m_readOnly = true;
        m_readOnlyReason =
            QStringLiteral("Read-only: the file is not UTF-8 text, and saving it here would change its bytes.");
    } else {
        m_diskBytes = bytes;
        m_diskKnown = true;
    }
    SetText(bytes);
    m_editor->setReadOnly(m_readOnly);
    UpdateBar();
    CheckNow();
    return true;
}

void CEditorTab::SetText(const std::string& bytes) {
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, static_cast<unsigned long>(0), bytes.c_str());
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_editor->setModified(false);
}

void CEditorTab::ReplaceAll(const std::string& bytes) {
    // Only the bytes between the first and the last that differ are replaced, so the undo step holds the
    // edit itself and the rest of the text is never touched.
    const std::string old = GetText();
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < bytes.size() && old[prefix] == bytes[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < bytes.size() - prefix &&
           old[old.size() - 1 - suffix] == bytes[bytes.size() - 1 - suffix]) {
        ++suffix;
    }
    if (prefix == old.size() && prefix == bytes.size()) {
        return;
    }
    const std::string middle = bytes.substr(prefix, bytes.size() - prefix - suffix);
    m_editor->beginUndoAction();
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, static_cast<unsigned long>(prefix));
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, static_cast<unsigned long>(old.size() - suffix));
    m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(middle.size()),
                            middle.data());
    m_editor->endUndoAction();
}

bool CEditorTab::ApplyChanges(const std::vector<StmTextChange>& changes) {
    const std::size_t length = static_cast<std::size_t>(m_editor->length());
    std::size_t previousEnd = 0;
    for (const StmTextChange& change : changes) {
        if (change.begin < previousEnd || change.end < change.begin || change.end > length) {
            return false;
        }
        previousEnd = change.end;
    }
    if (m_readOnly || changes.empty()) {
        return false;
    }
    // From the last to the first, so every range still means the bytes it was worked out on.
    m_editor->beginUndoAction();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, static_cast<unsigned long>(it->begin));
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, static_cast<unsigned long>(it->end));
        m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(it->text.size()),
                                it->text.data());
    }
    m_editor->endUndoAction();
    const auto first = static_cast<unsigned long>(changes.front().begin);
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, first);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, first,
                            static_cast<long>(changes.front().begin + changes.front().text.size()));
    m_editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    return true;
}

std::string CEditorTab::GetText() const {
    const int length = m_editor->length();
    const QByteArray bytes = m_editor->bytes(0, length);
    return std::string(bytes.constData(), static_cast<std::size_t>(std::min<qsizetype>(length, bytes.size())));
}

bool CEditorTab::IsModified() const { return m_editor->isModified(); }

const QString& CEditorTab::GetBarText() const { return m_barText; }

bool CEditorTab::DiskMatches() const {
    std::string bytes;
    std::string error;
    return m_diskKnown && ReadBytes(m_path, bytes, error) && bytes == m_diskBytes;
}

std::size_t CEditorTab::CountWrongByteCounts() const {
    return m_kind == Kind::kMachine ? ::FixByteCounts(GetText()).fixes.size() : 0;
}

std::size_t CEditorTab::FixByteCounts() {
    if (m_kind != Kind::kMachine || m_readOnly) {
        return 0;
    }
    const FixedByteCounts fixed = ::FixByteCounts(GetText());
    if (!fixed.fixes.empty()) {
        ReplaceAll(fixed.text);
    }
    UpdateBar();
    return fixed.fixes.size();
}

bool CEditorTab::Save(std::string& error) {
    if (m_readOnly) {
        error = m_readOnlyReason.toStdString();
        return false;
    }
    FixByteCounts();
    const std::string text = GetText();
    // The previous version is kept before the new one takes its place; a failure of either leaves the
    // file as it was.
    std::string old;
    std::string readError;
    if (std::error_code exists; std::filesystem::exists(m_path, exists) && ReadBytes(m_path, old, readError)) {
        if (!WriteWhole(m_path + "~", old, error)) {
            error = "the previous version could not be kept as " + m_path + "~: " + error;
            return false;
        }
    }
    if (!WriteWhole(m_path, text, error)) {
        return false;
    }
    m_diskBytes = text;
    m_diskKnown = true;
    m_editor->setModified(false);
    UpdateBar();
    return true;
}

bool CEditorTab::Revert(std::string& error) {
    std::string bytes;
    if (!ReadBytes(m_path, bytes, error)) {
        return false;
    }
    ReplaceAll(bytes);
    m_diskBytes = bytes;
    m_diskKnown = true;
    m_editor->setModified(false);
    UpdateBar();
    CheckNow();
    return true;
}

void CEditorTab::GoToLine(int line) {
    const int target = std::max(0, line - 1);
    m_editor->setCursorPosition(target, 0);
    m_editor->ensureLineVisible(target);
    m_editor->setFocus();
}

void CEditorTab::UpdateBar() {
    QString text = m_readOnlyReason;
    const std::size_t wrong = m_readOnly ? 0 : CountWrongByteCounts();
    if (wrong > 0) {
        text = QStringLiteral("%1 of this file's byte counts do not fit their code; they are fixed when the file "
                              "is saved, or now:")
                   .arg(wrong);
    }
    m_barText = text;
    m_bar->setText(text);
    m_bar->setVisible(!text.isEmpty());
    m_fixButton->setVisible(wrong > 0);
}

void CEditorTab::CheckNow() {
    m_checkTimer.stop();
    const std::string text = GetText();
    if (m_kind == Kind::kMachine) {
        // Counts are written by the program at the save, so a count the edit left behind is no mistake of
        // the user's: the text is checked as it will be saved.
        m_findings = CheckMachineText(m_path, ::FixByteCounts(text).text, m_leaderRole);
    } else if (m_kind == Kind::kNetwork) {
        m_findings = CheckNetworkText(text);
    } else {
        m_findings.clear();
    }
    ShowFindings();
    if (!m_readOnly && m_fixButton->isVisible() != (CountWrongByteCounts() > 0)) {
        UpdateBar();
    }
    if (m_onChecked) {
        m_onChecked();
    }
}

void CEditorTab::ShowFindings() {
    const int length = m_editor->length();
    for (const int indicator : {kErrorIndicator, kWarningIndicator}) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
        m_editor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, length);
    }
    m_editor->markerDeleteAll(kErrorMarker);
    m_editor->markerDeleteAll(kWarningMarker);
    const int lines = m_editor->lines();
    for (const TextFinding& finding : m_findings) {
        const bool error = finding.severity == DiagnosticSeverity::Error;
        const int line = std::clamp(finding.line > 0 ? finding.line - 1 : 0, 0, std::max(0, lines - 1));
        m_editor->markerAdd(line, error ? kErrorMarker : kWarningMarker);
        const long lineStart = m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long lineEnd = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        long from = lineStart;
        long to = lineEnd;
        if (finding.column > 0 && lineStart + finding.column - 1 < lineEnd) {
            // The word the finding is about, or the rest of the line when it is about no word.
            from = lineStart + finding.column - 1;
            const long wordEnd =
                m_editor->SendScintilla(QsciScintillaBase::SCI_WORDENDPOSITION, static_cast<unsigned long>(from), 0L);
            to = wordEnd > from ? wordEnd : lineEnd;
        }
        if (to <= from) {
            to = std::min<long>(from + 1, length);
        }
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, error ? kErrorIndicator : kWarningIndicator);
        m_editor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from), to - from);
    }
}

void CEditorTab::OnDwell(int position, int x, int y) {
    if (position < 0) {
        return;
    }
    const long line = m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    QStringList messages;
    for (const TextFinding& finding : m_findings) {
        if (std::max(finding.line - 1, 0) == line) {
            messages << QStringLiteral("%1: %2")
                            .arg(finding.severity == DiagnosticSeverity::Error ? QStringLiteral("error")
                                                                               : QStringLiteral("warning"),
                                 QString::fromStdString(finding.message));
        }
    }
    if (!messages.isEmpty()) {
        QToolTip::showText(m_editor->viewport()->mapToGlobal(QPoint(x, y)), messages.join(QLatin1Char('\n')), m_editor);
    }
}

QStringList CEditorTab::CompletionsAtCursor() const {
    QStringList names;
    if (m_kind != Kind::kMachine) {
        return names;
    }
    const std::string text = GetText();
    const auto position = static_cast<std::size_t>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const StmOutline outline = OutlineStm(text);
    if (outline.CodeAt(position) != nullptr) {
        names = VantrelNames();
    } else {
        for (const std::string& state : outline.states) {
            names << QString::fromStdString(state);
        }
    }
    names.removeDuplicates();
    names.sort();
    return names;
}

void CEditorTab::Complete() {
    const QStringList names = CompletionsAtCursor();
    if (names.isEmpty()) {
        return;
    }
    const std::string text = GetText();
    auto position = static_cast<std::size_t>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    std::size_t begin = std::min(position, text.size());
    while (begin > 0 && IsWordByte(text[begin - 1])) {
        --begin;
    }
    const QByteArray list = names.join(QLatin1Char(' ')).toUtf8();
    m_editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETSEPARATOR, static_cast<unsigned long>(' '));
    m_editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSHOW, static_cast<unsigned long>(position - begin),
                            list.constData());
}

bool CEditorTab::GoToDefinition() {
    if (m_kind != Kind::kMachine) {
        return false;
    }
    const std::string text = GetText();
    const auto position = std::min<std::size_t>(
        static_cast<std::size_t>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), text.size());
    std::size_t begin = position;
    while (begin > 0 && text[begin - 1] != ' ' && text[begin - 1] != '\t' && text[begin - 1] != '\n' &&
           text[begin - 1] != '\r') {
        --begin;
    }
    std::size_t end = position;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') {
        ++end;
    }
    const StmOutline outline = OutlineStm(text);
    const std::size_t definition = outline.DefinitionOf(std::string_view(text).substr(begin, end - begin));
    if (definition == std::string_view::npos) {
        return false;
    }
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(definition));
    m_editor->setFocus();
    return true;
}
