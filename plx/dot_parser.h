#pragma once

// The parse context of one DOT read: what the grammar's actions (dot_grammar.y) do to the graph. Private to
// the reader.

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace plx {

class AttribList;
class Graph;
class Node;
class PlxLexer;
class Subgraph;

// A node as an edge end, with its port ("" for none). Plain data, so the parser's value stack can hold it.
struct NodePort {
    Node* node;
    const std::string* port;  // interned by the scanner, never null
    int32_t uid;              // the node's identity, which orders endpoint sets
};

struct NodePortLess {
    bool operator()(const NodePort& a, const NodePort& b) const {
        return a.uid != b.uid ? a.uid < b.uid : *a.port < *b.port;
    }
};

using EndpointSet = std::set<NodePort, NodePortLess>;
using EndpointList = std::vector<EndpointSet>;

class DotParser {
public:
    DotParser(PlxLexer& lexer, Graph& graph);

    // Runs the grammar over the whole text; true when it was accepted.
    bool Parse();

    // For the grammar: the next token with its text, or -1 after a fatal scanner condition.
    int Lex(const std::string*& value);
    // Reports a message of the parser, with the line it happened near.
    void ReportError(const char* message);
    const std::string* EmptyText() const { return &m_emptyText; }

    // The grammar's actions. Every pointer argument to a list or set passes ownership to the action.
    void StartGraph(int strict, int type, const std::string* name);
    void StartSubgraph(const std::string* name);
    EndpointSet* EndSubgraph();
    void SetAttribute(const std::string* name, const std::string* value);
    void AttrStatement(int type, AttribList* list);
    AttribList* Assign(const std::string* name, const std::string* value, AttribList* rest);
    AttribList* JoinGroups(AttribList* group, AttribList* rest);
    NodePort NodeId(const std::string* name, const std::string* port);
    void NodeStatement(NodePort node, AttribList* list);
    EndpointList* Endpoint(NodePort node);
    EndpointList* Endpoint(EndpointSet* subgraph);
    EndpointList* Chain(EndpointList* endpoint, EndpointList* rest);
    void EdgeStatement(EndpointList* first, EndpointList* rest, AttribList* list);

private:
    PlxLexer& m_lexer;
    Graph& m_graph;
    // Keyed by the scanner's interned text: equal names share one pointer.
    std::unordered_map<const std::string*, Node*> m_nodeOf;
    Subgraph* m_current = nullptr;
    std::deque<EndpointSet> m_endpointSets;  // one per open subgraph body, innermost at the back
    std::string m_emptyText;
    bool m_scannerFailed = false;
};

}  // namespace plx
