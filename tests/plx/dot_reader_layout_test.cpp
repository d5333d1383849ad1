/*
 * Reads stored layout files into a graph and checks that structure, inherited attributes and
 * drawing strings come through unchanged. Each test loads one fixture with Read and then looks up
 * objects by name with FindNode, FindSubgraph and FindEdge, checking a pointer for null before
 * using it. The last test reads a DOT source instead of a layout and expects the same structure as
 * from its layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "plx/graph.h"
#include "tests/plx/dot_reader_test_support.h"

// Real output of the layout component (dot -Txdot, Graphviz 2.43), read back.

namespace plx {
namespace {

using test::FindNode;
using test::FindSubgraph;
using test::LoadFixture;
using test::ReadText;

class DotLayoutTest : public testing::Test {
protected:
    // Returns nothing because GoogleTest's ASSERT macros need a void function. A failed check
    // leaves only this method, and the calling test then goes on with whatever m_graph holds.
    void Read(const char* fixture) {
        const std::string text = LoadFixture(fixture);
        ASSERT_FALSE(text.empty()) << fixture;
        const test::ReadResult result = ReadText(text, m_graph);
        ASSERT_TRUE(result.accepted) << result.errors;
        ASSERT_EQ(result.errors, "");
    }

    // Looks through the edges in the graph's order and returns the first whose tail and head both
    // match, or null. Direction counts even where the text is undirected, and of several parallel
    // edges only the first can be found.
    const Edge* FindEdge(const std::string& tail, const std::string& head) const {
        for (const Edge* edge : m_graph.GetEdges()) {
            if (test::IdOf(edge->GetTail()) == tail && test::IdOf(edge->GetHead()) == head) {
                return edge;
            }
        }
        return nullptr;
    }

    // GoogleTest makes a new fixture object for each test, so no graph is carried over from one
    // test to the next.
    Graph m_graph;
};

TEST_F(DotLayoutTest, SquadMachine) {
    Read("squad_machine.xdot");
    const Subgraph* root = m_graph.GetRoot();
    EXPECT_EQ(root->GetAttributes().Get("_plx_id"), "StateMachine");
    EXPECT_EQ(root->GetAttributes().Get("bb"), "0,0,68,155");
    // In xdot strings a number before a dash is the length of the text after it: #fffffe00 has 9
    // characters. The polygon's four points, (0,0), (0,155), (68,155) and (68,0), are the corners
    // of the bb above.
    EXPECT_EQ(root->GetAttributes().Get("_draw_"), "c 9 -#fffffe00 C 7 -#ffffff P 4 0 0 0 155 68 155 68 0 ");
    // The C++ literal stands for a backslash and N, DOT's escape for the node's own name. The
    // reader keeps it unexpanded in the defaults, while Idle below carries a label of its own.
    EXPECT_EQ(root->GetAttributes(kNode).Get("label"), "\\N");
    ASSERT_EQ(m_graph.GetNodes().size(), 2u);
    ASSERT_EQ(m_graph.GetEdges().size(), 1u);
    EXPECT_EQ(m_graph.GetSubgraphs().size(), 1u);

    const Node* idle = FindNode(m_graph, "Idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetParent(), root);
    EXPECT_EQ(idle->GetAttributes().Get("color"), "red");
    EXPECT_EQ(idle->GetAttributes().Get("label"), "Idle");
    // An ellipse centred at (27, 137) with radii 27 and 18, so its top is at 137 + 18 = 155, the
    // upper edge of the bb.
    EXPECT_EQ(idle->GetAttributes().Get("_draw_"), "c 7 -#ff0000 e 27 137 27 18 ");
    EXPECT_EQ(idle->GetAttributes().Get("_ldraw_"), "F 8 7 -Courier c 7 -#000000 T 27 135.1 0 19 4 -Idle ");
    const Node* alert = FindNode(m_graph, "Alert");
    ASSERT_NE(alert, nullptr);
    // The red belongs to Idle alone and must not spread to a node that sets no colour.
    EXPECT_FALSE(alert->GetAttributes().Has("color"));

    const Edge* edge = FindEdge("Idle", "Alert");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetAttributes().Get("label"), ">= 10.000");
    EXPECT_EQ(edge->GetAttributes().Get("minlen"), "2");
    EXPECT_EQ(edge->GetAttributes().Get("_hdraw_"),
              "S 5 -solid c 7 -#000000 C 7 -#000000 P 3 30.5 46.03 27 36.03 23.5 46.03 ");
    // The point after e is the tip of the arrow, which the polygon in _hdraw_ repeats as 27 36.03.
    // The four points after it are the control points of the curve.
    EXPECT_EQ(edge->GetAttributes().Get("pos"), "e,27,36.033 27,118.99 27,99.924 27,68.752 27,46.277");
    // The nodes' own edge lists must hold the very object found in the graph's list, so pointers
    // are compared here.
    EXPECT_EQ(idle->GetOutEdges().front(), edge);
    EXPECT_EQ(alert->GetInEdges().front(), edge);
}

TEST_F(DotLayoutTest, PlainMachineJoinsContinuedLines) {
    Read("plain_machine.xdot");
    const Node* idle = FindNode(m_graph, "Idle");
    ASSERT_NE(idle, nullptr);
    // The label's line breaks are DOT's backslash-n, kept as written.
    EXPECT_EQ(idle->GetAttributes().Get("label"), "Idle\\nInit: 0.000\\nValue: 4.000");
    // The layout engine wraps long values with a backslash before the line feed; both go.
    EXPECT_EQ(
        idle->GetAttributes().Get("_ldraw_"),
        "F 14 11 -Times-Roman c 7 -#000000 T 74.25 174.73 0 28 4 -Idle F 14 11 -Times-Roman c 7 -#000000 "
        "T 74.25 159.73 0 75 11 -Init: 0.000 F 14 11 -Times-Roman c 7 -#000000 T 74.25 144.73 0 89 12 "
        "-Value: 4.000 ");
    ASSERT_NE(FindEdge("Idle", "Alert"), nullptr);
    EXPECT_EQ(FindNode(m_graph, "Alert")->GetAttributes().Get("label"), "Alert\\nInit: 3.000\\nValue: 0.000");
}

TEST_F(DotLayoutTest, NestedSubgraphsPortsAndSelfLoop) {
    Read("nested_ports.xdot");
    const Subgraph* root = m_graph.GetRoot();
    const Subgraph* outer = FindSubgraph(m_graph, "cluster_outer");
    const Subgraph* inner = FindSubgraph(m_graph, "cluster_inner");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer->GetParent(), root);
    EXPECT_EQ(inner->GetParent(), outer);
    EXPECT_EQ(inner->GetAttributes().Get("bb"), "16,152,284,228");
    // A subgraph starts from its parent's attributes: the inner cluster takes the outer one's colour.
    EXPECT_EQ(inner->GetAttributes().Get("color"), "blue");
    EXPECT_EQ(outer->GetAttributes(kNode).Get("shape"), "record");

    // The shapes show how far a node default reaches. The record default seen on the outer cluster
    // also holds for rec and loop in the inner one, side has box in spite of it, and start lies
    // outside the cluster and keeps ellipse.
    const struct {
        const char* node;
        const Subgraph* parent;
        const char* shape;
    } nodes[] = {{"rec", inner, "record"},
                 {"loop", inner, "record"},
                 {"side", outer, "box"},
                 {"start", root, "ellipse"}};
    ASSERT_EQ(m_graph.GetNodes().size(), 4u);
    for (const auto& expected : nodes) {
        // Adds the node's name to any failure inside the loop, as the checks themselves don't
        // print it.
        SCOPED_TRACE(expected.node);
        const Node* node = FindNode(m_graph, expected.node);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetParent(), expected.parent);
        EXPECT_EQ(node->GetAttributes().Get("shape"), expected.shape);
        EXPECT_TRUE(node->GetAttributes().Has("_draw_"));
    }
    // The names in angle brackets are the record's ports; the edges below refer to in and out.
    EXPECT_EQ(FindNode(m_graph, "rec")->GetAttributes().Get("label"), "<in> in|<mid> middle|<out> out");

    ASSERT_EQ(m_graph.GetEdges().size(), 4u);
    const Edge* toRec = FindEdge("start", "rec");
    ASSERT_NE(toRec, nullptr);
    // A port written after a node's name is stored on the edge, under a separate attribute for
    // each end. This edge names one only at its head, so the tail attribute must be missing, not
    // empty.
    EXPECT_EQ(toRec->GetAttributes().Get("_plx_head_port"), "in");
    EXPECT_FALSE(toRec->GetAttributes().Has("_plx_tail_port"));
    const Edge* fromRec = FindEdge("rec", "side");
    ASSERT_NE(fromRec, nullptr);
    EXPECT_EQ(fromRec->GetAttributes().Get("_plx_tail_port"), "out");
    EXPECT_EQ(fromRec->GetAttributes().Get("label"), "out");
    const Edge* loop = FindEdge("loop", "loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetAttributes().Get("label"), "self");
    // Closes the cycle from start through rec and side back to start.
    EXPECT_NE(FindEdge("side", "start"), nullptr);
}

TEST_F(DotLayoutTest, SourceTextReadsLikeItsLayout) {
    Read("nested_ports.dot");
    EXPECT_EQ(m_graph.GetNodes().size(), 4u);
    EXPECT_EQ(m_graph.GetEdges().size(), 4u);
    // The parents must follow from the nesting of the braces alone, as they did for the layout.
    EXPECT_EQ(FindNode(m_graph, "loop")->GetParent(), FindSubgraph(m_graph, "cluster_inner"));
    EXPECT_EQ(FindNode(m_graph, "side")->GetParent(), FindSubgraph(m_graph, "cluster_outer"));
}

}  // namespace
}  // namespace plx
