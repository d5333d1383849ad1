/*
 * Checks how a graph attaches drawing data to its objects, fills it from their attributes and
 * hands it out for painting. Creating an object gives it a fixed set of draw infos. BuildDrawInfo
 * then parses the drawing attributes into them, so a test sets attributes first, builds next and
 * collects last. CopyFrom needs no separate build call on the copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plx/draw_graph.h"

namespace plx {
namespace {

// The object must not be null. The reference cast throws std::bad_cast when the graph made an
// object without a drawing part, which fails the test at once.
DrawObject& DrawPart(Object* object) {
    return dynamic_cast<DrawObject&>(*object);
}

TEST(DrawGraphTest, ObjectsCarryTheirDrawInfos) {
    DrawGraph graph;
    Node* a = graph.CreateNode(nullptr);
    Node* b = graph.CreateNode(nullptr);
    Edge* e = graph.CreateEdge(a, b);
    // Subgraphs and nodes carry two infos each, edges six.
    const std::pair<Object*, std::size_t> objects[] = {{graph.Root(), 2}, {a, 2}, {e, 6}};
    for (const auto& [object, count] : objects) {
        DrawObject& d = DrawPart(object);
        ASSERT_EQ(d.m_drawInfos.size(), count);
        for (const auto& [index, info] : d.m_drawInfos) {
            EXPECT_EQ(info.m_index, index);
            EXPECT_EQ(info.m_kind, object->GetKind());
            EXPECT_EQ(info.m_owner, &d);
            EXPECT_TRUE(info.m_boundsEmpty);
        }
    }
    // Adding an index already present leaves its entry alone.
    DrawPart(a).GetDrawInfo(0).ParseXdot("e 1 1 1 1");
    // The null owner and kind 5 differ from what the entry holds, so replacing it would show in
    // the command count or the kind below.
    DrawPart(a).AddDrawInfo(nullptr, 5, 0);
    EXPECT_EQ(DrawPart(a).GetDrawInfo(0).m_commands.size(), 1u);
    EXPECT_EQ(DrawPart(a).GetDrawInfo(0).m_kind, kNode);
}

// Painting order: enclosing subgraphs first, then their contents, nodes over subgraphs, edges last.
TEST(DrawGraphTest, CollectsInPaintingOrder) {
    DrawGraph graph;
    Subgraph* outer = graph.CreateSubgraph(nullptr);
    Subgraph* inner = graph.CreateSubgraph(outer);
    Node* a = graph.CreateNode(inner);
    Node* b = graph.CreateNode(inner);
    Edge* e = graph.CreateEdge(a, b);
    for (Object* o : std::initializer_list<Object*>{graph.Root(), outer, inner, a, b, e}) {
        o->GetAttributes()["_draw_"] = "e 1 1 1 1";
    }
    // A second attribute on the edge, with two operations, makes the command total differ from the
    // number of objects.
    e->GetAttributes()["_hdraw_"] = "P 3 0 0 1 1 2 0 L 2 0 0 1 1";
    graph.BuildDrawInfo();

    std::vector<DrawInfo*> list;
    // The return value counts commands while the list receives every info, empty ones included.
    // Six "_draw_" ellipses and the two "_hdraw_" operations make 8, but the list holds 5 * 2 + 6
    // = 16 entries.
    EXPECT_EQ(graph.CollectDrawInfos(list), 8);
    std::vector<std::pair<DrawObject*, std::int32_t>> order;
    for (DrawInfo* info : list) {
        order.emplace_back(info->m_owner, info->m_index);
    }
    std::vector<std::pair<DrawObject*, std::int32_t>> expected;
    for (Object* o : std::initializer_list<Object*>{graph.Root(), outer, inner, a, b}) {
        expected.emplace_back(&DrawPart(o), 0);
        expected.emplace_back(&DrawPart(o), 1);
    }
    for (std::int32_t i = 0; i < 6; ++i) {
        expected.emplace_back(&DrawPart(e), i);
    }
    EXPECT_EQ(order, expected);

    std::vector<DrawInfo*> part;
    EXPECT_EQ(graph.CollectDrawInfos(part, inner), 3);  // the inner subgraph and its nodes, no edges
    EXPECT_EQ(part.size(), 6u);
}

TEST(DrawGraphTest, BuildReadsTheNamedAttributesWithTheirStyles) {
    DrawGraph graph;
    Node* a = graph.CreateNode(nullptr);
    Node* b = graph.CreateNode(nullptr);
    Edge* e = graph.CreateEdge(a, b);
    a->GetAttributes()["color"] = "red";
    a->GetAttributes()["_draw_"] = "e 1 1 1 1";
    e->GetAttributes()["labelfontcolor"] = "blue";
    e->GetAttributes()["_tldraw_"] = "T 0 0 0 5 1 -t";
    graph.BuildDrawInfo();
    EXPECT_EQ(DrawPart(a).GetDrawInfo(0).m_style.m_penColor, 255u);
    // With only "color" set, pen and fill both turn red, and the value 255 shows that red sits in
    // the lowest byte.
    EXPECT_EQ(DrawPart(a).GetDrawInfo(0).m_style.m_fillColor, 255u);
    // Index 5 of an edge is filled from "_tldraw_" and takes its font color from "labelfontcolor".
    const DrawInfo& tail = DrawPart(e).GetDrawInfo(5);
    ASSERT_EQ(tail.m_commands.size(), 1u);
    EXPECT_EQ(tail.m_style.m_fontColor, MakeColor(0, 0, 255));
    EXPECT_EQ(tail.m_style.m_fontSize, 11);
}

TEST(DrawGraphTest, CopyBuildsTheDrawingOfTheCopy) {
    DrawGraph source;
    Subgraph* cluster = source.CreateSubgraph(nullptr);
    Node* a = source.CreateNode(cluster);
    source.CreateEdge(a, a)->GetAttributes()["_draw_"] = "B 4 0 0 1 1 2 2 3 3";
    a->GetAttributes()["_draw_"] = "e 5 5 5 5";

    DrawGraph copy;
    // BuildDrawInfo is never called on the source here, so the commands counted below come from
    // the copy parsing the attributes it received.
    copy.CopyFrom(source);
    std::vector<DrawInfo*> list;
    // One ellipse and one curve make 2 commands. The 12 infos are two each for root, cluster and
    // node, and six for the loop edge.
    EXPECT_EQ(copy.CollectDrawInfos(list), 2);
    EXPECT_EQ(list.size(), 2u + 2u + 2u + 6u);
    for (DrawInfo* info : list) {
        EXPECT_NE(info->m_owner, &DrawPart(a));
    }
}

}  // namespace
}  // namespace plx
