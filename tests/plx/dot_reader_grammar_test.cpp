/*
 * Feeds short DOT texts to the reader and compares the graph it builds with a compact dump. Most
 * of the work is in one table: each row gives a text, whether it must be accepted and, where it
 * matters, the dump expected afterwards, and a single parameterised test runs them all. Separate
 * tests cover what the table doesn't show: the line named in an error, how identities are
 * assigned, and reading into a graph that already holds something.
 */
#include <gtest/gtest.h>

#include <string>

#include "plx/graph.h"
#include "tests/plx/dot_reader_test_support.h"

namespace plx {
namespace {

using test::Dump;
using test::ReadText;

// One row of the table. In a dump, S, N and E start a subgraph, a node and an edge; angle brackets
// hold the parent's name, empty for an unnamed parent, and braces hold the object's attributes in
// name order.
struct GrammarCase {
    const char* name;
    const char* text;
    bool accepted;
    // A refused text can have a dump as well, which then shows what had been built before the
    // error.
    const char* dump;    // the graph afterwards (see test::Dump); null: not checked
    bool whole = false;  // the text is a whole graph, not a body for digraph G
};

// The root's own attributes as every digraph G below has them; subgraphs start with a copy of them.
#define ROOT "SG{_plx_graph_type=digraph};"
// Kept apart from ROOT because a subgraph's dump has its own name and its parent in front of the
// braces.
#define OWN "{_plx_graph_type=digraph}"

// Some rules are easiest to see in pairs of rows. A node made in the root moves into the first
// subgraph that mentions it, but a later subgraph doesn't take it again, and moving adds none of
// the new defaults. Within one bracket group the first assignment wins, so [x=1, x=2] gives 1,
// while a later group overrides an earlier one, so [x=1, y=2] [x=3] gives x=3 and y=2. Defaults
// apply to objects made after them, and a subgraph copies its parent's attributes when it is made,
// so a later color=blue doesn't reach it.
const GrammarCase kGrammarCases[] = {
    {"Chain", "a -> b -> c [label=x];", true, ROOT "Na<G>;Nb<G>;Nc<G>;Ea->b{label=x};Eb->c{label=x};"},
    {"UndirectedEmpty", "graph { }", true, "S{_plx_graph_type=graph};", true},
    {"Strict", "strict digraph G { }", true, "SG{_plx_graph_type=digraph,_plx_strict=true};", true},
    // As Graphviz reads a strict graph: one edge per pair, the repeats' own attributes added to it.
    {"StrictGraphKeepsOneEdgePerPair",
     "strict graph { edge [w=1]; a -- b [x=1]; b -- a [y=2]; a -- a; a -- a }", true,
     "S{_plx_graph_type=graph,_plx_strict=true};Na<>;Nb<>;Ea->b{w=1,x=1,y=2};Ea->a{w=1};", true},
    {"NodeDefaultsInherited", "node [color=red]; a; subgraph s { node [shape=box]; b; }", true,
     ROOT "Ss<G>" OWN ";Na<G>{color=red};Nb<s>{color=red,shape=box};"},
    {"NodeMovesIntoSubgraph", "a; subgraph { a; }", true, ROOT "S<G>" OWN ";Na<>;"},
    {"NodeStaysInFirstSubgraph", "subgraph x { a; } subgraph y { a; }", true,
     ROOT "Sx<G>" OWN ";Sy<G>" OWN ";Na<x>;"},
    {"MovedNodeKeepsItsAttributes", "a; subgraph s { node [shape=box]; a }", true,
     ROOT "Ss<G>" OWN ";Na<s>;"},
    {"EdgeToSubgraph", "a -> { b c }", true, ROOT "S<G>" OWN ";Na<G>;Nb<>;Nc<>;Ea->b;Ea->c;"},
    {"SubgraphToSubgraph", "{ a b } -> { c d }", true,
     ROOT "S<G>" OWN ";S<G>" OWN ";Na<>;Nb<>;Nc<>;Nd<>;Ea->c;Ea->d;Eb->c;Eb->d;"},
    {"NestedMembersJoinEnclosingSet", "a -> { b subgraph { c } }", true,
     ROOT "S<G>" OWN ";S<>" OWN ";Na<G>;Nb<>;Nc<>;Ea->b;Ea->c;"},
    {"DeeplyNestedMembersCountOnce", "a -> { b { b c { d } } }", true,
     ROOT "S<G>" OWN ";S<>" OWN ";S<>" OWN ";Na<G>;Nb<>;Nc<>;Nd<>;Ea->b;Ea->c;Ea->d;"},
    {"SetsOrderedByIdentity", "{ b a } -> c -> { d }", true,
     ROOT "S<G>" OWN ";S<G>" OWN ";Nb<>;Na<>;Nc<G>;Nd<>;Eb->c;Ea->c;Ec->d;"},
    {"SameNodeTwoPortsInSet", "{ a:p a:q } -> b", true,
     ROOT "S<G>" OWN ";Na<>;Nb<G>;Ea->b{_plx_tail_port=p};Ea->b{_plx_tail_port=q};"},
    {"Ports", "a:p1 -> b:p2; c -> d", true,
     ROOT "Na<G>;Nb<G>;Nc<G>;Nd<G>;Ea->b{_plx_head_port=p2,_plx_tail_port=p1};Ec->d;"},
    {"NodeStatementIgnoresPort", "a:p [x=1]", true, ROOT "Na<G>{x=1};"},
    {"FirstAssignmentWinsInGroup", "a [x=1, x=2]", true, ROOT "Na<G>{x=1};"},
    {"LaterGroupWins", "a [x=1, y=2] [x=3]", true, ROOT "Na<G>{x=3,y=2};"},
    {"EdgeGroupsAndDefaults", "edge [color=blue]; a -> b [x=1] [x=2, label=l]", true,
     ROOT "Na<G>;Nb<G>;Ea->b{color=blue,label=l,x=2};"},
    {"SubgraphEdgeDefaults", "subgraph s { edge [color=red]; a -> b } c -> d", true,
     ROOT "Ss<G>" OWN ";Na<s>;Nb<s>;Nc<G>;Nd<G>;Ea->b{color=red};Ec->d;"},
    {"GraphAttributes", "graph [bb=\"0,0,1,1\"]; rankdir=LR; node [shape=box]", true,
     "SG{_plx_graph_type=digraph,bb=0,0,1,1,rankdir=LR};"},
    {"SubgraphCopiesOwnAttributesWhenMade", "color=red; subgraph s { a } color=blue", true,
     "SG{_plx_graph_type=digraph,color=blue};Ss<G>{_plx_graph_type=digraph,color=red};Na<s>;"},
    {"EitherEdgeOperatorAndRepeats", "a -- b; a -> b", true, ROOT "Na<G>;Nb<G>;Ea->b;Ea->b;"},
    {"DirectedOperatorInGraph", "graph { a -> b }", true, "S{_plx_graph_type=graph};Na<>;Nb<>;Ea->b;", true},
    {"NumbersAsNames", "1 -> -2.5 -> .5", true, ROOT "N1<G>;N-2.5<G>;N.5<G>;E1->-2.5;E-2.5->.5;"},
    {"QuotedNamesAndSelfLoop", "\"a b\" -> \"a b\"", true, ROOT "Na b<G>;Ea b->a b;"},
    {"EmptyGroups", "node []; a []; b [] [];", true, ROOT "Na<G>;Nb<G>;"},
    {"CommaIsOptional", "node [x=1, y=2 z=3]; a", true, ROOT "Na<G>{x=1,y=2,z=3};"},
    {"Comments", "/* c */ a // x\n # y\n b", true, ROOT "Na<G>;Nb<G>;"},
    // Graphviz's reader: keywords in any letter case, but whole.
    {"KeywordsAreWholeInAnyCase", "graphs -> nodes; edges; NODE [x=1]; a", true,
     ROOT "Ngraphs<G>;Nnodes<G>;Nedges<G>;Na<G>{x=1};Egraphs->nodes;"},
    // An escaped quote is a quote; every other escape stays for the layout to interpret.
    {"EscapedQuoteIsAQuote", "a [label=\"say \\\"hi\\\" \\\\n \\N\"]", true,
     ROOT "Na<G>{label=say \"hi\" \\\\n \\N};"},
    {"QuotedStringsJoinWithPlus", "a [label=\"x\" + \"y\" + \"z\"]", true, ROOT "Na<G>{label=xyz};"},
    {"HtmlStringKeepsNestedBrackets", "a [label=<<b>x</b> &amp; <i>y</i>>]", true,
     ROOT "Na<G>{label=<b>x</b> &amp; <i>y</i>};"},
    {"HtmlStringSpansLines", "a [label=<<table>\n<tr><td>1</td></tr>\n</table>>]", true,
     ROOT "Na<G>{label=<table>\n<tr><td>1</td></tr>\n</table>};"},
    {"PortWithCompassPoint", "a:p:ne -> b:s", true,
     ROOT "Na<G>;Nb<G>;Ea->b{_plx_head_port=s,_plx_tail_port=p:ne};"},
    {"CrLfIsALineFeed", "a\r\nb", true, ROOT "Na<G>;Nb<G>;"},

    {"TwoGroupsInAttrStatement", "node [a=1] [b=2]; c", true, ROOT "Nc<G>{a=1,b=2};"},
    {"NameWithoutValue", "a [b]", false, nullptr},
    {"DoubleSemicolon", "a;;", false, nullptr},
    {"SemicolonInGroup", "a [x=1; y=2;]", true, ROOT "Na<G>{x=1,y=2};"},
    {"UnclosedHtmlString", "a [label=<<b>x</b>]", false, ROOT "Na<G>;"},
    {"ChainedAssignment", "a = b = c", false, nullptr},
    {"EdgeWithoutHead", "a -> ", false, nullptr},
    {"LoneCarriageReturn", "a \r b", false, nullptr},
    {"UndefinedCharacter", "a @ b", false, nullptr},
    {"CapitalKeyword", "Digraph G { }", true, "SG{_plx_graph_type=digraph};", true},
    {"TextAfterGraph", "digraph G { } x", false, nullptr, true},
    {"SemicolonAfterGraph", "digraph G { };", false, nullptr, true},
    {"EndBeforeClosingBrace", "digraph G { a -> b", false, nullptr, true},
    {"EmptyText", "", false, nullptr, true},
    {"ErrorKeepsWhatWasBuilt", "a; b -> c; @ d", false, ROOT "Na<G>;Nb<G>;Nc<G>;Eb->c;"},
};

class DotGrammarTest : public testing::TestWithParam<GrammarCase> {};

TEST_P(DotGrammarTest, ReadsAsExpected) {
    const GrammarCase& c = GetParam();
    // Body rows get their closing brace straight after the text, so a row ending in a line comment
    // would swallow it.
    const std::string text = c.whole ? std::string(c.text) : "digraph G {" + std::string(c.text) + "}";
    Graph graph;
    const test::ReadResult result = ReadText(text, graph);
    EXPECT_EQ(result.accepted, c.accepted) << text;
    // Errors must be reported exactly when the text is refused; an accepted text leaves no message
    // at all.
    EXPECT_EQ(result.errors.empty(), c.accepted) << result.errors;
    if (!c.accepted) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The line number is left to ErrorReportNamesTheLine.
        EXPECT_EQ(result.errors.rfind("parse error near line ", 0), 0u) << result.errors;
    }
    if (c.dump != nullptr) {
        EXPECT_EQ(Dump(graph), c.dump);
    }
    // However the read ended, no identity attribute is left behind.
    for (const Node* node : graph.GetNodes()) {
        EXPECT_FALSE(node->GetAttributes().Has("_plx_uid"));
    }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, DotGrammarTest, testing::ValuesIn(kGrammarCases),
                         [](const testing::TestParamInfo<GrammarCase>& param) {
                             return std::string(param.param.name);
                         });

#undef ROOT
#undef OWN

TEST(DotReaderTest, ErrorReportNamesTheLine) {
    Graph graph;
    // The bracket that closes [b] comes where a value is needed, and it stands on the third line.
    EXPECT_EQ(ReadText("digraph G {\n  a;\n  a [b] }\n", graph).errors, "parse error near line 3\n");
    // A line feed inside a string is not counted, one after a continuation is.
    EXPECT_EQ(ReadText("digraph G {\n a [label=\"x\ny\"];\n b [label=\"x\\\ny\"];\n @ }", graph).errors,
              "parse error near line 5\n");
    // When the text ends too early, the line reached at its end is the one reported.
    EXPECT_EQ(ReadText("digraph G {\n a", graph).errors, "parse error near line 2\n");
}

TEST(DotReaderTest, IdentitiesComeFromUidAttributes) {
    Graph graph;
    // Three situations in one text: a node with a numeric identity, a node with none, and an edge
    // whose value abc is not a number.
    ASSERT_TRUE(ReadText("digraph { a [_plx_uid=7]; b; c -> a [_plx_uid=abc] }", graph).accepted);
    const Node* a = test::FindNode(graph, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(graph.GetUid(a), 7);
    // The edge and b must come out alike: the attribute is gone, and each has a non-zero identity
    // below the next one to be given out. The casts bring both pointers to their common base so
    // that one list can hold them.
    for (const Object* object : {static_cast<const Object*>(graph.GetEdges().front()),
                                 static_cast<const Object*>(test::FindNode(graph, "b"))}) {
        EXPECT_FALSE(object->GetAttributes().Has("_plx_uid"));
        EXPECT_NE(graph.GetUid(object), 0);
        EXPECT_LT(graph.GetUid(object), graph.GetNextUid());
    }
    // An identity given in the text pushes the counter past it, so an object made later can't be
    // given 7 again.
    EXPECT_GT(graph.GetNextUid(), 7);
}

TEST(DotReaderTest, ReadReplacesThePreviousGraph) {
    Graph graph;
    ASSERT_TRUE(ReadText("digraph { a -> b }", graph).accepted);
    ASSERT_TRUE(ReadText("graph H { c }", graph).accepted);
    // The root's name and type come from the second text, and neither a, b nor their edge is left.
    EXPECT_EQ(Dump(graph), "SH{_plx_graph_type=graph};Nc<H>;");
}

}  // namespace
}  // namespace plx
