/*
 * Runs the flex scanner on its own, without the parser, and checks the tokens, line count and
 * stray output it gives for short texts. Scan drives the lexer to the end of its input and
 * flattens what it saw into one string, so a table row can state a whole expectation as plain
 * text. The parameterized test compares each row with such a scan. The tests after it cover what a
 * row cannot show well: echoed output, values kept across many tokens, and very long tokens.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "plx/dot_lexer.h"

namespace plx {
namespace {

struct ScannedText {
    std::string tokens;  // blank-separated; values in brackets
    int32_t line;
    std::string output;  // what went to the scanner's output stream
};

ScannedText Scan(const std::string& text) {
    std::istringstream input(text);
    std::ostringstream output;
    // The lexer holds pointers to both streams, so they are declared before it and destroyed after
    // it.
    PlxLexer lexer(&input, &output);
    ScannedText result;
    // Token 0 marks the end of the input. The cap of 1000 makes a scanner that never returns 0
    // fail the comparison instead of hanging the test.
    for (int token = lexer.yylex(), count = 0; token != 0 && count < 1000; token = lexer.yylex(), ++count) {
        if (!result.tokens.empty()) {
            result.tokens += ' ';
        }
        switch (token) {
            case T_SUBGRAPH:
                result.tokens += "SUBGRAPH";
                break;
            case T_STRICT:
                result.tokens += "STRICT";
                break;
            case T_DIGRAPH:
                result.tokens += "DIGRAPH";
                break;
            case T_GRAPH:
                result.tokens += "GRAPH";
                break;
            case T_NODE:
                result.tokens += "NODE";
                break;
            case T_EDGE:
                result.tokens += "EDGE";
                break;
            case T_EDGEOP:
                result.tokens += "EDGEOP";
                break;
            // The brackets keep an empty value visible: the text "" prints as STR[] and cannot be
            // mistaken for a missing token.
            case T_ID:
                result.tokens += "ID[" + std::string(lexer.GetValue().View()) + "]";
                break;
            case T_NUMBER:
                result.tokens += "NUM[" + std::string(lexer.GetValue().View()) + "]";
                break;
            case T_QSTRING:
                result.tokens += "STR[" + std::string(lexer.GetValue().View()) + "]";
                break;
            case T_HTML:
                result.tokens += "HTML[" + std::string(lexer.GetValue().View()) + "]";
                break;
            default:
                // A single-character token has its character code as its value, so '{' prints as
                // itself, while a carriage return, being unprintable, becomes #13.
                result.tokens += token >= 32 && token < 127 ? std::string(1, static_cast<char>(token))
                                                            : "#" + std::to_string(token);
        }
    }
    result.line = lexer.GetLine();
    result.output = output.str();
    return result;
}

struct ScannerCase {
    const char* name;
    // A std::string rather than a char pointer, because one row holds a NUL byte with more text
    // after it.
    std::string text;
    const char* tokens;
    int32_t line;
};

const ScannerCase kScannerCases[] = {
    {"Keywords", "strict digraph graph node edge subgraph -> --",
     "STRICT DIGRAPH GRAPH NODE EDGE SUBGRAPH EDGEOP EDGEOP", 1},
    {"KeywordsAreWholeWords", "Graph graphs nodes subgraph1 edge_ StRiCt",
     "GRAPH ID[graphs] ID[nodes] ID[subgraph1] ID[edge_] STRICT", 1},
    {"IdentifiersTakeHighBytes", "_x \xc3\xa9t\xc3\xa9 a9", "ID[_x] ID[\xc3\xa9t\xc3\xa9] ID[a9]", 1},
    {"Numbers", "-5 3. .5 1.25 -.5 007", "NUM[-5] NUM[3.] NUM[.5] NUM[1.25] NUM[-.5] NUM[007]", 1},
    {"NumberStopsAtSecondPoint", "1.2.3", "NUM[1.2] NUM[.3]", 1},
    {"MinusAloneAndBeforeLetters", "- -b a-b", "- - ID[b] ID[a] - ID[b]", 1},
    {"NumberRunsIntoIdentifier", "2a", "NUM[2] ID[a]", 1},
    {"Punctuation", "{}[]=:,;", "{ } [ ] = : , ;", 1},
    {"UndefinedCharacters", "@ \r ~", "@ #13 ~", 1},
    {"BlanksTabsAndLineFeeds", " \ta\t\n\r\nb\n", "ID[a] ID[b]", 4},
    {"EscapedQuoteIsAQuoteOtherEscapesAreKept", "\"a\\nb\" \"a\\\"b\" \"\\\\\"",
     "STR[a\\nb] STR[a\"b] STR[\\\\]", 1},
    {"EmptyString", "\"\"", "STR[]", 1},
    {"HtmlStringNestsAndCountsLines", "<<b>\"x\"</b>\n<br/>> <>", "HTML[<b>\"x\"</b>\n<br/>] HTML[]", 2},
    {"HtmlStringEndsWithTheInput", "<a<b>", "", 1},
    {"LineFeedInsideStringIsKeptAndNotCounted", "\"a\nb\"", "STR[a\nb]", 1},
    {"LoneLineFeedInStringIsCountedAndDropped", "\"\n\"", "STR[]", 2},
    {"LoneCrLfInStringIsCountedAndDropped", "\"\r\n\"", "STR[]", 2},
    {"LineFeedBeforeEscapeIsCountedAndDropped", "\"a\\x\n\\y\"", "STR[a\\x\\y]", 2},
    {"ContinuationDisappears", "\"ab\\\ncd\"", "STR[abcd]", 2},
    {"ContinuationBeforeCrLfLeavesTheLineFeed", "\"ab\\\r\ncd\"", "STR[ab\ncd]", 2},
    {"KeywordsInsideStringsAreText", "\"graph -> /* x */\"", "STR[graph -> /* x */]", 1},
    {"BlockComment", "a/* x\n * y **/b", "ID[a] ID[b]", 2},
    {"StarsInsideComment", "/* ** / *** */c", "ID[c]", 1},
    {"LineComments", "a // x y\nb # z\n#w\nc", "ID[a] ID[b] ID[c]", 4},
    {"CommentMarksInsideWords", "a#b c//d", "ID[a]", 1},
    {"EndInsideComment", "a /* b", "ID[a]", 1},
    {"EndInsideString", "a \"b c", "ID[a]", 1},
    {"NulEndsTheTokens", std::string("a\0b", 3), "ID[a]", 1},
};

class DotScannerTest : public testing::TestWithParam<ScannerCase> {};

TEST_P(DotScannerTest, Tokens) {
    const ScannerCase& c = GetParam();
    const ScannedText scanned = Scan(c.text);
    EXPECT_EQ(scanned.tokens, c.tokens);
    EXPECT_EQ(scanned.line, c.line);
    // Flex echoes input that no rule matches to the output stream, so an empty output shows that
    // the rules consumed the whole text.
    EXPECT_EQ(scanned.output, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DotScannerTest, testing::ValuesIn(kScannerCases),
                         [](const testing::TestParamInfo<ScannerCase>& param) {
                             // These become parts of the test names, so they must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(param.param.name);
                         });

TEST(DotScannerTest, BackslashAtTheEndOfAStringGoesToTheOutput) {
    const ScannedText scanned = Scan("\"abc\\");
    EXPECT_EQ(scanned.tokens, "");
    EXPECT_EQ(scanned.output, "\\");
}

TEST(DotScannerTest, ValuesOutliveLaterTokensAndBufferRefills) {
    // The parser keeps token texts while the scanner reads on, far past flex's own buffer.
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += (i % 2 == 0 ? "id" : "\"str") + std::to_string(i) + (i % 2 == 0 ? " " : "\" ");
    }
    std::istringstream input(text);
    PlxLexer lexer(&input);
    std::vector<DotText> values;
    while (lexer.yylex() != 0) {
        values.push_back(lexer.GetValue());
    }
    ASSERT_EQ(values.size(), 20000u);
    for (int i = 0; i < 20000; ++i) {
        // Compared only after the whole scan, when about 179 KB have passed through the lexer. A
        // value that merely pointed into flex's buffer would show later text by now.
        ASSERT_EQ(values[i].View(), (i % 2 == 0 ? "id" : "str") + std::to_string(i));
    }
}

TEST(DotScannerTest, TokensLongerThanTheBufferGrowIt) {
    // Both lengths exceed flex's usual 16 KB buffer, and each text must still come back whole as a
    // single token.
    const std::string name(100000, 'n');
    const std::string text(70000, 't');
    const ScannedText scanned = Scan(name + " \"" + text + "\"");
    EXPECT_EQ(scanned.tokens, "ID[" + name + "] STR[" + text + "]");
}

}  // namespace
}  // namespace plx
