/*
 * Checks that CDotLib lays out a text in the DOT language, and that a text it refuses leaves an
 * empty result and a reason in GetError. Execute can be called again on the same object, and each
 * call replaces what the last one left. FirstGraphText is tested by itself: it keeps the text up
 * to the brace that closes the graph and drops what follows.
 */
#include "app/layout/dot_lib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The semicolon after the closing brace is the point of this text: it stands outside the graph,
// and the layout must succeed all the same.
const char* const kSquadMachineText =
    "digraph StateMachine { \n"
    "\tIdle[label = \"Idle\"][fontsize=8][fontname=Courier][color=red];\n"
    "\tAlert[label = \"Alert\"][fontsize=8][fontname=Courier];\n"
    "\tIdle->Alert[label = \">= 10.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
    ";};\n";

TEST(DotLib, LaysOutTheMachineTextDespiteTheTrailingSemicolon) {
    CDotLib dotLib;
    std::string text = kSquadMachineText;
    ASSERT_TRUE(dotLib.Execute(text)) << dotLib.GetError();
    const std::string result = dotLib.GetResult();
    // These are attributes of Graphviz's xdot output: bb is the bounding box, _draw_ holds the
    // shapes, _ldraw_ the labels and _hdraw_ the arrow heads.
    EXPECT_NE(result.find("bb=\""), std::string::npos);
    EXPECT_NE(result.find("_draw_="), std::string::npos);
    EXPECT_NE(result.find("_ldraw_="), std::string::npos);
    EXPECT_NE(result.find("_hdraw_="), std::string::npos);
    EXPECT_NE(result.find("-#ff0000"), std::string::npos);  // the current state's outline
    EXPECT_EQ(result.size(), dotLib.GetResultLength());
}

TEST(DotLib, RefusedTextsLeaveNoResultAndSayWhy) {
    for (std::string text : {std::string(), std::string("digraph {"), std::string("graph { a -- ; }"),
                             std::string("\x01\x02 garbage {{{")}) {
        CDotLib dotLib;
        EXPECT_FALSE(dotLib.Execute(text)) << text;
        EXPECT_STREQ(dotLib.GetResult(), "");
        EXPECT_FALSE(dotLib.GetError().empty());
    }
}

TEST(DotLib, ARefusedTextAfterAGoodOneClearsTheResult) {
    CDotLib dotLib;
    std::string good = "digraph { a -> b }";
    ASSERT_TRUE(dotLib.Execute(good));
    std::string bad = "digraph { a -> ; }";
    EXPECT_FALSE(dotLib.Execute(bad));
    EXPECT_STREQ(dotLib.GetResult(), "");
    // The good text must work once more, so a refusal may not leave the object unusable.
    EXPECT_TRUE(dotLib.Execute(good));
}

struct FirstGraphCase {
    const char* text;
    const char* expected;
};

// Keeps the test names CTest shows readable and the same from run to run.
void PrintTo(const FirstGraphCase& graphCase, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(graphCase.text));
}

class FirstGraphText : public ::testing::TestWithParam<FirstGraphCase> {};

TEST_P(FirstGraphText, EndsAtTheBraceThatClosesTheBody) {
    EXPECT_EQ(CDotLib::FirstGraphText(GetParam().text), GetParam().expected);
}

// Braces in quoted strings, HTML labels, comments and lines starting with # must not count. In the
// third case the escaped quote keeps the string open, so both braces inside it are passed over. A
// text whose body never closes comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstGraphText,
    ::testing::Values(FirstGraphCase{"digraph { a }; junk", "digraph { a }"},
                      FirstGraphCase{"digraph { subgraph s { a } b };", "digraph { subgraph s { a } b }"},
                      FirstGraphCase{"digraph { a[label=\"}\\\"}\"] };", "digraph { a[label=\"}\\\"}\"] }"},
                      FirstGraphCase{"digraph { a[label=<<b>}</b>>] };", "digraph { a[label=<<b>}</b>>] }"},
                      FirstGraphCase{"digraph { // }\n a /* } */ };", "digraph { // }\n a /* } */ }"},
                      FirstGraphCase{"#line }\ndigraph { a -> b };", "#line }\ndigraph { a -> b }"},
                      FirstGraphCase{"digraph { a -> b", "digraph { a -> b"}, FirstGraphCase{"", ""}));

}  // namespace
