#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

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

// A graph whose objects carry drawing commands made from their xdot attributes.
class DrawGraph : public Graph {
public:
    DrawGraph() = default;
    ~DrawGraph() override;

    void CopyFrom(const Graph& other) override;
    Node* CreateNode(Subgraph* parent) override;
    Edge* CreateEdge(Node* tail, Node* head) override;
    Subgraph* CreateSubgraph(Subgraph* parent) override;

    // Replaces the graph with the laid-out DOT text of the stream; true when the whole text was accepted.
    // Whatever was read before an error keeps its identities and drawing information.
    bool Read(std::istream& in);

    // Fills every DrawInfo of the subgraph (the whole graph when none) from the attributes.
    void BuildDrawInfo(Subgraph* subgraph = nullptr);
    // Appends every DrawInfo in painting order: subgraph under its children, nodes, then all edges last.
    // Returns the number of commands appended.
    std::int32_t CollectDrawInfos(std::vector<DrawInfo*>& list, Subgraph* subgraph = nullptr);
};

}  // namespace plx
