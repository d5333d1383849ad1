/*
 * Checks the attribute list and the graph model: lookup and merging of attributes, creation and
 * nesting of subgraphs, nodes and edges, identities, clearing and copying. The tests build small
 * graphs through the Create calls, where a null parent stands for the root, then change them and
 * look at the links from both sides. After the tests that link, move or copy objects, a shared
 * helper walks the graph and compares each object's own pointers with the lists of its parent and
 * ends. Attributes matter to the graph as well, since an identity can be read back out of one, and
 * a copy has to carry them over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plx/attrib_list.h"
#include "plx/graph.h"

namespace plx {
namespace {

// Counts matching pointers instead of searching for one, so that a duplicate entry (2) shows up as
// well as a missing one (0). The cast to int lets callers compare with plain literals.
template <class List, class T>
int CountOf(const List& list, const T* object) {
    return static_cast<int>(std::count(list.begin(), list.end(), object));
}

// Every object the graph lists must know the graph and agree with its parent's and ends' lists.
void ExpectConsistent(const Graph& graph) {
    for (const Node* node : graph.GetNodes()) {
        // A fatal check, because the next line goes through the parent. It leaves this helper and
        // not the calling test, which carries on with its next statement.
        ASSERT_NE(node->GetParent(), nullptr);
        EXPECT_EQ(CountOf(node->GetParent()->GetNodes(), node), 1);
        for (const Edge* edge : node->GetOutEdges()) {
            EXPECT_EQ(edge->GetTail(), node);
        }
        for (const Edge* edge : node->GetInEdges()) {
            EXPECT_EQ(edge->GetHead(), node);
        }
    }
    for (const Subgraph* subgraph : graph.GetSubgraphs()) {
        // The root is the one subgraph allowed to have no parent. Any other must stand exactly
        // once in its parent's list.
        if (subgraph == graph.GetRoot()) {
            EXPECT_EQ(subgraph->GetParent(), nullptr);
        } else {
            ASSERT_NE(subgraph->GetParent(), nullptr);
            EXPECT_EQ(CountOf(subgraph->GetParent()->GetSubgraphs(), subgraph), 1);
        }
    }
    for (const Edge* edge : graph.GetEdges()) {
        // An edge may have a null tail or head, so each end is checked by itself and skipped when
        // it isn't set.
        if (edge->GetTail() != nullptr) {
            EXPECT_EQ(CountOf(edge->GetTail()->GetOutEdges(), edge), 1);
        }
        if (edge->GetHead() != nullptr) {
            EXPECT_EQ(CountOf(edge->GetHead()->GetInEdges(), edge), 1);
        }
    }
}

TEST(AttribListTest, GetRefErasesAndMergeOverwrites) {
    AttribList list;
    // Get returns an empty string both for a missing key and for a key with an empty value; Has is
    // what tells the two apart.
    EXPECT_EQ(list.Get("color"), "");
    EXPECT_FALSE(list.Has("color"));
    // Ref is called here for its side effect: naming a missing key creates it with an empty value.
    list.Ref("shape");
    EXPECT_TRUE(list.Has("shape"));
    EXPECT_EQ(list.Get("shape"), "");
    list.Ref("color") = "red";
    // Erasing a key that isn't there has no effect.
    list.Erase("missing");
    list.Erase("shape");
    EXPECT_FALSE(list.Has("shape"));

    AttribList other;
    other.Ref("color") = "blue";
    other.Ref("label") = "x";
    list.Ref("width") = "2";
    // On a shared key the source wins, so "color" goes from red to blue. "label" is added, and
    // "width", which the source lacks, stays 2.
    list.Merge(other);
    EXPECT_EQ(list.Get("color"), "blue");
    EXPECT_EQ(list.Get("label"), "x");
    EXPECT_EQ(list.Get("width"), "2");
    EXPECT_EQ(other.size(), 2u);  // a const merge leaves the source alone

    AttribList moved;
    moved.Ref("width") = "3";
    list.Merge(std::move(moved));
    EXPECT_EQ(list.Get("width"), "3");
    // Merging a list into itself must neither lose nor double entries: color, label and width
    // remain, hence 3.
    list.Merge(list);
    EXPECT_EQ(list.size(), 3u);
}

TEST(AttribListTest, KeysAreOrderedBytewise) {
    AttribList list;
    // The bytes order as B (0x42), _ (0x5f), a (0x61), b (0x62), then 0xc3. A comparison of signed
    // chars would take 0xc3 as negative and put that key first.
    for (const char* key : {"b", "\xc3\xa9", "B", "_a", "a"}) {
        list.Ref(key) = key;
    }
    std::vector<std::string> keys;
    for (const auto& entry : list) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "_a", "a", "b", "\xc3\xa9"}));
}

TEST(GraphModelTest, RootIsMadeOnceWithIdentityOne) {
    Graph graph;
    // GetRoot just reports the root and may return null, while Root makes it on first use. The
    // calls below must keep returning that same object and add no second subgraph.
    EXPECT_EQ(graph.GetRoot(), nullptr);
    Subgraph* root = graph.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(graph.Root(), root);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(graph.GetUid(root), 1);
    EXPECT_EQ(graph.FindObject(1), root);
    EXPECT_EQ(graph.GetSubgraphs().size(), 1u);
    EXPECT_EQ(graph.GetNextUid(), 2);
    // A subgraph keeps its own attributes, node defaults and edge defaults, in that order.
    ASSERT_EQ(root->GetAttribListCount(), 3);
    EXPECT_EQ(root->GetAttribListKind(0), kSubgraph);
    EXPECT_EQ(root->GetAttribListKind(1), kNode);
    EXPECT_EQ(root->GetAttribListKind(2), kEdge);
    // The addresses are compared, not the contents: both ways of asking must reach the same list,
    // so that a write through one is seen through the other.
    EXPECT_EQ(&root->GetAttributes(), &root->GetAttribList(0));
    EXPECT_EQ(&root->GetAttributes(kEdge), &root->GetAttribList(2));
}

TEST(GraphModelTest, NodesAndEdgesJoinTheirLists) {
    Graph graph;
    Node* a = graph.CreateNode(nullptr);
    Node* b = graph.CreateNode(nullptr);
    // GetRoot makes nothing itself, so a root found here was made by CreateNode when it was given
    // a null parent.
    Subgraph* root = graph.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(CountOf(root->GetNodes(), a), 1);
    // Asking for the root while making the first node gave the root identity 2.
    EXPECT_EQ(graph.GetUid(a), 1);
    EXPECT_EQ(graph.GetUid(root), 2);

    Edge* ab = graph.CreateEdge(a, b);
    // An edge from a node to itself belongs in both the out list and the in list of that node,
    // once in each.
    Edge* loop = graph.CreateEdge(a, a);
    EXPECT_EQ(ab->GetTail(), a);
    EXPECT_EQ(ab->GetHead(), b);
    EXPECT_EQ(CountOf(a->GetOutEdges(), ab), 1);
    EXPECT_EQ(CountOf(b->GetInEdges(), ab), 1);
    EXPECT_EQ(CountOf(a->GetOutEdges(), loop), 1);
    EXPECT_EQ(CountOf(a->GetInEdges(), loop), 1);

    // An edge may be made without ends. Setting an end later must enter it in that node's list
    // just as CreateEdge does.
    Edge* loose = graph.CreateEdge(nullptr, nullptr);
    EXPECT_EQ(loose->GetHead(), nullptr);
    loose->SetTail(b);
    loose->SetHead(a);
    EXPECT_EQ(CountOf(b->GetOutEdges(), loose), 1);
    EXPECT_EQ(CountOf(a->GetInEdges(), loose), 1);
    EXPECT_EQ(graph.GetEdges().size(), 3u);
    ExpectConsistent(graph);
}

TEST(GraphModelTest, SetParentMovesBetweenSubgraphsAndRefusesCycles) {
    Graph graph;
    Subgraph* outer = graph.CreateSubgraph(nullptr);
    Subgraph* inner = graph.CreateSubgraph(outer);
    Node* node = graph.CreateNode(nullptr);
    EXPECT_EQ(outer->GetParent(), graph.Root());
    EXPECT_EQ(inner->GetParent(), outer);

    node->SetParent(inner);
    EXPECT_EQ(node->GetParent(), inner);
    EXPECT_EQ(CountOf(graph.Root()->GetNodes(), node), 0);
    // A null parent means the root here too, so the node leaves inner and doesn't end up without a
    // parent.
    node->SetParent(nullptr);
    EXPECT_EQ(node->GetParent(), graph.Root());
    EXPECT_EQ(CountOf(inner->GetNodes(), node), 0);

    // The root never moves, and no subgraph goes inside itself or its own descendants.
    graph.Root()->SetParent(inner);
    EXPECT_EQ(graph.Root()->GetParent(), nullptr);
    // Both moves are refused silently: nothing is thrown and outer stays under the root. Accepting
    // the first would make outer and inner each other's parent, cut off from the root.
    outer->SetParent(inner);
    outer->SetParent(outer);
    EXPECT_EQ(outer->GetParent(), graph.Root());
    inner->SetParent(nullptr);
    EXPECT_EQ(inner->GetParent(), graph.Root());
    EXPECT_TRUE(outer->GetSubgraphs().empty());
    ExpectConsistent(graph);
}

TEST(GraphModelTest, DirectMembershipChangesDropEveryCopy) {
    // Apply is open to anyone; a node put into member lists by hand leaves every one of them when removed.
    Graph graph;
    Subgraph* first = graph.CreateSubgraph(nullptr);
    Subgraph* second = graph.CreateSubgraph(nullptr);
    Node* node = graph.CreateNode(first);
    // CreateNode has already listed the node in first, so this adds a second entry, and the count
    // of 2 below is intended. A single remove must then drop both.
    first->Apply(first, kApplyAddNode, node);
    second->Apply(second, kApplyAddNode, node);
    EXPECT_EQ(CountOf(first->GetNodes(), node), 2);
    first->Apply(first, kApplyRemoveNode, node);
    EXPECT_EQ(CountOf(first->GetNodes(), node), 0);
    second->Apply(second, kApplyRemoveNode, node);
    EXPECT_TRUE(second->GetNodes().empty());
    // After the changes by hand, SetParent must still list the node exactly once in its new parent
    // and take it out of the one it leaves.
    node->SetParent(second);
    EXPECT_EQ(CountOf(second->GetNodes(), node), 1);
    node->SetParent(first);
    EXPECT_TRUE(second->GetNodes().empty());
    EXPECT_EQ(CountOf(first->GetNodes(), node), 1);
}

TEST(GraphModelTest, ClearEmptiesEverythingAndRestartsIdentities) {
    Graph graph;
    Subgraph* outer = graph.CreateSubgraph(nullptr);
    Subgraph* inner = graph.CreateSubgraph(outer);
    Node* a = graph.CreateNode(inner);
    Node* b = graph.CreateNode(outer);
    graph.CreateEdge(a, b);
    graph.CreateEdge(b, b);
    graph.Clear();
    EXPECT_TRUE(graph.GetNodes().empty());
    EXPECT_TRUE(graph.GetEdges().empty());
    EXPECT_TRUE(graph.GetSubgraphs().empty());
    EXPECT_EQ(graph.GetRoot(), nullptr);
    EXPECT_EQ(graph.GetNextUid(), 1);
    EXPECT_EQ(graph.FindObject(1), nullptr);
    // A root made after Clear gets identity 1, as in a new graph.
    EXPECT_EQ(graph.GetUid(graph.Root()), 1);
}

TEST(GraphModelTest, ReassignUidsTakesIdentitiesFromAttributes) {
    struct Case {
        const char* uid;
        int expected;  // 0: a fresh identity
    };
    // The number is read from the front of the text: leading blanks are skipped and trailing
    // characters ignored, so "  42xyz" gives 42. A negative number is accepted, text without
    // digits gives a fresh identity, and a number too large for int stops at INT_MAX.
    const Case cases[] = {{"7", 7},   {"  42xyz", 42}, {"-3", -3},
                          {"abc", 0}, {"", 0},         {"99999999999", INT_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        Graph graph;
        Subgraph* root = graph.Root();
        Node* a = graph.CreateNode(root);
        Node* b = graph.CreateNode(root);
        Edge* edge = graph.CreateEdge(a, b);
        a->GetAttributes().Ref("_plx_uid") = c.uid;
        graph.ReassignUids();
        for (const Object* object : std::vector<const Object*>{root, a, b, edge}) {
            // The attribute is used up by the call, whether or not it held a number.
            EXPECT_FALSE(object->GetAttributes().Has("_plx_uid"));
            // A fresh identity may meet a taken one; the inverse map then keeps the object visited first.
            EXPECT_NE(graph.FindObject(graph.GetUid(object)), nullptr);
            // The next identity lies past every one handed out (it can only stop at the top of the range).
            EXPECT_TRUE(graph.GetNextUid() > graph.GetUid(object) || graph.GetNextUid() == INT_MAX);
        }
        if (c.expected != 0) {
            EXPECT_EQ(graph.GetUid(a), c.expected);
        } else {
            EXPECT_GT(graph.GetUid(a), 3);  // past the identities handed out at creation
        }
    }
}

TEST(GraphModelTest, DuplicateUidsMapToTheObjectVisitedFirst) {
    Graph graph;
    Node* a = graph.CreateNode(nullptr);
    Node* b = graph.CreateNode(nullptr);
    // Both nodes ask for 5 and both get it: identities taken from attributes aren't made unique.
    // The lookup by identity can return just one of them.
    a->GetAttributes().Ref("_plx_uid") = "5";
    b->GetAttributes().Ref("_plx_uid") = "5";
    graph.ReassignUids();
    EXPECT_EQ(graph.GetUid(a), 5);
    EXPECT_EQ(graph.GetUid(b), 5);
    // Objects are visited in address order.
    EXPECT_EQ(graph.FindObject(5), std::less<const Object*>()(a, b) ? a : b);
}

TEST(GraphModelTest, CopyFromReproducesNestingAttributesAndEnds) {
    Graph source;
    Subgraph* root = source.Root();
    root->GetAttributes().Ref("bb") = "0,0,10,10";
    root->GetAttributes(kNode).Ref("shape") = "box";
    Subgraph* outer = source.CreateSubgraph(root);
    outer->GetAttributes().Ref("_plx_id") = "outer";
    Subgraph* inner = source.CreateSubgraph(outer);
    inner->GetAttributes().Ref("_plx_id") = "inner";
    inner->GetAttributes(kEdge).Ref("color") = "red";
    Node* a = source.CreateNode(inner);
    a->GetAttributes().Ref("_plx_id") = "a";
    Node* b = source.CreateNode(root);
    b->GetAttributes().Ref("_plx_id") = "b";
    Edge* edge = source.CreateEdge(a, b);
    edge->GetAttributes().Ref("label") = "ab";
    source.CreateEdge(b, b);

    Graph copy;
    copy.CreateNode(nullptr);  // old content goes
    copy.CopyFrom(source);
    ASSERT_EQ(copy.GetSubgraphs().size(), 3u);
    // Two nodes, not three: the one made in the copy beforehand must be gone.
    ASSERT_EQ(copy.GetNodes().size(), 2u);
    ASSERT_EQ(copy.GetEdges().size(), 2u);
    Subgraph* copyRoot = copy.GetRoot();
    EXPECT_EQ(copyRoot->GetAttributes().Get("bb"), "0,0,10,10");
    EXPECT_EQ(copyRoot->GetAttributes(kNode).Get("shape"), "box");
    ASSERT_EQ(copyRoot->GetSubgraphs().size(), 1u);
    const Subgraph* copyOuter = copyRoot->GetSubgraphs().front();
    EXPECT_EQ(copyOuter->GetAttributes().Get("_plx_id"), "outer");
    ASSERT_EQ(copyOuter->GetSubgraphs().size(), 1u);
    const Subgraph* copyInner = copyOuter->GetSubgraphs().front();
    EXPECT_EQ(copyInner->GetAttributes(kEdge).Get("color"), "red");
    ASSERT_EQ(copyInner->GetNodes().size(), 1u);
    const Node* copyA = copyInner->GetNodes().front();
    EXPECT_EQ(copyA->GetAttributes().Get("_plx_id"), "a");
    // Front and back rely on the copy keeping the order in which the source's edges were made: a
    // to b first, then the loop on b.
    const Edge* copyEdge = copy.GetEdges().front();
    // The end must be the copy's own node, found through the copied nesting, and not a pointer
    // back into the source.
    EXPECT_EQ(copyEdge->GetTail(), copyA);
    EXPECT_EQ(copyEdge->GetHead()->GetAttributes().Get("_plx_id"), "b");
    EXPECT_EQ(copyEdge->GetAttributes().Get("label"), "ab");
    EXPECT_EQ(copy.GetEdges().back()->GetHead(), copy.GetEdges().back()->GetTail());
    ExpectConsistent(copy);

    // Clearing the target before reading the source would lose everything here, since both are the
    // same graph.
    copy.CopyFrom(copy);  // a copy onto itself keeps the graph
    EXPECT_EQ(copy.GetNodes().size(), 2u);
}

// A graph whose factory fails the first time it is asked, as a derived graph's factory may.
class FailingGraph : public Graph {
public:
    Subgraph* CreateSubgraph(Subgraph* parent) override {
        if (m_failuresLeft > 0) {
            // Counted down before the throw, so the next call gets through to the base factory.
            --m_failuresLeft;
            throw std::runtime_error("no subgraph");
        }
        return Graph::CreateSubgraph(parent);
    }
    int m_failuresLeft = 1;
};

TEST(GraphModelTest, RootStaysNoneWhenItsFactoryThrows) {
    FailingGraph graph;
    // Root goes through the overridden factory and turns its exception into a null result. The
    // failure isn't remembered and leaves no subgraph behind, so the second call tries again and
    // succeeds.
    EXPECT_EQ(graph.Root(), nullptr);
    EXPECT_TRUE(graph.GetSubgraphs().empty());
    ASSERT_NE(graph.Root(), nullptr);
    EXPECT_EQ(graph.GetSubgraphs().size(), 1u);
}

}  // namespace
}  // namespace plx
