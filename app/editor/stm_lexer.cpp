#include "app/editor/stm_lexer.h"


#include <QFontDatabase>
#include <cctype>
#include <string>

#include "app/editor/stm_outline.h"

namespace {

bool IsPythonKeyword(std::string_view word) {
    static const char* const kKeywords[] = {
        "False",  "None",   "True",    "and",      "as",       "assert", "async", "await",  "break",
        "class",  "continue", "def",   "del",      "elif",     "else",   "except", "finally", "for",
        "from",   "global", "if",      "import",   "in",       "is",     "lambda", "nonlocal", "not",
        "or",     "pass",   "raise",   "return",   "try",      "while",  "with",  "yield",  "self"};
    for (const char* keyword : kKeywords) {
        if (word == keyword) {
            return true;
        }
    }
    return false;
}

bool IsWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordPart(char c) {
    return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

void StylePython(std::string_view text, std::size_t begin, std::size_t end, std::vector<unsigned char>& styles) {
    std::size_t at = begin;
    const auto fill = [&](std::size_t from, std::size_t to, unsigned char style) {
        for (std::size_t i = from; i < to && i < end; ++i) {
            styles[i] = style;
        }
    };
    while (at < end) {
        const char c = text[at];
        if (c == '#') {
            std::size_t to = at;
            while (to < end && text[to] != '\n') {
                ++to;
            }
            fill(at, to, CStmLexer::kPythonComment);
            at = to;
        } else if (c == '"' || c == '\'') {
            const bool triple = at + 2 < end && text[at + 1] == c && text[at + 2] == c;
            std::size_t to = at + (triple ? 3 : 1);
            while (to < end) {
                if (text[to] == '\\') {
                    to += 2;
                    continue;
                }
                if (!triple && text[to] == '\n') {
                    break;
                }
                if (text[to] == c && (!triple || (to + 2 < end && text[to + 1] == c && text[to + 2] == c))) {
                    to += triple ? 3 : 1;
                    break;
                }
                ++to;
            }
            to = std::min(to, end);
            fill(at, to, CStmLexer::kPythonString);
            at = to;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::size_t to = at;
            while (to < end && (IsWordPart(text[to]) || text[to] == '.')) {
                ++to;
            }
            fill(at, to, CStmLexer::kPythonNumber);
            at = to;
        } else if (IsWordStart(c)) {
            std::size_t to = at;
            while (to < end && IsWordPart(text[to])) {
                ++to;
            }
            const std::string_view word = text.substr(at, to - at);
            fill(at, to,
                 IsPythonKeyword(word) ? CStmLexer::kPythonKeyword
                 : word == "Vantrel"   ? CStmLexer::kPythonModuleName
                                       : CStmLexer::kPythonDefault);
            at = to;
        } else {
            styles[at] = CStmLexer::kPythonDefault;
            ++at;
        }
    }
}

CStmLexer::CStmLexer(QObject* parent) : QsciLexerCustom(parent) {}

QString CStmLexer::description(int style) const {
    static const char* const kNames[] = {"Default",          "Tag",           "Keyword",        "State name",
                                         "Number",           "Class name",    "Byte count",     "Python",
                                         "Python keyword",   "Python string", "Python comment", "Python number",
                                         "Python module name"};
    return style >= 0 && style < kStyleCount ? QString::fromLatin1(kNames[style]) : QString();
}

QColor CStmLexer::defaultColor(int style) const {
    switch (style) {
    case kTag: return QColor(0x00, 0x00, 0x99);
    case kKeyword: return QColor(0x7f, 0x00, 0x7f);
    case kStateName: return QColor(0x00, 0x66, 0x66);
    case kNumber:
    case kPythonNumber: return QColor(0x99, 0x4c, 0x00);
    case kClassName: return QColor(0x00, 0x44, 0xaa);
    case kByteCount: return QColor(0x80, 0x80, 0x80);
    case kPythonKeyword: return QColor(0x00, 0x00, 0xcc);
    case kPythonString: return QColor(0x00, 0x80, 0x00);
    case kPythonComment: return QColor(0x70, 0x70, 0x70);
    case kPythonModuleName: return QColor(0xaa, 0x00, 0x44);
    default: return QColor(0x20, 0x20, 0x20);
    }
}

QFont CStmLexer::defaultFont(int style) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(style == kTag || style == kKeyword || style == kPythonKeyword);
    font.setItalic(style == kPythonComment);
    return font;
}

std::vector<unsigned char> CStmLexer::StylesOf(std::string_view text) {
    std::vector<unsigned char> styles(text.size(), kDefault);
    const StmOutline outline = OutlineStm(text);
    for (const StmOutline::Token& token : outline.tokens) {
        unsigned char style = kDefault;
        switch (token.role) {
        case StmOutline::Role::kTag: style = kTag; break;
        case StmOutline::Role::kKeyword: style = kKeyword; break;
        case StmOutline::Role::kStateName: style = kStateName; break;
        case StmOutline::Role::kNumber: style = kNumber; break;
        case StmOutline::Role::kClassName: style = kClassName; break;
        case StmOutline::Role::kByteCount: style = kByteCount; break;
        case StmOutline::Role::kOther: style = kDefault; break;
        }
        for (std::size_t i = token.begin; i < token.end; ++i) {
            styles[i] = style;
        }
    }
    for (const StmOutline::Range& code : outline.code) {
        StylePython(text, code.begin, code.end, styles);
    }
    return styles;
}

void CStmLexer::styleText(int start, int end) {
    QsciScintilla* scintilla = editor();
    if (scintilla == nullptr || end <= start) {
        return;
    }
    // The whole text is looked at every time: whether a line is code depends on the element above it, and a
    // file a person writes is small enough for that.
    const QByteArray bytes = scintilla->bytes(0, scintilla->length());
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(scintilla->length()));
    const std::vector<unsigned char> styles = StylesOf(text);
    const auto last = std::min<std::size_t>(static_cast<std::size_t>(end), styles.size());
    std::size_t at = static_cast<std::size_t>(start);
    startStyling(start);
    while (at < last) {
        std::size_t run = at + 1;
        while (run < last && styles[run] == styles[at]) {
            ++run;
        }
        setStyling(static_cast<int>(run - at), styles[at]);
        at = run;
    }
}
