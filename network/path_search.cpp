// The A* query of the waypoint network.
//
// The order of expansion is that of an open list kept sorted by f with a stable sort: lowest f
// first, and among equal f the node that has stood longest in that position. A heap keyed
// on (f, sequence number) gives that order without re-sorting:
// - a node appended at the back gets the next number, so it goes behind every node of equal f;
// - a node whose f drops moves behind every node of its new f, which were all ahead of it in
//   the sorted list: it too gets the next number;
// - a node whose f is unchanged keeps its place and its number.
// f never rises: a node is updated only for a smaller g, its h stays, and costs are never
// negative. NaN (only reachable through an infinite distance times a zero cost) sorts after every
// number, so the ordering stays a strict weak one; it is only ever the f of a new node, since a
// NaN g is never an improvement and never improved upon.

#include <cmath>
#include <cstdint>
#include <vector>

#include "network/search_scratch.h"
#include "network/waypoint_network.h"

namespace {

constexpr std::uint32_t kNone = cWaypointIndex::kNone;
using Node = cSearchScratch::Node;
using Entry = cSearchScratch::HeapEntry;
using State = cSearchScratch::State;

float Distance(const Vector3& a, const Vector3& b) {
    return Length(a - b);
}

// Strict order on f with NaN after every number.
bool FLess(float a, float b) {
    return a < b || (std::isnan(b) && !std::isnan(a));
}

bool Before(const Entry& x, const Entry& y) {
    if (FLess(x.f, y.f)) {
        return true;
    }
    if (FLess(y.f, x.f)) {
        return false;
    }
    return x.sequence < y.sequence;
}

// A 4-ary heap of (f, sequence, waypoint) entries; each node remembers its place so that a
// changed key moves it in place. The keys sit in the entries, so ordering never chases a node.
class OpenHeap {
public:
    explicit OpenHeap(cSearchScratch& scratch) : m_heap(scratch.heap), m_nodes(scratch.nodes) {}

    bool Empty() const { return m_heap.empty(); }

    void Push(const Entry& entry) {
        m_heap.push_back(entry);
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

    // Gives a waypoint inside the heap an earlier key.
    void Lower(const Entry& entry) {
        const std::uint32_t pos = m_nodes[entry.node].heapPos;
        m_heap[pos] = entry;
        SiftUp(pos);
    }

private:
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

    std::vector<Entry>& m_heap;
    std::vector<Node>& m_nodes;
};

}  // namespace

cWaypointNetwork::cWaypointNetwork() = default;
cWaypointNetwork::~cWaypointNetwork() = default;

bool cWaypointNetwork::Search(const UniqueId& startId, const UniqueId& goalId, WaypointPath& path) const {
    const std::uint32_t startDense = m_index.Find(startId);
    const std::uint32_t goalDense = m_index.Find(goalId);
    if (startDense == kNone || goalDense == kNone) {
        return false;
    }
    // From here on every waypoint goes by its search number.
    const std::uint32_t start = m_index.SearchNumber(startDense);
    const std::uint32_t goal = m_index.SearchNumber(goalDense);
    const Vector3 goalPosition = m_index.SearchPosition(goal);

    if (!m_searchScratch) {
        m_searchScratch = std::make_unique<cSearchScratch>();
    }
    cSearchScratch& scratch = *m_searchScratch;
    scratch.Begin(m_index.Size());
    const std::uint32_t search = scratch.search;
    std::vector<Node>& nodes = scratch.nodes;
    OpenHeap open(scratch);
    std::int64_t sequence = 0;

    const float startH = Distance(m_index.SearchPosition(start), goalPosition);
    nodes[start] = {search, kNone, 0.0f, startH, 0, State::kOpen};
    open.Push({startH, start, sequence++});

    while (!open.Empty()) {
        const std::uint32_t current = open.Pop();
        if (current == goal) {
            path.clear();
            for (std::uint32_t n = current; n != kNone; n = nodes[n].parent) {
                path.push_front(m_index.SearchId(n));
            }
            return true;
        }
        const float currentG = nodes[current].g;
        // Closed, dangling and self edges are not among the steps; see cWaypointIndex.
        for (const cWaypointIndex::Step& step : m_index.StepsFrom(current)) {
            const float newG = currentG + step.cost;
            Node& node = nodes[step.to];
            if (node.search != search) {
                const float h = Distance(m_index.SearchPosition(step.to), goalPosition);
                node = {search, current, newG, h, 0, State::kOpen};
                open.Push({newG + h, step.to, sequence++});
                continue;
            }
            // Written as "improves" rather than "g <= newG skips", so a NaN cost never
            // replaces a route and two NaN nodes cannot re-open each other for ever.
            if (!(newG < node.g)) {
                continue;
            }
            const float oldF = node.g + node.h;
            const float newF = newG + node.h;
            node.parent = current;
            node.g = newG;
            if (node.state == State::kClosed) {
                node.state = State::kOpen;
                open.Push({newF, step.to, sequence++});
            } else if (newF < oldF) {
                open.Lower({newF, step.to, sequence++});
            }
        }
        nodes[current].state = State::kClosed;
    }
    return false;
}
