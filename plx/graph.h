#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plx/attrib_list.h"

namespace plx {

class Object;
class Node;
class Edge;
class Subgraph;
class Graph;

// What an object is, and equally what an attribute list holds: a subgraph's lists of kind 0 and 1 are the
// defaults its nodes and edges start from.
enum ObjectKind : int32_t { kNode = 0, kEdge = 1, kSubgraph = 2 };

// Membership changes, all sent through Graph::Notify.
enum NotifyOp : int32_t {
    kNotifyMade = 0,      // object just constructed
    kNotifyDeleting = 1,  // object about to go
    kNotifySetHead = 2,   // edge, argument a node
    kNotifySetTail = 3,   // edge, argument a node
    kNotifySetParent = 4  // any object, argument a subgraph or none
};

// The single-field changes Graph::Notify applies through Object::Apply.
enum ApplyOp : int32_t {
    kApplyHead = 0,            // edge: head = value
    kApplyTail = 1,            // edge: tail = value
    kApplyAddInEdge = 2,       // node
    kApplyAddOutEdge = 3,      // node
    kApplyRemoveInEdge = 4,    // node
    kApplyRemoveOutEdge = 5,   // node
    kApplyParent = 6,          // node or subgraph: parent = value
    kApplyAddNode = 7,         // subgraph: member nodes
    kApplyRemoveNode = 8,      // subgraph
    kApplyAddSubgraph = 9,     // subgraph: child subgraphs
    kApplyRemoveSubgraph = 10  // subgraph
};

// Non-owning lists of graph objects.
template <class T>
class ObjectList : public std::list<T*> {
public:
    ObjectList() = default;
    ObjectList(const ObjectList&) = default;
    ObjectList& operator=(const ObjectList&) = default;
    virtual ~ObjectList() = default;

    void PushBack(T* object) { this->push_back(object); }
    // Drops every element equal to object.
    void Remove(T* object) { this->remove(object); }
};

class NodeList : public ObjectList<Node> {};
class EdgeList : public ObjectList<Edge> {};
class SubgraphList : public ObjectList<Subgraph> {};

// A node, edge or subgraph. Made only by the graph's factories; owned and deleted only by the graph.
class Object {
public:
    using AttribListEntry = std::pair<int32_t, AttribList>;

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Changes one member field or list; the graph calls it with the object itself first. Unknown ops do
    // nothing.
    virtual void Apply(Object* object, int32_t op, Object* value) = 0;

    int32_t GetKind() const { return m_kind; }
    Graph* GetGraph() const { return m_graph; }
    Subgraph* GetParent() const { return m_parent; }
    // Goes through the graph, which keeps every membership list in step.
    void SetParent(Subgraph* parent);

    // The object's own attributes: its first list.
    AttribList& GetAttributes() { return m_attribLists.front().second; }
    const AttribList& GetAttributes() const { return m_attribLists.front().second; }
    // The first list of the kind, or the own attributes when there is none of it.
    AttribList& GetAttributes(int32_t kind);
    const AttribList& GetAttributes(int32_t kind) const;

    void AddAttribList(int32_t kind);
    int32_t GetAttribListCount() const { return static_cast<int32_t>(m_attribLists.size()); }
    int32_t GetAttribListKind(int32_t index) const { return m_attribLists.at(index).first; }
    AttribList& GetAttribList(int32_t index) { return m_attribLists.at(index).second; }
    const AttribList& GetAttribList(int32_t index) const { return m_attribLists.at(index).second; }

protected:
    Object(Graph* graph, int32_t kind);

    int32_t m_kind;
    std::vector<AttribListEntry> m_attribLists;
    Subgraph* m_parent = nullptr;
    Graph* m_graph;
};

class Node : public Object {
public:
    ~Node() override;
    void Apply(Object* object, int32_t op, Object* value) override;

    const EdgeList& GetOutEdges() const { return m_outEdges; }
    const EdgeList& GetInEdges() const { return m_inEdges; }

protected:
    friend class Graph;
    friend class Subgraph;
    Node(Graph* graph, Subgraph* parent);

    EdgeList m_outEdges;  // edges whose tail is this node
    EdgeList m_inEdges;   // edges whose head is this node

private:
    // Where the subgraph that last took this node in keeps it, so that moving a node out of a subgraph of
    // many nodes does not search the whole member list.
    Subgraph* m_memberOf = nullptr;
    NodeList::iterator m_memberPosition;
};

class Edge : public Object {
public:
    ~Edge() override;
    void Apply(Object* object, int32_t op, Object* value) override;

    Node* GetHead() const { return m_head; }
    Node* GetTail() const { return m_tail; }
    // Both go through the graph. They do not take the edge out of an earlier end's list: the reader sets them
    // only on edges that have none.
    void SetHead(Node* head);
    void SetTail(Node* tail);

protected:
    friend class Graph;
    Edge(Graph* graph, Node* tail, Node* head);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

class Subgraph : public Object {
public:
    ~Subgraph() override;
    void Apply(Object* object, int32_t op, Object* value) override;

    const NodeList& GetNodes() const { return m_nodes; }
    const SubgraphList& GetSubgraphs() const { return m_subgraphs; }

    // Whether an own attribute is still only the copy of the parent's that the subgraph's body started with;
    // a statement of the subgraph's own that sets it makes it its own. The drawing leaves inherited drawing
    // attributes to the parent, which draws them already.
    bool IsInherited(std::string_view name) const { return m_inherited.find(name) != m_inherited.end(); }
    void SetInherited(std::string_view name, bool inherited);

protected:
    friend class Graph;
    Subgraph(Graph* graph, Subgraph* parent);

    NodeList m_nodes;          // nodes whose parent is this subgraph
    SubgraphList m_subgraphs;  // child subgraphs

private:
    // Set once a node is taken in while it is recorded as a member elsewhere (only a direct Apply does that);
    // from then on removals search the whole list, so every copy goes.
    bool m_mayHoldDuplicates = false;
    std::set<std::string, std::less<>> m_inherited;
};

class BaseGraph {
public:
    BaseGraph() = default;
    BaseGraph(const BaseGraph&) = delete;
    BaseGraph& operator=(const BaseGraph&) = delete;
    virtual ~BaseGraph();
    virtual void Notify(Object* object, int32_t op, Object* argument) = 0;
};

// Owns every node, edge and subgraph; the root subgraph stands for the graph itself.
class Graph : public BaseGraph {
public:
    Graph();
    ~Graph() override;

    void Notify(Object* object, int32_t op, Object* argument) override;
    // Makes this graph a copy of other (copying a graph onto itself leaves it as it is).
    virtual void CopyFrom(const Graph& other);
    virtual Node* CreateNode(Subgraph* parent);
    virtual Edge* CreateEdge(Node* tail, Node* head);
    virtual Subgraph* CreateSubgraph(Subgraph* parent);

    // The root, made on first use; none when its factory threw.
    Subgraph* Root();
    // The root if it has been made, without making it.
    Subgraph* GetRoot() const { return m_root; }
    // Deletes every object and starts the identities again at 1.
    void Clear();
    // Takes identities from the objects' _plx_uid attributes (and removes them); the rest get fresh ones.
    void ReassignUids();

    const NodeList& GetNodes() const { return m_nodes; }
    const EdgeList& GetEdges() const { return m_edges; }
    const SubgraphList& GetSubgraphs() const { return m_subgraphs; }

    // The object's identity, 0 for an object the graph does not know.
    int32_t GetUid(const Object* object) const;
    // The object registered under the identity, or none.
    Object* FindObject(int32_t uid) const;
    int32_t GetNextUid() const { return m_nextUid; }

protected:
    bool m_creatingRoot = false;
    NodeList m_nodes;          // creation order
    EdgeList m_edges;          // creation order
    SubgraphList m_subgraphs;  // creation order, the root included
    Subgraph* m_root = nullptr;
    std::map<const Object*, int32_t> m_uidOf;
    std::map<int32_t, Object*> m_objectOf;
    int32_t m_nextUid = 1;

private:
    void SetParentOf(Object* object, Subgraph* parent);
    void Unregister(Object* object);
};

// Merges every list of source, in order, into the destination's list of the same kind.
void CopyAttribLists(const Object& source, Object& destination);

}  // namespace plx
