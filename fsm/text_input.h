#pragma once

#include "fsm/diagnostics.h"

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// What one load takes in at most: no line (and so no token) is longer than kMaxLineBytes, and no more than
// kMaxTextBytes are read in all, so a damaged or endless input ends in an error with a line number rather
// than in a read without end.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

// The text of a state-machine file as the reader counts it. A CR LF pair is one line end and counts as one
// character wherever the reader counts characters (the lengths of embedded code), so each pair is folded into
// one LF here; a lone CR stays. A UTF-8 byte-order mark at the very start is dropped. Only LF ends a line.
class cStmText {
public:
    cStmText() = default;
    // The raw bytes of a file.
    explicit cStmText(std::string_view raw);
    // Everything `in` holds, read to its end or to the first limit it crosses, through the stream's buffer.
    // The stream's state is left alone unless its buffer throws, which ends the input and makes it bad.
    static cStmText ReadAll(std::istream& in);

    const std::string& Text() const { return m_text; }
    bool HadByteOrderMark() const { return m_byteOrderMark; }
    // Why the text ends before the input did ("line 7 is longer than 1 MiB"), or empty when it does not.
    const std::string& GetLimit() const { return m_limit; }
    int GetLimitLine() const { return m_limitLine; }

    // 1-based line and byte column of an offset of Text().
    int LineOf(std::size_t offset) const;
    int ColumnOf(std::size_t offset) const;
    // How many of the line ends within [begin, end) of Text() were CR LF pairs in the file.
    std::size_t CountFoldedLineEnds(std::size_t begin, std::size_t end) const;

private:
    void Feed(const char* data, std::size_t size);
    void FeedOne(char c);
    void FeedOrdinary(char c);
    void Stop(std::string why);
    void Finish();

    std::string m_text;
    bool m_byteOrderMark = false;
    std::string m_limit;
    int m_limitLine = 0;
    std::vector<bool> m_lineEndFolded;    // per line, whether its line end was CR LF
    std::vector<int> m_linesBeforeBlock;  // line ends before each 4 KiB block of the text
    std::size_t m_lineLength = 0;
    bool m_pendingCr = false;
    bool m_stopped = false;
    std::size_t m_rawBytes = 0;
};

// The input of one load: the text, the place being read and the findings so far. The reader's stream reads
// through it, so the reading functions below find it from the stream they are given; a stream of another
// kind reads the same way, without diagnostics.
class cStmInput : public std::streambuf {
public:
    cStmInput(cStmText text, DiagnosticList* diagnostics);

    // Makes `in`, which reads through this input, known to the reading functions below.
    void Attach(std::istream& in);

    const cStmText& GetText() const { return m_text; }
    std::size_t Offset() const { return static_cast<std::size_t>(gptr() - eback()); }
    void Skip(std::size_t count) { gbump(static_cast<int>(count)); }

    // The place in the machine, for every finding made while it is set.
    std::string state;
    // Where the code text of the script element being read begins; its line is worked out for a finding.
    static constexpr std::size_t kNoCode = static_cast<std::size_t>(-1);
    std::size_t codeBegin = kNoCode;
    // The element: "transition" and its number in the block, and what it is ("Python class Nothing"); the
    // words are put together only for a finding, since most loads have none.
    const char* elementKind = nullptr;
    std::size_t elementNumber = 0;
    std::string elementDetail;
    void SetElement(const char* kind, std::size_t number) {
        elementKind = kind;
        elementNumber = number;
        elementDetail.clear();
        codeBegin = kNoCode;
    }
    void ClearElement() { SetElement(nullptr, 0); }
    std::string DescribeElement() const;

    // Where the last token read by ReadToken lies, and where the last number read by ReadNumber lies.
    std::size_t tokenBegin = 0, tokenEnd = 0;
    std::size_t numberBegin = 0, numberEnd = 0;
    bool numberRead = false;
    // Where the name of the block being read lies.
    std::size_t stateBegin = 0, stateEnd = 0;

    // The reader stops at the first mismatch, so a load has one error at most; a later one is dropped.
    // With `token` the finding points at that token, otherwise at the last thing read before the end.
    void Error(const std::string& message, std::size_t tokenBegin, std::size_t tokenEnd);
    void ErrorAtLastToken(const std::string& message) { Error(message, this->tokenBegin, this->tokenEnd); }
    void ErrorAtEnd(const std::string& message);
    bool HasError() const { return m_hasError; }
    // The reader wanted more than the text holds; when the text was cut at a limit, that limit is the error.
    void WantedPastTheEnd() { m_wantedPastLimit = true; }
    // At most kMaxWarningsPerKind warnings of one kind are kept, then a single note of how many more there
    // were (see FinishWarnings), so a machine of 10^5 mistakes gives a report a person can read.
    void Warning(const std::string& kind, const std::string& message, std::size_t begin, std::size_t end);
    void FinishWarnings();
    // Whether a warning of this kind would still be kept, so that working out its words is worth it.
    bool WantsWarning(const std::string& kind) const;

    // A doubt about the byte count of the script element being read: it becomes the load's error when that
    // element fails or the reader cannot go on after it, since a wrong count is what makes the code or the
    // next keyword look broken; it is dropped when reading goes on well.
    void Doubt(const std::string& message, std::size_t begin, std::size_t end);
    void DropDoubt() { m_hasDoubt = false; }

    static constexpr int kMaxWarningsPerKind = 50;

private:
    Diagnostic At(DiagnosticSeverity severity, const std::string& message, std::size_t begin,
                  std::size_t end) const;

    cStmText m_text;
    DiagnosticList* m_diagnostics;
    bool m_hasError = false;
    bool m_wantedPastLimit = false;
    Diagnostic m_doubt;
    bool m_hasDoubt = false;
    struct WarningCount {
        std::string kind;
        int count = 0;
        int line = 0;
    };
    std::vector<WarningCount> m_warningCounts;
};

// The reader's input behind `in`, or nullptr when `in` reads something else.
cStmInput* FindStmInput(std::istream& in);

// Reads one whitespace-delimited token; false (and `token` empty) when the input is exhausted or failed, or
// when the token is longer than kMaxLineBytes.
bool ReadToken(std::istream& in, std::string& token);
// Reads a number by formatted float extraction; false when the next token does not start with one.
bool ReadNumber(std::istream& in, float& value);
// Reads a length token by atoi rules (leading sign and digits; no digits gives 0). Values beyond int range
// are reported as such rather than wrapped; false only when no token could be read.
bool ReadLength(std::istream& in, long long& length);
// Reads exactly `length` characters starting right at the stream position; false, and nothing beyond the
// input is touched, when fewer remain or `length` is negative.
bool ReadCode(std::istream& in, long long length, std::string& code);
