/*
 * Keeps a graph of nodes, edges and nested subgraphs whose links run both ways. Constructors,
 * destructors and setters send an operation to Graph::Notify, which works out the objects
 * concerned and has each change its own field or list through Apply, so that both ends of a link
 * move together. The graph's lists own the objects; member lists, edge lists and parent pointers
 * merely refer to them. Two maps tie objects to uids, filled on kNotifyMade and trimmed in
 * Unregister. Nodes and subgraphs given no parent go under a root made on demand, and CopyFrom
 * rebuilds another graph through the same factories.
 */
#include "plx/graph.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace plx {

namespace {

// The graph's own lists hold each object exactly once, and Clear always deletes the first one, so searching
// from the front for the one entry keeps Clear linear where a full remove() would make it quadratic.
template <class List, class T>
void RemoveOnce(List& list, T* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) {
        list.erase(it);
    }
}

int32_t Successor(int32_t value) {
    return value == INT32_MAX ? INT32_MAX : value + 1;
}

// atoi's reading (blanks, optional sign, digits up to the first non-digit, none gives 0), with out-of-range
// values held at the ends of the 32-bit range instead of being undefined.
int32_t ReadUid(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    // "4294967297" is held at 2147483647 here; a plain cast from a 64-bit long would wrap it to 1.
    value = std::clamp<long>(value, INT32_MIN, INT32_MAX);
    return static_cast<int32_t>(value);
}

// Runs the notifications of a new object; when one throws, the half-registered object takes itself out again
// so the graph keeps no pointer to memory the failed construction gives back.
template <class Notifications>
void Register(Graph* graph, Object* object, Notifications notifications) {
    if (graph == nullptr) {
        return;
    }
    try {
        notifications();
    } catch (...) {
        // C++ runs no destructor for a class whose constructor threw, so ~Node, ~Edge or ~Subgraph
        // will not send this notice. The object's members still exist at this point, and
        // Unregister can read its lists and links.
        graph->Notify(object, kNotifyDeleting, nullptr);
        throw;
    }
}

Node* AsNode(Object* object) {
    return object != nullptr && object->GetKind() == kNode ? static_cast<Node*>(object) : nullptr;
}
Edge* AsEdge(Object* object) {
    return object != nullptr && object->GetKind() == kEdge ? static_cast<Edge*>(object) : nullptr;
}
Subgraph* AsSubgraph(Object* object) {
    return object != nullptr && object->GetKind() == kSubgraph ? static_cast<Subgraph*>(object) : nullptr;
}

}  // namespace

// ---- Object ----------------------------------------------------------------------------------------------

Object::Object(Graph* graph, int32_t kind) : m_kind(kind), m_graph(graph) {}

Object::~Object() = default;

// A null parent means the root, which SetParentOf puts in its place. On an edge the call changes
// nothing, since SetParentOf handles nodes and subgraphs only.
void Object::SetParent(Subgraph* parent) {
    if (m_graph != nullptr) {
        m_graph->Notify(this, kNotifySetParent, parent);
    }
}

AttribList& Object::GetAttributes(int32_t kind) {
    for (auto& [listKind, list] : m_attribLists) {
        if (listKind == kind) {
            return list;
        }
    }
    return GetAttributes();
}

const AttribList& Object::GetAttributes(int32_t kind) const {
    return const_cast<Object*>(this)->GetAttributes(kind);
}

// The first list added becomes the object's own attributes, so the order of these calls matters.
// Growing the vector can move its entries, so references from GetAttributes do not survive a
// further call.
void Object::AddAttribList(int32_t kind) {
    m_attribLists.emplace_back(kind, AttribList());
}

// ---- Node ------------------------------------------------------------------------------------------------

Node::Node(Graph* graph, Subgraph* parent) : Object(graph, kNode) {
    AddAttribList(kNode);
    Register(graph, this, [&] {
        // Registration comes before the parent: in an empty graph, a node made with no parent
        // takes uid 1, and the root that SetParentOf then makes for it takes uid 2.
        graph->Notify(this, kNotifyMade, nullptr);
        graph->Notify(this, kNotifySetParent, parent);
    });
}

Node::~Node() {
    // Sent from here and not from ~Object because Unregister reads the node's edge lists, which
    // are gone once this destructor has finished.
    if (m_graph != nullptr) {
        m_graph->Notify(this, kNotifyDeleting, nullptr);
    }
}

void Node::Apply(Object* object, int32_t op, Object* value) {
    if (object != this) {
        return;
    }
    switch (op) {
        case kApplyAddInEdge:
            if (Edge* edge = AsEdge(value)) {
                m_inEdges.PushBack(edge);
            }
            break;
        case kApplyAddOutEdge:
            if (Edge* edge = AsEdge(value)) {
                m_outEdges.PushBack(edge);
            }
            break;
        case kApplyRemoveInEdge:
            m_inEdges.Remove(AsEdge(value));
            break;
        case kApplyRemoveOutEdge:
            m_outEdges.Remove(AsEdge(value));
            break;
        case kApplyParent:
            m_parent = AsSubgraph(value);
            break;
        default:
            break;
    }
}

// ---- Edge ------------------------------------------------------------------------------------------------

Edge::Edge(Graph* graph, Node* tail, Node* head) : Object(graph, kEdge) {
    AddAttribList(kEdge);
    Register(graph, this, [&] {
        graph->Notify(this, kNotifyMade, nullptr);
        // Null ends are skipped, so an edge may start loose. A loop, with tail equal to head,
        // enters both lists of that one node.
        if (tail != nullptr) {
            graph->Notify(this, kNotifySetTail, tail);
        }
        if (head != nullptr) {
            graph->Notify(this, kNotifySetHead, head);
        }
    });
}

Edge::~Edge() {
    if (m_graph != nullptr) {
        m_graph->Notify(this, kNotifyDeleting, nullptr);
    }
}

void Edge::Apply(Object* object, int32_t op, Object* value) {
    if (object != this) {
        return;
    }
    switch (op) {
        case kApplyHead:
            m_head = AsNode(value);
            break;
        case kApplyTail:
            m_tail = AsNode(value);
            break;
        default:
            break;
    }
}

void Edge::SetHead(Node* head) {
    if (m_graph != nullptr) {
        m_graph->Notify(this, kNotifySetHead, head);
    }
}

void Edge::SetTail(Node* tail) {
    if (m_graph != nullptr) {
        m_graph->Notify(this, kNotifySetTail, tail);
    }
}

// ---- Subgraph --------------------------------------------------------------------------------------------

Subgraph::Subgraph(Graph* graph, Subgraph* parent) : Object(graph, kSubgraph) {
    AddAttribList(kSubgraph);
    AddAttribList(kNode);
    AddAttribList(kEdge);
    Register(graph, this, [&] {
        graph->Notify(this, kNotifyMade, nullptr);
        graph->Notify(this, kNotifySetParent, parent);
    });
}

void Subgraph::SetInherited(std::string_view name, bool inherited) {
    if (inherited) {
        m_inherited.emplace(name);
    } else if (const auto it = m_inherited.find(name); it != m_inherited.end()) {
        m_inherited.erase(it);
    }
}

Subgraph::~Subgraph() {
    if (m_graph != nullptr) {
        m_graph->Notify(this, kNotifyDeleting, nullptr);
    }
}

void Subgraph::Apply(Object* object, int32_t op, Object* value) {
    if (object != this) {
        return;
    }
    switch (op) {
        case kApplyParent:
            m_parent = AsSubgraph(value);
            break;
        case kApplyAddNode:
            if (Node* node = AsNode(value)) {
                // Has to be read before m_memberOf is overwritten below. SetParentOf takes the
                // node out of its old parent first, which clears m_memberOf when that parent is
                // the one recorded.
                if (node->m_memberOf != nullptr) {
                    m_mayHoldDuplicates = true;
                }
                m_nodes.PushBack(node);
                node->m_memberOf = this;
                // List iterators stay valid while other elements come and go, so this position can
                // later be erased without a search.
                node->m_memberPosition = std::prev(m_nodes.end());
            }
            break;
        case kApplyRemoveNode:
            if (Node* node = AsNode(value)) {
                // The stored position belongs to another subgraph's list, or to none, and must not
                // be used on this one. The search by value takes its place and leaves the node's
                // record as it is.
                if (node->m_memberOf != this) {
                    m_nodes.Remove(node);
                    break;
                }
                m_nodes.erase(node->m_memberPosition);
                node->m_memberOf = nullptr;
                // A node added here twice by direct Apply calls has two entries; the erase above
                // drops the second and this drops the first.
                if (m_mayHoldDuplicates) {
                    m_nodes.Remove(node);
                }
            }
            break;
        case kApplyAddSubgraph:
            if (Subgraph* child = AsSubgraph(value)) {
                m_subgraphs.PushBack(child);
            }
            break;
        case kApplyRemoveSubgraph:
            m_subgraphs.Remove(AsSubgraph(value));
            break;
        default:
            break;
    }
}

// ---- Graph -----------------------------------------------------------------------------------------------

BaseGraph::~BaseGraph() = default;

Graph::Graph() = default;

Graph::~Graph() {
    // The maps and lists must still exist while the objects die, because their destructors call
    // back into Notify. At this stage that call reaches Graph's own Notify, even for a derived
    // graph.
    Clear();
}

void Graph::Notify(Object* object, int32_t op, Object* argument) {
    if (object == nullptr) {
        return;
    }
    switch (op) {
        case kNotifyMade: {
            switch (object->GetKind()) {
                case kNode:
                    m_nodes.PushBack(static_cast<Node*>(object));
                    break;
                case kEdge:
                    m_edges.PushBack(static_cast<Edge*>(object));
                    break;
                case kSubgraph:
                    m_subgraphs.PushBack(static_cast<Subgraph*>(object));
                    break;
                default:
                    break;
            }
            const int32_t uid = m_nextUid;
            m_nextUid = Successor(m_nextUid);
            m_uidOf[object] = uid;
            m_objectOf.emplace(uid, object);
            break;
        }
        case kNotifyDeleting:
            Unregister(object);
            break;
        case kNotifySetHead:
            if (Edge* edge = AsEdge(object); edge != nullptr && AsNode(argument) != nullptr) {
                // With the list insertion first, a throw there leaves neither side linked. The
                // object is passed to its own Apply as the first argument because Apply ignores
                // calls that name another object.
                argument->Apply(argument, kApplyAddInEdge, edge);
                edge->Apply(edge, kApplyHead, argument);
            }
            break;
        case kNotifySetTail:
            if (Edge* edge = AsEdge(object); edge != nullptr && AsNode(argument) != nullptr) {
                argument->Apply(argument, kApplyAddOutEdge, edge);
                edge->Apply(edge, kApplyTail, argument);
            }
            break;
        case kNotifySetParent:
            if (argument == nullptr || argument->GetKind() == kSubgraph) {
                SetParentOf(object, static_cast<Subgraph*>(argument));
            }
            break;
        default:
            break;
    }
}

void Graph::SetParentOf(Object* object, Subgraph* parent) {
    if (object->GetKind() == kNode) {
        if (parent == nullptr) {
            parent = Root();
        }
        // The old parent lets go first. Giving a node the parent it already has therefore moves it
        // to the end of that member list.
        if (Subgraph* old = object->GetParent()) {
            old->Apply(old, kApplyRemoveNode, object);
        }
        if (parent != nullptr) {
            parent->Apply(parent, kApplyAddNode, object);
        }
        object->Apply(object, kApplyParent, parent);
    } else if (object->GetKind() == kSubgraph) {
        if (object == m_root) {
            return;
        }
        // While Root is running, its new subgraph keeps the null parent, which is what ends later
        // walks up the tree.
        if (parent == nullptr && !m_creatingRoot) {
            parent = Root();
        }
        // A subgraph inside itself would make every walk down the tree endless; such a move is refused.
        for (Subgraph* up = parent; up != nullptr; up = up->GetParent()) {
            if (up == object) {
                // If A holds B and A is moved under B, the walk meets B, then A, and stops here
                // before any list has changed.
                return;
            }
        }
        if (Subgraph* old = object->GetParent()) {
            old->Apply(old, kApplyRemoveSubgraph, object);
        }
        if (parent != nullptr) {
            parent->Apply(parent, kApplyAddSubgraph, object);
        }
        object->Apply(object, kApplyParent, parent);
    }
}

void Graph::Unregister(Object* object) {
    switch (object->GetKind()) {
        case kNode: {
            Node* node = static_cast<Node*>(object);
            // The edges outlive the node with a null end. Only their pointers change here, so the
            // list being walked stays intact.
            for (Edge* edge : node->m_inEdges) {
                edge->Apply(edge, kApplyHead, nullptr);
            }
            for (Edge* edge : node->m_outEdges) {
                edge->Apply(edge, kApplyTail, nullptr);
            }
            if (Subgraph* parent = node->GetParent()) {
                parent->Apply(parent, kApplyRemoveNode, node);
            }
            RemoveOnce(m_nodes, node);
            break;
        }
        case kEdge: {
            Edge* edge = static_cast<Edge*>(object);
            if (Node* head = edge->GetHead()) {
                head->Apply(head, kApplyRemoveInEdge, edge);
            }
            if (Node* tail = edge->GetTail()) {
                tail->Apply(tail, kApplyRemoveOutEdge, edge);
            }
            RemoveOnce(m_edges, edge);
            break;
        }
        case kSubgraph: {
            Subgraph* subgraph = static_cast<Subgraph*>(object);
            for (Node* node : subgraph->m_nodes) {
                node->Apply(node, kApplyParent, nullptr);
                // The recorded position points into a list that is about to be destroyed, and a
                // stale m_memberOf would make the next add count as a double membership. Member
                // nodes are left without a parent, not deleted.
                if (node->m_memberOf == subgraph) {
                    node->m_memberOf = nullptr;
                }
            }
            for (Subgraph* child : subgraph->m_subgraphs) {
                child->Apply(child, kApplyParent, nullptr);
            }
            // A parent that outlives its child must not keep pointing at it.
            if (Subgraph* parent = subgraph->GetParent()) {
                parent->Apply(parent, kApplyRemoveSubgraph, subgraph);
            }
            RemoveOnce(m_subgraphs, subgraph);
            if (subgraph == m_root) {
                m_root = nullptr;
            }
            break;
        }
        default:
            break;
    }
    auto it = m_uidOf.find(object);
    if (it != m_uidOf.end()) {
        auto inverse = m_objectOf.find(it->second);
        // Two objects can share a uid after ReassignUids, so the reverse entry is erased only when
        // it names this one.
        if (inverse != m_objectOf.end() && inverse->second == object) {
            m_objectOf.erase(inverse);
        }
        m_uidOf.erase(it);
    }
}

Subgraph* Graph::Root() {
    if (m_root == nullptr && !m_creatingRoot) {
        // The flag stops a recursion, as a subgraph made with no parent would ask for the root
        // again. A factory that throws yields null, the flag is cleared either way, and the next
        // call tries again.
        m_creatingRoot = true;
        try {
            m_root = CreateSubgraph(nullptr);
        } catch (...) {
            m_root = nullptr;
        }
        m_creatingRoot = false;
    }
    return m_root;
}

void Graph::Clear() {
    auto deleteAll = [](auto& list) {
        while (!list.empty()) {
            auto* object = list.front();
            delete object;
            // The deletion takes itself out of the list; this only guards against a graph that forgot to.
            if (!list.empty() && list.front() == object) {
                list.pop_front();
            }
        }
    };
    // Deleting subgraphs first leaves nodes without parents, and deleting nodes next leaves edges
    // without ends, so the later deletions have no member or edge lists to search.
    deleteAll(m_subgraphs);
    deleteAll(m_nodes);
    deleteAll(m_edges);
    m_root = nullptr;
    m_nextUid = 1;
    m_uidOf.clear();
    m_objectOf.clear();
}

void Graph::ReassignUids() {
    static constexpr std::string_view kUidName = "_plx_uid";
    m_objectOf.clear();
    // The map is ordered by address, so fresh numbers do not follow creation order and may differ
    // between runs. m_nextUid is not reset: with 4 as next, an object without the attribute gets
    // 4, and one with "10" then moves the next to 11.
    for (auto& [object, uid] : m_uidOf) {
        Object* target = const_cast<Object*>(object);
        AttribList& own = target->GetAttributes();
        int32_t value = 0;
        auto it = own.find(kUidName);
        if (it != own.end()) {
            value = ReadUid(it->second);
            own.erase(it);
        }
        // 0 is GetUid's answer for an unknown object, so "0" or text without digits counts as
        // having no uid.
        if (value == 0) {
            value = m_nextUid;
        }
        uid = value;
        if (m_nextUid < Successor(value)) {
            m_nextUid = Successor(value);
        }
        m_objectOf.emplace(value, target);
    }
}

int32_t Graph::GetUid(const Object* object) const {
    auto it = m_uidOf.find(object);
    return it == m_uidOf.end() ? 0 : it->second;
}

Object* Graph::FindObject(int32_t uid) const {
    auto it = m_objectOf.find(uid);
    return it == m_objectOf.end() ? nullptr : it->second;
}

Node* Graph::CreateNode(Subgraph* parent) {
    return new Node(this, parent);
}

Edge* Graph::CreateEdge(Node* tail, Node* head) {
    return new Edge(this, tail, head);
}

Subgraph* Graph::CreateSubgraph(Subgraph* parent) {
    return new Subgraph(this, parent);
}

void Graph::CopyFrom(const Graph& other) {
    if (&other == this) {
        return;
    }
    Clear();
    Subgraph* root = Root();
    std::map<const Subgraph*, Subgraph*> subgraphOf{{nullptr, root}};
    if (other.m_root != nullptr) {
        subgraphOf[other.m_root] = root;
        if (root != nullptr) {
            CopyAttribLists(*other.m_root, *root);
        }
    }
    auto copyOf = [&](const Subgraph* subgraph) {
        auto it = subgraphOf.find(subgraph);
        return it == subgraphOf.end() ? root : it->second;
    };
    // Copies are first made under the root, because after a move a parent can stand later in
    // creation order than its child. Parents are set in a second pass, once subgraphOf is
    // complete.
    for (const Subgraph* subgraph : other.m_subgraphs) {
        if (subgraph != other.m_root) {
            Subgraph* copy = CreateSubgraph(nullptr);
            CopyAttribLists(*subgraph, *copy);
            if (copy != nullptr) {
                copy->m_inherited = subgraph->m_inherited;
            }
            subgraphOf[subgraph] = copy;
        }
    }
    for (const Subgraph* subgraph : other.m_subgraphs) {
        if (Subgraph* copy = copyOf(subgraph)) {
            copy->SetParent(copyOf(subgraph->GetParent()));
        }
    }
    std::map<const Node*, Node*> nodeOf;
    for (const Node* node : other.m_nodes) {
        Node* copy = CreateNode(copyOf(node->GetParent()));
        CopyAttribLists(*node, *copy);
        nodeOf[node] = copy;
    }
    // Uids are not carried over but counted afresh: a source with a root, one more subgraph, two
    // nodes and one edge gives 1, then 2, then 3 and 4, then 5.
    for (const Edge* edge : other.m_edges) {
        Edge* copy = CreateEdge(nullptr, nullptr);
        if (edge->GetTail() != nullptr) {
            copy->SetTail(nodeOf[edge->GetTail()]);
        }
        if (edge->GetHead() != nullptr) {
            copy->SetHead(nodeOf[edge->GetHead()]);
        }
        CopyAttribLists(*edge, *copy);
    }
}

void CopyAttribLists(const Object& source, Object& destination) {
    for (int32_t i = 0; i < source.GetAttribListCount(); ++i) {
        // A kind the destination lacks resolves to its own list, so copying a subgraph to a node
        // would merge all three lists into one.
        destination.GetAttributes(source.GetAttribListKind(i)).Merge(source.GetAttribList(i));
    }
}

}  // namespace plx
