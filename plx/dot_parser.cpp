/*
 * Builds a graph from DOT text while the generated grammar runs. The grammar pulls tokens through
 * Lex and calls an action for what it recognises: nodes are made at their first mention, while
 * attribute lists and edge ends travel as heap objects that the next action takes over. m_current
 * is the open subgraph and m_endpointSets runs beside it, one entry per open body, so
 * StartSubgraph and EndSubgraph must pair up. StartGraph comes first, since m_current is null
 * until then. ReadDot wraps the run.
 */
#include "plx/dot_parser.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <utility>

#include "plx/attrib_list.h"
#include "plx/debug_output.h"
#include "plx/dot_lexer.h"
#include "plx/dot_reader.h"
#include "plx/graph.h"

// Generated from dot_grammar.y.
int plx_dot_parse(plx::DotParser& parser);

namespace plx {

namespace {

// Holds the name from the text on the root, subgraphs and nodes; edges get none here.
constexpr const char* kIdName = "_plx_id";

}  // namespace

// Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the call
// stack. The set drops a member met twice, but one node with two different ports stays as two
// members.
EndpointSet SubgraphMembers::Collect() const {
    EndpointSet members;
    std::vector<const SubgraphMembers*> pending{this};
    while (!pending.empty()) {
        const SubgraphMembers* body = pending.back();
        pending.pop_back();
        members.insert(body->own.begin(), body->own.end());
        for (const auto& inner : body->nested) {
            pending.push_back(inner.get());
        }
    }
    return members;
}

DotParser::DotParser(PlxLexer& lexer, Graph& graph) : m_lexer(lexer), m_graph(graph) {}

bool DotParser::Parse() {
    try {
        // A Bison parser takes a negative token as the end of input, so text cut short by the
        // scanner could still be accepted; the flag turns that into a failure.
        return plx_dot_parse(*this) == 0 && !m_scannerFailed;
    } catch (const std::exception& e) {
        // Only a factory of the graph or the allocator throws here; the read still ends as a failure.
        ReportError(e.what());
        return false;
    }
}

int DotParser::Lex(DotText& value) {
    try {
        const int token = m_lexer.yylex();
        // For a token without text of its own this is still the text of an earlier one.
        value = m_lexer.GetValue();
        return token;
    } catch (const ScannerFailure&) {
        // The scanner has written its message; the parser ends without a second one.
        m_scannerFailed = true;
        value = EmptyText();
        return -1;
    }
}

void DotParser::ReportError(const char* message) {
    // The parser's own wording for the two conditions the grammar cannot recover from.
    if (std::strcmp(message, "syntax error") == 0) {
        message = "parse error";
    } else if (std::strcmp(message, "memory exhausted") == 0) {
        message = "parser stack overflow";
    }
    char text[100];
    // A longer message is cut to 99 characters and stays terminated.
    std::snprintf(text, sizeof text, "%s near line %i\n", message, static_cast<int>(m_lexer.GetLine()));
    DebugOutput(text);
    std::fputs(text, stderr);
}

void DotParser::StartGraph(int strict, int type, DotText name) {
    m_endpointSets.clear();
    m_nodeOf.clear();
    Subgraph* root = m_graph.Root();
    if (root == nullptr) {
        throw std::bad_alloc();
    }
    AttribList& own = root->GetAttributes(kSubgraph);
    own.Ref(kIdName) = name.View();
    if (strict == 1) {
        own.Ref("_plx_strict") = "true";
    }
    own.Ref("_plx_graph_type") = type == 1 ? "digraph" : "graph";
    m_strict = strict == 1;
    m_directed = type == 1;
    m_current = root;
    // This entry for the root makes a size above 1 mean "inside a subgraph", which NodeId and
    // EndSubgraph test.
    m_endpointSets.push_back(std::make_shared<SubgraphMembers>());
}

// Starts the subgraph with the enclosing one's attributes and node and edge defaults as they stand
// at this point of the text.
void DotParser::StartSubgraph(DotText name) {
    Subgraph* subgraph = m_graph.CreateSubgraph(m_current);
    for (const int32_t kind : {kSubgraph, kNode, kEdge}) {
        subgraph->GetAttributes(kind).Merge(m_current->GetAttributes(kind));
    }
    for (const auto& [attribute, value] : m_current->GetAttributes(kSubgraph)) {
        subgraph->SetInherited(attribute, true);
    }
    // The merge brought in the parent's name as well, so the own name must be written after it and
    // its inherited mark cleared.
    subgraph->GetAttributes(kSubgraph).Ref(kIdName) = name.View();
    subgraph->SetInherited(kIdName, false);
    m_current = subgraph;
    m_endpointSets.push_back(std::make_shared<SubgraphMembers>());
}

SubgraphValue* DotParser::EndSubgraph() {
    auto value = std::make_unique<SubgraphValue>(std::move(m_endpointSets.back()));
    m_current = m_current->GetParent();
    // Popped before the size test, so that back() is then the enclosing body.
    m_endpointSets.pop_back();
    // The members of a nested subgraph are members of the enclosing one too; the root's set is never read.
    if (m_endpointSets.size() > 1) {
        m_endpointSets.back()->nested.push_back(*value);
    }
    return value.release();
}

void DotParser::SetAttribute(DotText name, DotText value) {
    m_current->GetAttributes(kSubgraph).Ref(name.View()) = value.View();
    m_current->SetInherited(name.View(), false);
}

// The joined string is local and DotText owns nothing, so the scanner has to keep the copy that is
// returned.
DotText DotParser::Join(DotText first, DotText second) {
    std::string joined(first.View());
    joined += second.View();
    return m_lexer.Keep(joined);
}

// Port "p" with compass "ne" becomes "p:ne".
DotText DotParser::JoinPort(DotText port, DotText compass) {
    std::string joined(port.View());
    joined += ':';
    joined += compass.View();
    return m_lexer.Keep(joined);
}

// Type 1 sets attributes of the current subgraph, 2 its node defaults, anything else its edge
// defaults. Defaults reach only nodes and edges made later.
void DotParser::AttrStatement(int type, AttribList* list) {
    std::unique_ptr<AttribList> owned(list);
    if (owned == nullptr) {
        return;
    }
    const int32_t kind = type == 1 ? kSubgraph : type == 2 ? kNode : kEdge;
    if (kind == kSubgraph) {
        // The names are read before the merge below, which may empty the list.
        for (const auto& [name, value] : *owned) {
            m_current->SetInherited(name, false);
        }
    }
    m_current->GetAttributes(kind).Merge(std::move(*owned));
}

AttribList* DotParser::Assign(DotText name, DotText value, AttribList* rest) {
    std::unique_ptr<AttribList> list(rest);
    if (list == nullptr) {
        list = std::make_unique<AttribList>();
    }
    // Later assignments were applied first, so this one, written before them, overrides them.
    list->Ref(name.View()) = value.View();
    return list.release();
}

// Returns null only when both groups are null; the statements take that as no attributes.
AttribList* DotParser::JoinGroups(AttribList* group, AttribList* rest) {
    std::unique_ptr<AttribList> list(group);
    std::unique_ptr<AttribList> later(rest);
    if (later != nullptr) {
        if (list == nullptr) {
            list = std::make_unique<AttribList>();
        }
        list->Merge(std::move(*later));
    }
    return list.release();
}

NodePort DotParser::NodeId(DotText name, DotText port) {
    // A new name gets a null slot here, which the reference then fills, so one lookup serves both
    // cases.
    Node*& node = m_nodeOf[name.View()];
    if (node == nullptr) {
        node = m_graph.CreateNode(m_current);
        AttribList& own = node->GetAttributes();
        // Defaults are applied only at creation: those of the subgraph that first mentions the
        // node count, and later mentions add none.
        own.Merge(m_current->GetAttributes(kNode));
        own.Ref(kIdName) = name.View();
    }
    // A node first seen at the top level moves into the first subgraph that mentions it; one already inside
    // a subgraph stays there.
    if (node->GetParent() == m_graph.GetRoot() && m_current != m_graph.GetRoot()) {
        node->SetParent(m_current);
    }
    const NodePort value{node, port, m_graph.GetUid(node)};
    // The root's set is never read, so it is not kept.
    if (m_endpointSets.size() > 1) {
        m_endpointSets.back()->own.insert(value);
    }
    return value;
}

void DotParser::NodeStatement(NodePort node, AttribList* list) {
    std::unique_ptr<AttribList> owned(list);
    if (owned != nullptr) {
        node.node->GetAttributes().Merge(std::move(*owned));
    }
}

EndpointList* DotParser::Endpoint(NodePort node) {
    auto list = std::make_unique<EndpointList>(1);
    list->front().insert(node);
    return list.release();
}

// The tree is flattened only here. Enclosing bodies may share the same members, so they are copied
// and not moved out.
EndpointList* DotParser::Endpoint(SubgraphValue* subgraph) {
    std::unique_ptr<SubgraphValue> owned(subgraph);
    auto list = std::make_unique<EndpointList>();
    list->push_back((*owned)->Collect());
    return list.release();
}

EndpointList* DotParser::Chain(EndpointList* endpoint, EndpointList* rest) {
    std::unique_ptr<EndpointList> list(endpoint);
    std::unique_ptr<EndpointList> later(rest);
    if (later != nullptr) {
        for (EndpointSet& set : *later) {
            list->push_back(std::move(set));
        }
    }
    return list.release();
}

// Joins each set to the next, every tail with every head. "a -> {b c} -> d" gives the sets {a},
// {b, c}, {d} and 1*2 + 2*1 = 4 pairs; an empty set yields no edges on either side. Unlike in
// Chain, rest must not be null.
void DotParser::EdgeStatement(EndpointList* first, EndpointList* rest, AttribList* list) {
    std::unique_ptr<EndpointList> sets(first);
    std::unique_ptr<EndpointList> later(rest);
    std::unique_ptr<AttribList> attributes(list);
    for (EndpointSet& set : *later) {
        sets->push_back(std::move(set));
    }
    const AttribList& defaults = m_current->GetAttributes(kEdge);
    std::size_t edgesLeft = 0;
    for (std::size_t i = 0; i + 1 < sets->size(); ++i) {
        // Counts pairs, not new edges: a repeat in a strict graph uses up its turn too, so the
        // count reaches zero exactly at the last pair.
        edgesLeft += (*sets)[i].size() * (*sets)[i + 1].size();
    }
    for (std::size_t i = 0; i + 1 < sets->size(); ++i) {
        for (const NodePort& tail : (*sets)[i]) {
            for (const NodePort& head : (*sets)[i + 1]) {
                // A strict graph has one edge per pair of nodes, as Graphviz reads it: a repeated edge is the
                // same edge again, and only the statement's own attributes go on it.
                Edge* edge = m_strict ? FindEdge(tail.node, head.node) : nullptr;
                const bool made = edge == nullptr;
                if (made) {
                    edge = m_graph.CreateEdge(tail.node, head.node);
                    if (m_strict) {
                        m_edgeOf.emplace(std::pair(tail.node, head.node), edge);
                    }
                }
                AttribList& own = edge->GetAttributes();
                if (made) {
                    own.Merge(defaults);
                }
                if (attributes != nullptr) {
                    // The statement's list goes after its last edge, so that edge may take it over.
                    if (--edgesLeft == 0) {
                        own.Merge(std::move(*attributes));
                    } else {
                        own.Merge(*attributes);
                    }
                }
                // Written after the merges, so a port given at the node replaces one from an
                // attribute list; without a port the attribute is left alone.
                if (tail.port.size != 0) {
                    own.Ref("_plx_tail_port") = tail.port.View();
                }
                if (head.port.size != 0) {
                    own.Ref("_plx_head_port") = head.port.View();
                }
            }
        }
    }
}

// Only strict graphs fill the map. After "a -- b", "b -- a" finds the same edge, while in a
// digraph "b -> a" is a different one.
Edge* DotParser::FindEdge(Node* tail, Node* head) const {
    auto it = m_edgeOf.find({tail, head});
    if (it == m_edgeOf.end() && !m_directed) {
        it = m_edgeOf.find({head, tail});
    }
    return it == m_edgeOf.end() ? nullptr : it->second;
}

bool ReadDot(std::istream& input, Graph& graph) {
    graph.Clear();
    bool accepted = false;
    {
        // The parser is declared after the scanner and so destroyed before it, because its node
        // map is keyed by texts the scanner keeps.
        PlxLexer lexer(&input);
        DotParser parser(lexer, graph);
        accepted = parser.Parse();
    }
    // Identities change only after parsing: endpoint sets compare by uid, so a node whose uid
    // changed midway could appear twice in one set.
    graph.ReassignUids();
    return accepted;
}

}  // namespace plx
