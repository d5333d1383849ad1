/*
 * Keeps the waypoints in a map ordered by id, which owns them, and beside it an index that answers
 * lookups, nearest-point and reachability questions. Waypoints enter singly through AddWaypoint or
 * as a batch through Read, and both ways update map, index and revision together. FindPath turns
 * two points into their nearest waypoints and hands these to Search. The reachability walks use
 * the index's search numbers and steps, which exist only after SearchNumber has been called, so
 * callers of Reachable translate their waypoints first.
 */
#include "network/waypoint_network.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "network/search_scratch.h"
#include "network/token_reader.h"

bool cWaypointNetwork::AddWaypoint(std::unique_ptr<cWaypoint> waypoint) {
    if (!waypoint) {
        return false;
    }
    // Copied before the pointer is moved from, because the map call needs both the id and the
    // pointer.
    const UniqueId id = waypoint->m_id;
    auto [it, inserted] = m_waypoints.try_emplace(id, std::move(waypoint));
    if (!inserted) {
        return false;  // first one wins; the refused waypoint dies with the argument
    }
    // The index keeps the bare pointer. It stays valid because the map owns the waypoint on the
    // heap, where later insertions do not move it.
    m_index.Insert(id, it->second.get());
    m_revision = NextRevision();
    return true;
}

std::uint64_t cWaypointNetwork::NextRevision() {
    // One counter serves all networks, and counting before returning makes the first value 1.
    // Being atomic, it gives no value twice even to networks on different threads.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

const cWaypoint* cWaypointNetwork::GetWaypoint(const UniqueId& id) const {
    const std::uint32_t dense = m_index.Find(id);
    return dense == cWaypointIndex::kNone ? nullptr : m_index.At(dense);
}

void cWaypointNetwork::Clear() {
    m_searchScratch.reset();  // sized for the old network
    // The index is emptied before the map, so it never holds pointers to waypoints already
    // destroyed.
    m_index.Clear();
    m_waypoints.clear();
    m_revision = NextRevision();
}

void cWaypointNetwork::GetBounds(Vector3& min, Vector3& max) const {
    constexpr float kBig = std::numeric_limits<float>::max();
    min = {kBig, kBig, kBig};
    max = {-kBig, -kBig, -kBig};
    for (const auto& [id, waypoint] : m_waypoints) {
        const Vector3& p = waypoint->m_position;
        const float r = waypoint->m_radius;
        const Vector3 lo{p.x - r, p.y - r, p.z - r};
        const Vector3 hi{p.x + r, p.y + r, p.z + r};
        // Lower and upper sides are tested separately, not as alternatives, since the first
        // waypoint has to set both: at x = 10 with radius 2 it gives min.x = 8 and max.x = 12.
        if (lo.x < min.x) {
            min.x = lo.x;
        }
        if (lo.y < min.y) {
            min.y = lo.y;
        }
        if (lo.z < min.z) {
            min.z = lo.z;
        }
        if (hi.x > max.x) {
            max.x = hi.x;
        }
        if (hi.y > max.y) {
            max.y = hi.y;
        }
        if (hi.z > max.z) {
            max.z = hi.z;
        }
    }
}

bool cWaypointNetwork::FindNearestWaypoint(const Vector3& point,
                                           const cWaypointVisibilityFunctor& /*functor*/,
                                           UniqueId& id) const {
    // The dense list is not in id order, so an equal distance goes to the smaller id: the same
    // winner as a strict-less scan in id order.
    float best = std::numeric_limits<float>::max();
    // Stays kNone until some distance is below the largest float. An infinite or NaN distance
    // never wins, so the result can be false even when there are waypoints.
    std::uint32_t found = cWaypointIndex::kNone;
    for (std::uint32_t i = 0; i < m_index.Size(); ++i) {
        const float d = LengthSq(point - m_index.PositionAt(i));
        if (d < best ||
            (d == best && found != cWaypointIndex::kNone && m_index.IdAt(i) < m_index.IdAt(found))) {
            best = d;
            found = i;
        }
    }
    if (found == cWaypointIndex::kNone) {
        return false;
    }
    id = m_index.IdAt(found);
    return true;
}

bool cWaypointNetwork::FindPath(const Vector3& start, const Vector3& goal,
                                const cWaypointVisibilityFunctor& functor, WaypointPath& path) const {
    UniqueId startId;
    UniqueId goalId;
    if (!FindNearestWaypoint(start, functor, startId) || !FindNearestWaypoint(goal, functor, goalId)) {
        return false;
    }
    // Emptied only once both ends are known. From here on a failed search leaves the caller with
    // an empty route, not with its old one.
    path.clear();
    if (startId == goalId) {
        return true;
    }
    return Search(startId, goalId, path);
}

bool cWaypointNetwork::Read(std::istream& in) {
    wpn::TokenReader reader(in);
    return Read(reader);
}

bool cWaypointNetwork::Read(std::istream& in, wpn::ReadError& error) {
    wpn::TokenReader reader(in);
    const bool read = Read(reader);
    // Copied whatever the outcome; the reader lives only as long as this call.
    error = reader.Error();
    return read;
}

void cWaypointNetwork::AddInIdOrder(std::vector<std::unique_ptr<cWaypoint>>& waypoints) {
    // Stable, so that of two waypoints with one id the earlier stays, as one by one.
    std::stable_sort(waypoints.begin(), waypoints.end(),
                     [](const auto& a, const auto& b) { return a->m_id < b->m_id; });
    // The hint names the place just before which the next id should go. A wrong hint costs time
    // but never misplaces an entry, so repeated ids do no harm here.
    auto hint = m_waypoints.end();
    for (auto& waypoint : waypoints) {
        const UniqueId id = waypoint->m_id;
        const std::size_t before = m_waypoints.size();
        hint = m_waypoints.try_emplace(hint, id, std::move(waypoint));
        // The hinted form returns an iterator without saying whether it inserted, so the size
        // tells. A repeated id must not reach the index, whose Insert expects ids it does not
        // have.
        if (m_waypoints.size() != before) {
            m_index.Insert(id, hint->second.get());
        }
        ++hint;  // the next id is larger: it goes right after this one
    }
    waypoints.clear();
    // One new revision covers the whole batch, and it is taken even when nothing was added.
    m_revision = NextRevision();
}

bool cWaypointNetwork::Read(wpn::TokenReader& in) {
    // The waypoints go into the map when reading stops, however it stops, in id order: put in
    // order, each takes constant time, where one at a random place walks down the tree.
    std::vector<std::unique_ptr<cWaypoint>> read;
    // Declared after the list, so it is destroyed first, while the list still exists. Its
    // destructor runs on each return below and also when an exception leaves the function.
    struct AddWhenDone {
        cWaypointNetwork& network;
        std::vector<std::unique_ptr<cWaypoint>>& read;
        ~AddWhenDone() { network.AddInIdOrder(read); }
    } addWhenDone{*this, read};

    in.SkipByteOrderMark();
    if (!in.ExpectTag("<waypointnetwork>") || !in.ExpectTag("<waypoints>")) {
        return false;
    }
    int count = 0;
    if (!in.ReadInt(count, "the number of waypoints")) {
        return false;
    }
    // A count of zero or less reads nothing. The count is not used to reserve memory, so the list
    // grows only with waypoints actually read; one that fails halfway is dropped.
    for (int i = 0; i < count; ++i) {
        auto waypoint = std::make_unique<cWaypoint>();
        if (!waypoint->Read(in)) {
            return false;
        }
        read.push_back(std::move(waypoint));
    }
    return in.ExpectTag("</waypoints>") && in.ExpectTag("</waypointnetwork>");
}

namespace {

void AppendNumber(std::string& text, std::size_t n) {
    // A 64-bit number has at most 20 digits. No terminator is written, so the text is appended up
    // to the returned end.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    text.append(digits, end);
}

}  // namespace

std::string cNetworkSummary::Describe() const {
    std::string text;
    AppendNumber(text, waypoints);
    text += waypoints == 1 ? " waypoint, " : " waypoints, ";
    AppendNumber(text, edges);
    text += edges == 1 ? " edge (" : " edges (";
    AppendNumber(text, openEdges);
    text += " open, ";
    AppendNumber(text, closedEdges);
    text += " closed, ";
    AppendNumber(text, oneWayEdges);
    text += " one-way, ";
    AppendNumber(text, danglingEdges);
    text += " leading nowhere)";
    return text;
}

// Each edge counts as open or closed, and apart from that as dangling if its destination is
// missing, so a closed edge to nowhere adds to both closedEdges and danglingEdges.
cNetworkSummary cWaypointNetwork::Summarize() const {
    cNetworkSummary summary;
    summary.waypoints = m_waypoints.size();
    for (const auto& [id, waypoint] : m_waypoints) {
        for (const cNetworkEdge& edge : waypoint->m_edges) {
            ++summary.edges;
            ++(edge.m_open ? summary.openEdges : summary.closedEdges);
            const cWaypoint* destination = GetWaypoint(edge.m_destination);
            if (destination == nullptr) {
                ++summary.danglingEdges;
                continue;
            }
            if (!edge.m_open) {
                continue;
            }
            // Parallel edges are judged one by one: two open edges from A to B with different
            // modifiers add 2 when B has none back. An open self edge finds itself as its way back
            // and adds nothing.
            bool back = false;
            for (const cNetworkEdge& e : destination->m_edges) {
                back = back || (e.m_open && e.m_destination == id);
            }
            summary.oneWayEdges += back ? 0 : 1;
        }
    }
    return summary;
}

// Depth-first walk with an explicit stack, so long chains of waypoints cannot exhaust the call
// stack. start must be a valid search number and the index's steps must already be built.
std::vector<bool> cWaypointNetwork::Reachable(std::uint32_t start, bool forward) const {
    const std::uint32_t size = m_index.Size();
    std::vector<bool> seen(size, false);
    std::vector<std::uint32_t> stack{start};
    // Marked when pushed, not when popped, so each waypoint enters the stack at most once and
    // cycles end.
    seen[start] = true;
    // Against the edges: the steps turned round, built only when asked for.
    std::vector<std::uint32_t> backStart;
    std::vector<std::uint32_t> back;
    // Counts the steps into each waypoint, sums the counts to start offsets, then files each
    // origin under its destination. Steps 0 to 2, 1 to 2 and 2 to 0 give backStart 0, 1, 1, 3 and
    // back 2, 0, 1: waypoint 2 is entered from 0 and 1.
    if (!forward) {
        backStart.assign(size + 1, 0);
        for (std::uint32_t from = 0; from < size; ++from) {
            for (const auto& step : m_index.StepsFrom(from)) {
                ++backStart[step.to + 1];
            }
        }
        for (std::uint32_t n = 0; n < size; ++n) {
            backStart[n + 1] += backStart[n];
        }
        back.resize(backStart[size]);
        // A separate copy moves forward as origins are filed; backStart has to keep the offsets
        // for the walk below.
        std::vector<std::uint32_t> fill(backStart.begin(), backStart.end() - 1);
        for (std::uint32_t from = 0; from < size; ++from) {
            for (const auto& step : m_index.StepsFrom(from)) {
                back[fill[step.to]++] = from;
            }
        }
    }
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        auto visit = [&](std::uint32_t next) {
            if (!seen[next]) {
                seen[next] = true;
                stack.push_back(next);
            }
        };
        if (forward) {
            for (const auto& step : m_index.StepsFrom(n)) {
                visit(step.to);
            }
        } else {
            for (std::uint32_t k = backStart[n]; k < backStart[n + 1]; ++k) {
                visit(back[k]);
            }
        }
    }
    return seen;
}

// A waypoint reaches itself even without edges, because the walk marks its start as seen.
bool cWaypointNetwork::CanReach(const UniqueId& from, const UniqueId& to) const {
    const std::uint32_t a = m_index.Find(from);
    const std::uint32_t b = m_index.Find(to);
    if (a == cWaypointIndex::kNone || b == cWaypointIndex::kNone) {
        return false;
    }
    return Reachable(m_index.SearchNumber(a), true)[m_index.SearchNumber(b)];
}

bool cWaypointNetwork::AllReachEachOther(std::span<const Vector3> points) const {
    if (points.size() < 2) {
        return true;
    }
    const cWaypointVisibilityFunctor functor;
    std::vector<std::uint32_t> nearest;
    for (const Vector3& point : points) {
        UniqueId id;
        if (!FindNearestWaypoint(point, functor, id)) {
            return false;
        }
        // The id was just found in this index, so Find cannot return kNone. The call to
        // SearchNumber also builds the steps that both walks need.
        nearest.push_back(m_index.SearchNumber(m_index.Find(id)));
    }
    // All reach the first and the first reaches all: then every one reaches every other.
    const std::vector<bool> ahead = Reachable(nearest.front(), true);
    // Two walks are enough for any number of points, where testing each pair would take a walk per
    // point.
    const std::vector<bool> behind = Reachable(nearest.front(), false);
    for (const std::uint32_t n : nearest) {
        if (!ahead[n] || !behind[n]) {
            return false;
        }
    }
    return true;
}
