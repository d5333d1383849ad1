/*
 * Gives nodes, edges and subgraphs their xdot drawing lists, fills these from the attributes and
 * hands them out in painting order. The constructors make empty DrawInfo entries and BuildDrawInfo
 * later parses the attribute texts into them, so it has to run once the attributes are in place
 * and before CollectDrawInfos or RecolorNode have anything to work on. The collected pointers lead
 * into the objects' own maps and last no longer than the objects. RecolorNode changes styles in
 * those same entries, so lists collected earlier show the new colours.
 */
#include "plx/draw_graph.h"

namespace plx {
namespace {

// These counts say how many names from the start of kDrawAttributeNames a kind uses, so neither
// may exceed its six entries. Subgraphs share the node count.
constexpr std::int32_t kNodeDrawCount = 2;
constexpr std::int32_t kEdgeDrawCount = 6;

void AddDrawInfos(DrawObject& object, std::int32_t kind, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        object.AddDrawInfo(&object, kind, i);
    }
}

// A subgraph starts with a copy of its parent's attributes, drawing attributes included (Graphviz writes a
// subgraph's attributes only where they differ from its parent's). Drawing the copy would paint the parent's
// background or box a second time, over whatever was drawn since: only a subgraph's own drawing is drawn.
bool InheritedDrawing(const Object& object, const char* name) {
    // The kind test spares nodes and edges the cast. A subgraph without a parent has nothing to
    // inherit from, so its drawing counts as its own.
    const auto* subgraph = object.GetKind() == kSubgraph ? dynamic_cast<const Subgraph*>(&object) : nullptr;
    return subgraph != nullptr && subgraph->GetParent() != nullptr && subgraph->IsInherited(name);
}

void SetupDrawInfos(DrawObject& drawObject, const Object& object, std::int32_t count) {
    // The attribute rules give one style for an object's lists and another for its head and tail labels
    // (indices 4 and 5); each is derived once.
    const AttribList& attributes = object.GetAttributes();
    // For nodes and subgraphs the label style stays at its defaults and goes unused, as their
    // indices stop at 1.
    DrawStyle main, label;
    main.SetFromAttributes(attributes, kDrawAttributeNames[0], object.GetKind());
    if (count > 4) {
        label.SetFromAttributes(attributes, kDrawAttributeNames[4], object.GetKind());
    }
    // An inherited drawing is looked up in this empty list instead: Setup finds no text there and
    // adds no commands, yet the entry still gets its style.
    static const AttribList kNone;
    for (std::int32_t i = 0; i < count; ++i) {
        const char* name = kDrawAttributeNames[i];
        const bool own = !InheritedDrawing(object, name);
        drawObject.GetDrawInfo(i).Setup(own ? attributes : kNone, name, i >= 4 ? label : main);
    }
}

// Lists without commands are appended as well. The stored addresses stay good when entries are
// added to the map, because std::map does not move its elements.
std::int32_t AppendDrawInfos(DrawObject& object, std::int32_t count, std::vector<DrawInfo*>& list) {
    std::int32_t commands = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        DrawInfo& info = object.GetDrawInfo(i);
        list.push_back(&info);
        commands += static_cast<std::int32_t>(info.m_commands.size());
    }
    return commands;
}

}  // namespace

DrawObject::~DrawObject() = default;

void DrawObject::AddDrawInfo(DrawObject* owner, std::int32_t kind, std::int32_t index) {
    m_drawInfos.try_emplace(index, owner, kind, index);
}

DrawNode::DrawNode(Graph* graph, Subgraph* parent) : Node(graph, parent) {
    AddDrawInfos(*this, kNode, kNodeDrawCount);
}
DrawNode::~DrawNode() = default;

DrawEdge::DrawEdge(Graph* graph, Node* tail, Node* head) : Edge(graph, tail, head) {
    AddDrawInfos(*this, kEdge, kEdgeDrawCount);
}
DrawEdge::~DrawEdge() = default;

DrawSubgraph::DrawSubgraph(Graph* graph, Subgraph* parent) : Subgraph(graph, parent) {
    AddDrawInfos(*this, kSubgraph, kNodeDrawCount);
}
DrawSubgraph::~DrawSubgraph() = default;

DrawGraph::~DrawGraph() = default;

// The name index holds bare DrawNode pointers, so it is dropped here before it can point at a node
// that has gone or miss a new one. The next RecolorNode call rebuilds it.
void DrawGraph::Notify(Object* object, int32_t op, Object* argument) {
    if (object != nullptr && object->GetKind() == kNode && (op == 0 || op == 1)) {
        m_nodeByNameValid = false;
        m_nodeByName.clear();
    }
    Graph::Notify(object, op, argument);
}

bool DrawGraph::RecolorNode(std::string_view name, const NodeColors& colors) {
    if (!m_nodeByNameValid) {
        m_nodeByName.clear();
        for (Node* node : GetNodes()) {
            if (auto* drawNode = dynamic_cast<DrawNode*>(node)) {
                // emplace keeps the first node of a name: of two nodes called "a", only the
                // earlier one in GetNodes() order can be recoloured.
                m_nodeByName.emplace(node->GetAttributes().Get("_plx_id"), drawNode);
            }
        }
        m_nodeByNameValid = true;
    }
    const auto it = m_nodeByName.find(std::string(name));
    if (it == m_nodeByName.end()) {
        return false;
    }
    // Recolor starts from the colours as read, so an absent colour also undoes an earlier change:
    // a red pen from one call is gone after a call that gives only a fill.
    it->second->GetDrawInfo(0).Recolor(colors.pen, colors.fill, std::nullopt);
    it->second->GetDrawInfo(1).Recolor(std::nullopt, std::nullopt, colors.font);
    return true;
}

void DrawGraph::CopyFrom(const Graph& other) {
    if (&other == this) {
        return;
    }
    Graph::CopyFrom(other);
    // The lists are parsed afresh from this graph's attributes, since the source need not be a
    // DrawGraph and may have no lists to copy.
    BuildDrawInfo();
}

// The three factories return the drawing kinds that the dynamic_casts in the build and collect
// steps look for; a plain Node would be passed over without drawing.
Node* DrawGraph::CreateNode(Subgraph* parent) {
    return new DrawNode(this, parent);
}
Edge* DrawGraph::CreateEdge(Node* tail, Node* head) {
    return new DrawEdge(this, tail, head);
}
Subgraph* DrawGraph::CreateSubgraph(Subgraph* parent) {
    return new DrawSubgraph(this, parent);
}

void DrawGraph::BuildDrawInfo(Subgraph* subgraph) {
    const bool top = subgraph == nullptr;
    if (top) {
        subgraph = Root();
        if (subgraph == nullptr) {
            return;
        }
    }
    if (auto* drawSubgraph = dynamic_cast<DrawSubgraph*>(subgraph)) {
        SetupDrawInfos(*drawSubgraph, *subgraph, kNodeDrawCount);
    }
    for (Subgraph* child : subgraph->GetSubgraphs()) {
        BuildDrawInfo(child);
    }
    for (Node* node : subgraph->GetNodes()) {
        if (auto* drawNode = dynamic_cast<DrawNode*>(node)) {
            SetupDrawInfos(*drawNode, *node, kNodeDrawCount);
        }
    }
    // GetEdges() belongs to the graph, not to a subgraph, so edges are set up once, in the
    // outermost call. A call for a given subgraph leaves them untouched.
    if (top) {
        for (Edge* edge : GetEdges()) {
            if (auto* drawEdge = dynamic_cast<DrawEdge*>(edge)) {
                SetupDrawInfos(*drawEdge, *edge, kEdgeDrawCount);
            }
        }
    }
}

namespace {

// A subgraph's own lists and those of its subgraphs, outside in; their nodes, when asked, in member order.
std::int32_t CollectSubgraphDrawInfos(Subgraph& subgraph, std::vector<DrawInfo*>& list,
                                      std::vector<Node*>* nodes) {
    std::int32_t commands = 0;
    if (auto* drawSubgraph = dynamic_cast<DrawSubgraph*>(&subgraph)) {
        commands += AppendDrawInfos(*drawSubgraph, kNodeDrawCount, list);
    }
    for (Subgraph* child : subgraph.GetSubgraphs()) {
        commands += CollectSubgraphDrawInfos(*child, list, nodes);
    }
    if (nodes != nullptr) {
        nodes->insert(nodes->end(), subgraph.GetNodes().begin(), subgraph.GetNodes().end());
    }
    return commands;
}

std::int32_t CollectNodeDrawInfos(const std::list<Node*>& nodes, std::vector<DrawInfo*>& list) {
    std::int32_t commands = 0;
    for (Node* node : nodes) {
        if (auto* drawNode = dynamic_cast<DrawNode*>(node)) {
            commands += AppendDrawInfos(*drawNode, kNodeDrawCount, list);
        }
    }
    return commands;
}

}  // namespace

// The list is added to, not cleared. A root with one command and a node with a shape and a label
// command add four entries, two per object, but return 3.
std::int32_t DrawGraph::CollectDrawInfos(std::vector<DrawInfo*>& list, Subgraph* subgraph) {
    // Graphviz's order: the graph's own drawing (background, label), its subgraphs outside in, then the nodes
    // and last the edges, which Graphviz too draws after the nodes at both their ends.
    if (subgraph != nullptr) {
        // Nodes are gathered during the descent and appended only afterwards, so that no
        // subgraph's box is painted over a node.
        std::vector<Node*> nodes;
        std::int32_t commands = CollectSubgraphDrawInfos(*subgraph, list, &nodes);
        return commands + CollectNodeDrawInfos(std::list<Node*>(nodes.begin(), nodes.end()), list);
    }
    Subgraph* root = Root();
    if (root == nullptr) {
        return 0;
    }
    std::int32_t commands = CollectSubgraphDrawInfos(*root, list, nullptr);
    commands += CollectNodeDrawInfos(GetNodes(), list);
    for (Edge* edge : GetEdges()) {
        if (auto* drawEdge = dynamic_cast<DrawEdge*>(edge)) {
            commands += AppendDrawInfos(*drawEdge, kEdgeDrawCount, list);
        }
    }
    return commands;
}

}  // namespace plx
