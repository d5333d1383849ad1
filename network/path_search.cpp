// The A* query of the waypoint network.
//
// The order of expansion is that of an open list kept sorted by f with a stable sort: lowest f
// first, and among equal f the node that has stood longest in that position. A heap keyed
// on (f, sequence number) gives that order without re-sorting:
// - a node appended at the back gets the next number, so it goes behind every node of equal f;
// - a node whose f drops moves behind every node of its new f, which were all ahead of it in
//   the sorted list: it too gets the next number;
// - a node whose f is unchanged keeps its place and its number.
// NaN (only reachable through infinite distances times a zero cost) sorts after every number,
// so the ordering stays a strict weak one; a node whose f becomes NaN moves ahead of the NaNs
// already there, which a stable sort would also do, and gets a number below all others.

#include <algorithm>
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

// A 4-ary heap of (f, sequence, node) entries; each node remembers its place so that a changed
// key moves it in place. The keys sit in the entries, so ordering never chases a node.
class OpenHeap {
public:
    explicit OpenHeap(std::vector<SearchNode>& nodes) : m_nodes(nodes) { m_heap.reserve(1024); }

    bool Empty() const { return m_heap.empty(); }

    void Push(std::uint32_t node) {
        m_heap.push_back(EntryOf(node));
        SiftUp(static_cast<std::uint32_t>(m_heap.size()) - 1);
    }

    std::uint32_t Pop() {
        const std::uint32_t top = m_heap.front().node;
        const Entry last = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty()) {
            m_heap.front() = last;
            SiftDown(0);
        }
        return top;
    }

    // The f or sequence number of a node inside the heap has changed.
    void Raised(std::uint32_t node) {
        m_heap[m_nodes[node].heapPos] = EntryOf(node);
        SiftDown(m_nodes[node].heapPos);
    }
    void Lowered(std::uint32_t node) {
        m_heap[m_nodes[node].heapPos] = EntryOf(node);
        SiftUp(m_nodes[node].heapPos);
    }

private:
    struct Entry {
        float f;
        std::uint32_t node;
        std::int64_t sequence;
    };

    Entry EntryOf(std::uint32_t node) const { return {m_nodes[node].f, node, m_nodes[node].sequence}; }

    static bool Before(const Entry& x, const Entry& y) {
        if (FLess(x.f, y.f)) {
            return true;
        }
        if (FLess(y.f, x.f)) {
            return false;
        }
        return x.sequence < y.sequence;
    }

    void Place(std::uint32_t pos, const Entry& entry) {
        m_heap[pos] = entry;
        m_nodes[entry.node].heapPos = pos;
    }

    void SiftUp(std::uint32_t pos) {
        const Entry entry = m_heap[pos];
        while (pos > 0) {
            const std::uint32_t parent = (pos - 1) / 4;
            if (!Before(entry, m_heap[parent])) {
                break;
            }
            Place(pos, m_heap[parent]);
            pos = parent;
        }
        Place(pos, entry);
    }

    void SiftDown(std::uint32_t pos) {
        const Entry entry = m_heap[pos];
        const auto size = static_cast<std::uint32_t>(m_heap.size());
        for (;;) {
            const std::uint32_t first = 4 * pos + 1;
            if (first >= size) {
                break;
            }
            std::uint32_t best = first;
            const std::uint32_t end = first + 4 < size ? first + 4 : size;
            for (std::uint32_t child = first + 1; child < end; ++child) {
                if (Before(m_heap[child], m_heap[best])) {
                    best = child;
                }
            }
            if (!Before(m_heap[best], entry)) {
                break;
            }
            Place(pos, m_heap[best]);
            pos = best;
        }
        Place(pos, entry);
    }

    std::vector<SearchNode>& m_nodes;
    std::vector<Entry> m_heap;
};

}  // namespace

bool cWaypointNetwork::Search(const UniqueId& startId, const UniqueId& goalId, WaypointPath& path) const {
    const std::uint32_t startDense = m_index.Find(startId);
    const std::uint32_t goalDense = m_index.Find(goalId);
    if (startDense == kNone || goalDense == kNone) {
        return false;
    }
    const Vector3 goalPosition = m_index.PositionAt(goalDense);

    std::vector<SearchNode> nodes;
    nodes.reserve(std::min<std::size_t>(m_index.Size(), 4096));
    // Node index + 1 per waypoint, 0 while the waypoint has no node in this search.
    std::vector<std::uint32_t> nodeOf(m_index.Size(), 0);
    OpenHeap open(nodes);
    std::int64_t backSequence = 0;
    std::int64_t frontSequence = 0;

    const float startH = Distance(m_index.PositionAt(startDense), goalPosition);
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
        const float currentG = nodes[current].g;
        // Closed, dangling and self edges are not among the steps; see cWaypointIndex.
        for (const cWaypointIndex::Step& step : m_index.StepsFrom(nodes[current].dense)) {
            const float newG = currentG + step.cost;
            if (nodeOf[step.to] == 0) {
                const float h = Distance(m_index.PositionAt(step.to), goalPosition);
                nodeOf[step.to] = static_cast<std::uint32_t>(nodes.size()) + 1;
                nodes.push_back({step.to, current, newG + h, newG, h, NodeState::kOpen, 0, backSequence++});
                open.Push(static_cast<std::uint32_t>(nodes.size()) - 1);
                continue;
            }
            const std::uint32_t n = nodeOf[step.to] - 1;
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
