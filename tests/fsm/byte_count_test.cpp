#include "fsm/byte_count.h"
#include "fsm/script_factory.h"
#include "fsm/state_machine.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Shown when a case fails.
inline std::ostream& operator<<(std::ostream& out, const ByteCountFix& f) {
    return out << "line " << f.line << " state " << f.state << " class " << f.className << ": " << f.was
               << " -> " << f.now;
}

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? lineEnd : std::string(1, c);
    }
    return out;
}

// Two states; A's enter action and B's transition carry code, with the given counts. The right counts are 14
// ("\nx = 1\ny = 22\n") and 19 (the line end, "# gr\xC3\xB6\xC3\x9F" "er\n" of 11 bytes, the blank line
// within the code and "z = 3\n", but not the blank line after it).
std::string TwoScripts(const std::string& first, const std::string& second) {
    return "<states>\nA\nB\n</states>\n<state>\nA 0\n<enter_action>\nPython One " + first +
           "\nx = 1\ny = 22\n<trans>\n> B 1\n</state>\n<state>\nB 0\n<trans>\nPython A Two " + second +
           "\n# gr\xC3\xB6\xC3\x9F"
           "er\n\nz = 3\n\n</state>\n";
}

struct FixCase {
    const char* name;
    std::string text;
    std::string fixed;
    std::vector<ByteCountFix> fixes;
};

std::vector<FixCase> FixCases() {
    const ByteCountFix one{8, "A", "One", "20", 14};
    const ByteCountFix two{17, "B", "Two", "25", 19};
    const std::string bom = "\xEF\xBB\xBF";
    return {
        {"RightCountsStay", TwoScripts("14", "19"), TwoScripts("14", "19"), {}},
        {"CountsThatFitStay", TwoScripts("13", "20"), TwoScripts("13", "20"), {}},
        {"OneWrong", TwoScripts("20", "19"), TwoScripts("14", "19"), {one}},
        {"BothWrong", TwoScripts("20", "25"), TwoScripts("14", "19"), {one, two}},
        {"NotNumbersOrNegative",
         TwoScripts("x", "-3"),
         TwoScripts("14", "19"),
         {{8, "A", "One", "x", 14}, {17, "B", "Two", "-3", 19}}},
        {"PastTheEnd", TwoScripts("14", "9999"), TwoScripts("14", "19"), {{17, "B", "Two", "9999", 19}}},
        {"CrLfKeptAndCountedOnce",
         WithLineEnds(TwoScripts("22", "30"), "\r\n"),
         WithLineEnds(TwoScripts("14", "19"), "\r\n"),
         {{8, "A", "One", "22", 14}, {17, "B", "Two", "30", 19}}},
        {"ByteOrderMarkKept", bom + TwoScripts("20", "19"), bom + TwoScripts("14", "19"), {one}},
        // The walk stops where the reader would; what comes after is not looked at.
        {"StopsAtAnotherMistake",
         "<states> A </states>\n<state> A 0\n<exit_action> Ad 1\n<enter_action>\nPython One 3\nx = "
         "1\n</state>\n",
         "<states> A </states>\n<state> A 0\n<exit_action> Ad 1\n<enter_action>\nPython One 3\nx = "
         "1\n</state>\n",
         {}},
        {"NotAMachine", "hello\n", "hello\n", {}},
    };
}

class FixByteCountsTest : public ::testing::TestWithParam<FixCase> {};

TEST_P(FixByteCountsTest, RewritesOnlyTheCountsThatDoNotFitAndTheFileThenLoads) {
    const FixCase& c = GetParam();
    const FixedByteCounts result = FixByteCounts(c.text);
    EXPECT_EQ(result.text, c.fixed);
    EXPECT_EQ(result.fixes, c.fixes);

    fsm_test::cRecordingFactory factory;
    SetScriptFactory(&factory);
    cStateMachine machine;
    DiagnosticList diagnostics;
    std::istringstream in(result.text);
    const bool loaded = machine.Load(in, diagnostics);
    SetScriptFactory(nullptr);
    if (c.text.find("Python One") != std::string::npos && c.text.find("Ad 1") == std::string::npos) {
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(diagnostics.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FixByteCountsTest, ::testing::ValuesIn(FixCases()),
                         [](const ::testing::TestParamInfo<FixCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(FixByteCounts, TheShippedMachinesNeedNoFix) {
    for (const char* file : {"SquadLeader.stm", "SquadMember.stm"}) {
        const std::string text = ReadFile(std::string(TRELLWICK_DATA_DIR) + "/" + file);
        ASSERT_FALSE(text.empty()) << file;
        const FixedByteCounts result = FixByteCounts(text);
        EXPECT_EQ(result.text, text) << file;
        EXPECT_TRUE(result.fixes.empty()) << file;
    }
}

// The byte-count recipe the documentation gives, taken from the page itself so that the test follows the
// page: the first line that starts with "python3 -c".
std::string Recipe(const std::string& page) {
    std::istringstream lines(ReadFile(std::string(TRELLWICK_DATA_DIR) + "/../docs/" + page));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("python3 -c", 0) == 0) {
            return line;
        }
    }
    return {};
}

// Runs `recipe` (which reads code.py) in a folder holding `code` as code.py; what it printed.
std::string RunRecipe(const std::string& recipe, const std::string& code) {
    const std::string folder = fsm_test::PrivateTempDir();
    std::ofstream(folder + "code.py", std::ios::binary) << code;
    FILE* pipe = popen(("cd '" + folder + "' && " + recipe).c_str(), "r");
    if (!pipe) {
        return {};
    }
    std::string out;
    char chunk[256];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        out.append(chunk, got);
    }
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

TEST(ByteCountRecipe, GivesTheCountTheReaderTakesForEveryKindOfCode) {
    const std::vector<std::string> codes = {
        "class A:\n    pass\n",
        "class A:\n    pass",        // no line break at the end
        "class A:\r\n    pass\r\n",  // Windows line ends
        "# Gr\xC3\xB6\xC3\x9F"
        "e und \xE2\x82\xAC\nclass A:\n    pass\n",  // two- and three-byte characters
        "class A:\n\n    pass\n\n\n",                // blank lines within and after
        "class A:\n    pass   \n",                   // trailing blanks
    };
    std::vector<std::string> tried;
    for (const char* page : {"file-formats.md", "scripting.md"}) {
        const std::string recipe = Recipe(page);
        ASSERT_FALSE(recipe.empty()) << page;
        if (std::find(tried.begin(), tried.end(), recipe) != tried.end()) {
            continue;  // the same words on both pages: once is enough
        }
        tried.push_back(recipe);
        for (const std::string& code : codes) {
            const bool crlf = code.find('\r') != std::string::npos;
            const std::string count = RunRecipe(recipe, code);
            const std::string lineEnd = crlf ? "\r\n" : "\n";
            // In the machine file the next keyword stands on a line of its own.
            const std::string keywordLine = code.back() == '\n' ? "" : lineEnd;
            const std::string file =
                WithLineEnds("<states>\nS\n</states>\n<state>\nS 0\n<enter_action>\nPython A ", lineEnd) +
                count + lineEnd + code + keywordLine + WithLineEnds("<trans>\n> S 1\n</state>\n", lineEnd);
            fsm_test::cRecordingFactory factory;
            SetScriptFactory(&factory);
            cStateMachine machine;
            DiagnosticList diagnostics;
            std::istringstream in(file);
            EXPECT_TRUE(machine.Load(in, diagnostics)) << page << ": " << count << " for\n" << code;
            EXPECT_TRUE(diagnostics.empty()) << page << ": " << count;
            SetScriptFactory(nullptr);
            // And it is the count the reader's report would suggest.
            const cStmText text(file);
            const std::size_t start = text.Text().find("Python A ") + 9 + count.size();
            EXPECT_EQ(std::to_string(MeasureCodeBlock(text.Text(), start).bytes), count) << page;
        }
    }
}

}  // namespace
