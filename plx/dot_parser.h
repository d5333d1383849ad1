#pragma once

// The parse context of one DOT read: what the grammar's actions (dot_grammar.y) do to the graph. Private to
// the reader.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plx/dot_lexer.h"

namespace plx {

class AttribList;
class Edge;
class Graph;
class Node;
class Subgraph;

// A node as an edge end, with its port ("" for none). Plain data, so the parser's value stack can hold it.
struct NodePort {
    Node* node;
    DotText port;
    int32_t uid;  // the node's identity, which orders endpoint sets
};

struct NodePortLess {
    bool operator()(const NodePort& a, const NodePort& b) const {
        return a.uid != b.uid ? a.uid < b.uid : a.port.View() < b.port.View();
    }
};

using EndpointSet = std::set<NodePort, NodePortLess>;
using EndpointList = std::vector<EndpointSet>;

// The endpoint set of one subgraph body: the ends it names itself and, shared, the members of the subgraphs
// nested in it, which belong to the enclosing one too. Kept as a tree rather than copied into every enclosing
// set, so that deep nesting costs no more than flat text; the set itself is built only where a subgraph is an
// edge end.
struct SubgraphMembers {
    EndpointSet own;
    std::vector<std::shared_ptr<const SubgraphMembers>> nested;

    // Every member, once.
    EndpointSet Collect() const;
};
using SubgraphValue = std::shared_ptr<const SubgraphMembers>;

class DotParser {
public:
    DotParser(PlxLexer& lexer, Graph& graph);

    // Runs the grammar over the whole text; true when it was accepted.
    bool Parse();

    // For the grammar: the next token with its text, or -1 after a fatal scanner condition.
    int Lex(DotText& value);
    // Reports a message of the parser, with the line it happened near.
    void ReportError(const char* message);
    static DotText EmptyText() { return {"", 0}; }

    // The grammar's actions. Every pointer argument to a list or set passes ownership to the action.
    void StartGraph(int strict, int type, DotText name);
    void StartSubgraph(DotText name);
    SubgraphValue* EndSubgraph();
    void SetAttribute(DotText name, DotText value);
    void AttrStatement(int type, AttribList* list);
    AttribList* Assign(DotText name, DotText value, AttribList* rest);
    AttribList* JoinGroups(AttribList* group, AttribList* rest);
    // "a" + "b"; a port with its compass point, "port:compass".
    DotText Join(DotText first, DotText second);
    DotText JoinPort(DotText port, DotText compass);
    NodePort NodeId(DotText name, DotText port);
    void NodeStatement(NodePort node, AttribList* list);
    EndpointList* Endpoint(NodePort node);
    EndpointList* Endpoint(SubgraphValue* subgraph);
    EndpointList* Chain(EndpointList* endpoint, EndpointList* rest);
    void EdgeStatement(EndpointList* first, EndpointList* rest, AttribList* list);

private:
    // The edge from tail to head (either way round in an undirected graph), or none.
    Edge* FindEdge(Node* tail, Node* head) const;

    PlxLexer& m_lexer;
    Graph& m_graph;
    // Keyed by the scanner's kept texts, which outlive the map.
    std::unordered_map<std::string_view, Node*> m_nodeOf;
    Subgraph* m_current = nullptr;
    std::deque<std::shared_ptr<SubgraphMembers>>
        m_endpointSets;  // one per open subgraph body, innermost last
    bool m_scannerFailed = false;
    bool m_strict = false;
    bool m_directed = true;
    // A strict graph's edges by their ends, so that a repeat finds its edge without a walk over a node's
    // edges.
    struct NodePairHash {
        std::size_t operator()(const std::pair<Node*, Node*>& ends) const {
            const std::hash<const void*> hash;
            return hash(ends.first) * 31 + hash(ends.second);
        }
    };
    std::unordered_map<std::pair<Node*, Node*>, Edge*, NodePairHash> m_edgeOf;
};

}  // namespace plx
