#pragma once

// The DOT scanner: the class flex generates from dot_scanner.l. Only the reader includes this header, so the
// flex machinery stays out of plx's public headers.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if !defined(yyFlexLexerOnce)
#undef yyFlexLexer
#define yyFlexLexer plxFlexLexer
#include <FlexLexer.h>
#undef yyFlexLexer
#endif

namespace plx {

// Token codes handed to the parser; single characters come as their own code and the end of input as 0.
enum DotToken : int {
    T_SUBGRAPH = 258,
    T_STRICT = 259,
    T_DIGRAPH = 260,
    T_GRAPH = 261,
    T_NODE = 262,
    T_EDGE = 263,
    T_EDGEOP = 264,
    T_ID = 265,
    T_NUMBER = 266,
    T_QSTRING = 267,
    T_HTML = 268,  // an HTML-like string, without its outer angle brackets
};

// The text of a token: plain data, so that the parser's value stack can hold it.
struct DotText {
    const char* data;
    std::size_t size;

    std::string_view View() const { return {data, size}; }
};

// Thrown in place of flex's exit(2) on a fatal scanner condition; the message has been written already.
class ScannerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlxLexer : public plxFlexLexer {
public:
    // Without an output stream, characters no rule takes go to the standard output.
    explicit PlxLexer(std::istream* input, std::ostream* output = nullptr);
    ~PlxLexer() override;

    // The next token code; for identifiers, numbers and quoted strings GetValue() then holds its text.
    int yylex() override;

    int32_t GetLine() const { return m_line; }
    // The text of the last identifier, number or quoted string; it lives as long as the scanner.
    DotText GetValue() const { return m_value; }
    // Copies a token's text where it stays put for the scanner's life. The parser looks at a token after the
    // scanner has moved on, when flex's buffer may have been refilled or moved; it keeps the strings it joins
    // here too.
    DotText Keep(std::string_view text);

protected:
    // Writes the message and a line feed to the standard error stream and throws ScannerFailure.
    void LexerError(const char* message) override;

private:
    int32_t m_line = 1;
    DotText m_value{"", 0};
    std::string m_string;     // the quoted or HTML string being read
    int32_t m_htmlDepth = 0;  // open angle brackets of the HTML string being read
    // Token texts, packed into large blocks: one allocation per block rather than one per token.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_freeSize = 0;
};

}  // namespace plx
