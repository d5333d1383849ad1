#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plx/color.h"
#include "plx/draw_info.h"
#include "plx/graph.h"

namespace plx {

// The drawing data of one graph object: one DrawInfo per xdot attribute, by attribute index.
class DrawObject {
public:
    DrawObject() = default;
    DrawObject(const DrawObject&) = delete;
    DrawObject& operator=(const DrawObject&) = delete;
    virtual ~DrawObject();

    // Inserts a new entry; an index already present is left alone.
    void AddDrawInfo(DrawObject* owner, std::int32_t kind, std::int32_t index);
    // The entry for the index; the object made it at construction for every index of its kind.
    DrawInfo& GetDrawInfo(std::int32_t index) { return m_drawInfos.at(index); }
    const DrawInfo& GetDrawInfo(std::int32_t index) const { return m_drawInfos.at(index); }

    std::map<std::int32_t, DrawInfo> m_drawInfos;
};

class DrawGraph;

class DrawNode : public Node, public DrawObject {
public:
    ~DrawNode() override;

protected:
    friend class DrawGraph;
    DrawNode(Graph* graph, Subgraph* parent);
};

class DrawEdge : public Edge, public DrawObject {
public:
    ~DrawEdge() override;

protected:
    friend class DrawGraph;
    DrawEdge(Graph* graph, Node* tail, Node* head);
};

class DrawSubgraph : public Subgraph, public DrawObject {
public:
    ~DrawSubgraph() override;

protected:
    friend class DrawGraph;
    DrawSubgraph(Graph* graph, Subgraph* parent);
};

// The xdot attributes of nodes and subgraphs (indices 0, 1) and of edges (0 to 5), in index order.
inline constexpr const char* kDrawAttributeNames[] = {"_draw_",  "_ldraw_",  "_hdraw_",
                                                      "_tdraw_", "_hldraw_", "_tldraw_"};

// Colours to draw one node with, in place of those it was read with; a colour not given keeps the read one.
// The pen and the fill are its shape's (its "_draw_"), the font its label's (its "_ldraw_").
struct NodeColors {
    std::optional<Color> pen;
    std::optional<Color> fill;
    std::optional<Color> font;
};

// A graph whose objects carry drawing commands made from their xdot attributes.
class DrawGraph : public Graph {
public:
    DrawGraph() = default;
    ~DrawGraph() override;

    void Notify(Object* object, int32_t op, Object* argument) override;

    void CopyFrom(const Graph& other) override;
    Node* CreateNode(Subgraph* parent) override;
    Edge* CreateEdge(Node* tail, Node* head) override;
    Subgraph* CreateSubgraph(Subgraph* parent) override;

    // Replaces the graph with the laid-out DOT text of the stream; true when the whole text was accepted.
    // Whatever was read before an error keeps its identities and drawing information.
    bool Read(std::istream& in);

    // Fills every DrawInfo of the subgraph (the whole graph when none) from the attributes.
    void BuildDrawInfo(Subgraph* subgraph = nullptr);
    // Appends every DrawInfo in painting order: the subgraphs outside in, then every node, then every edge
    // (for a given subgraph: its subgraphs, then their nodes, no edges). Returns the number of commands.
    std::int32_t CollectDrawInfos(std::vector<DrawInfo*>& list, Subgraph* subgraph = nullptr);

    // Draws the node whose name (`_plx_id`) is given with other colours, without reading or laying anything
    // out again: the cost is a lookup and the node's few styles, so a change of colour is only a repaint
    // away. Recoloring with no colour given draws the node as it was read. False when no node has the name.
    bool RecolorNode(std::string_view name, const NodeColors& colors);

private:
    // Nodes by name, made on the first recolouring and forgotten whenever a node comes or goes.
    std::unordered_map<std::string, DrawNode*> m_nodeByName;
    bool m_nodeByNameValid = false;
};

}  // namespace plx
