// The A* query of the waypoint network.
//
// The order of expansion is that of an open list kept sorted by f with a stable sort: lowest f
// first, and among equal f the node that has stood longest in that position. A binary heap keyed
// on (f, sequence number) gives that order without re-sorting:
// - a node appended at the back gets the next number, so it goes behind every node of equal f;
// - a node whose f drops moves behind every node of its new f, which were all ahead of it in
//   the sorted list: it too gets the next number;
// - a node whose f is unchanged keeps its place and its number.
// NaN (only reachable through infinite distances times a zero cost) sorts after every number,
// so the ordering stays a strict weak one; a node whose f becomes NaN moves ahead of the NaNs
// already there, which a stable sort would also do, and gets a number below all others.

#include <cmath>
#include <cstdint>
#include <vector>

#include "network/waypoint_network.h"

namespace {

constexpr std::uint32_t kNone = cWaypointIndex::kNone;

enum class NodeState : std::uint8_t { kOpen, kClosed };

struct SearchNode {
    std::uint32_t dense;   // the waypoint, by its dense number in the index
    std::uint32_t parent;  // node index, kNone for the start node
    float f;
    float g;
    float h;
    NodeState state;
    std::uint32_t heapPos;
    std::int64_t sequence;
};

float Distance(const Vector3& a, const Vector3& b) {
    return Length(a - b);
}

// Strict order on f with NaN after every number.
bool FLess(float a, float b) {
    return a < b || (std::isnan(b) && !std::isnan(a));
}

class OpenHeap {
public:
    explicit OpenHeap(std::vector<SearchNode>& nodes) : m_nodes(nodes) {}

    bool Empty() const { return m_heap.empty(); }

    void Push(std::uint32_t node) {
        m_nodes[node].heapPos = static_cast<std::uint32_t>(m_heap.size());
        m_heap.push_back(node);
        SiftUp(m_nodes[node].heapPos);
    }

    std::uint32_t Pop() {
        const std::uint32_t top = m_heap.front();
        m_heap.front() = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty()) {
            m_nodes[m_heap.front()].heapPos = 0;
            SiftDown(0);
        }
        return top;
    }

    // The key of a node inside the heap has changed.
    void Raised(std::uint32_t node) { SiftDown(m_nodes[node].heapPos); }
    void Lowered(std::uint32_t node) { SiftUp(m_nodes[node].heapPos); }

private:
    bool Before(std::uint32_t a, std::uint32_t b) const {
        const SearchNode& x = m_nodes[a];
        const SearchNode& y = m_nodes[b];
        if (FLess(x.f, y.f)) {
            return true;
        }
        if (FLess(y.f, x.f)) {
            return false;
        }
        return x.sequence < y.sequence;
    }

    void Place(std::uint32_t pos, std::uint32_t node) {
        m_heap[pos] = node;
        m_nodes[node].heapPos = pos;
    }

    void SiftUp(std::uint32_t pos) {
        const std::uint32_t node = m_heap[pos];
        while (pos > 0) {
            const std::uint32_t parent = (pos - 1) / 2;
            if (!Before(node, m_heap[parent])) {
                break;
            }
            Place(pos, m_heap[parent]);
            pos = parent;
        }
        Place(pos, node);
    }

    void SiftDown(std::uint32_t pos) {
        const std::uint32_t node = m_heap[pos];
        const auto size = static_cast<std::uint32_t>(m_heap.size());
        for (;;) {
            std::uint32_t child = 2 * pos + 1;
            if (child >= size) {
                break;
            }
            if (child + 1 < size && Before(m_heap[child + 1], m_heap[child])) {
                ++child;
            }
            if (!Before(m_heap[child], node)) {
                break;
            }
            Place(pos, m_heap[child]);
            pos = child;
        }
        Place(pos, node);
    }

    std::vector<SearchNode>& m_nodes;
    std::vector<std::uint32_t> m_heap;
};

}  // namespace

bool cWaypointNetwork::Search(const UniqueId& startId, const UniqueId& goalId, WaypointPath& path) const {
    const std::uint32_t startDense = m_index.Find(startId);
    const std::uint32_t goalDense = m_index.Find(goalId);
    if (startDense == kNone || goalDense == kNone) {
        return false;
    }
    const Vector3 goalPosition = m_index.At(goalDense)->m_position;

    std::vector<SearchNode> nodes;
    // Node index + 1 per waypoint, 0 while the waypoint has no node in this search.
    std::vector<std::uint32_t> nodeOf(m_index.Size(), 0);
    OpenHeap open(nodes);
    std::int64_t backSequence = 0;
    std::int64_t frontSequence = 0;

    const float startH = Distance(m_index.At(startDense)->m_position, goalPosition);
    nodes.push_back({startDense, kNone, startH, 0.0f, startH, NodeState::kOpen, 0, backSequence++});
    nodeOf[startDense] = 1;
    open.Push(0);

    while (!open.Empty()) {
        const std::uint32_t current = open.Pop();
        if (nodes[current].dense == goalDense) {
            path.clear();
            for (std::uint32_t n = current; n != kNone; n = nodes[n].parent) {
                path.push_front(m_index.IdAt(nodes[n].dense));
            }
            return true;
        }
        const std::uint32_t currentDense = nodes[current].dense;
        const float currentG = nodes[current].g;
        const cWaypoint& waypoint = *m_index.At(currentDense);
        for (const cNetworkEdge& edge : waypoint.m_edges) {
            if (!edge.m_open) {
                continue;
            }
            const std::uint32_t dense = m_index.Find(edge.m_destination);
            // A self edge would make the node its own parent.
            if (dense == kNone || dense == currentDense) {
                continue;
            }
            const Vector3& position = m_index.At(dense)->m_position;
            // A negative modifier would let a cycle lower g without end and tie the parent
            // links into a loop; such an edge is travelled as a free one.
            const float modifier = edge.m_costModifier < 0.0f ? 0.0f : edge.m_costModifier;
            const float newG = currentG + Distance(waypoint.m_position, position) * modifier;

            if (nodeOf[dense] == 0) {
                const float h = Distance(position, goalPosition);
                nodeOf[dense] = static_cast<std::uint32_t>(nodes.size()) + 1;
                nodes.push_back({dense, current, newG + h, newG, h, NodeState::kOpen, 0, backSequence++});
                open.Push(static_cast<std::uint32_t>(nodes.size()) - 1);
                continue;
            }
            const std::uint32_t n = nodeOf[dense] - 1;
            SearchNode& node = nodes[n];
            // Written as "improves" rather than "g <= newG skips", so a NaN cost never
            // replaces a route and two NaN nodes cannot re-open each other for ever.
            if (!(newG < node.g)) {
                continue;
            }
            const float oldF = node.f;
            node.parent = current;
            node.g = newG;
            node.f = newG + node.h;
            if (node.state == NodeState::kClosed) {
                node.state = NodeState::kOpen;
                node.sequence = backSequence++;
                open.Push(n);
            } else if (FLess(node.f, oldF)) {
                node.sequence = backSequence++;
                open.Lowered(n);
            } else if (FLess(oldF, node.f)) {
                node.sequence = --frontSequence;
                open.Raised(n);
            }
        }
        nodes[current].state = NodeState::kClosed;
    }
    return false;
}
