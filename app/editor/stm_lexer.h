#pragma once

#include "app/editor/qscintilla.h"

#include <string_view>
#include <vector>

// Colours a state-machine file: its tags, keywords, state names, numbers, class names and byte counts, and
// every Python block as Python (keywords, strings, comments, numbers, the module Vantrel's names).
class CStmLexer : public QsciLexerCustom {
public:
    enum Style {
        kDefault = 0,
        kTag,
        kKeyword,
        kStateName,
        kNumber,
        kClassName,
        kByteCount,
        kPythonDefault,
        kPythonKeyword,
        kPythonString,
        kPythonComment,
        kPythonNumber,
        kPythonModuleName,
        kStyleCount
    };

    explicit CStmLexer(QObject* parent = nullptr);

    const char* language() const override { return "Trellwick state machine"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    // The style of every byte of `text`, as styleText gives it; for tests and for finding where code is.
    static std::vector<unsigned char> StylesOf(std::string_view text);
};

// The same colours for Python alone, applied to [begin, end) of `text` into `styles`.
void StylePython(std::string_view text, std::size_t begin, std::size_t end, std::vector<unsigned char>& styles);
