#include "network/waypoint_network.h"

#include <limits>
#include <utility>

#include "network/search_scratch.h"
#include "network/token_reader.h"

bool cWaypointNetwork::AddWaypoint(std::unique_ptr<cWaypoint> waypoint) {
    if (!waypoint) {
        return false;
    }
    const UniqueId id = waypoint->m_id;
    auto [it, inserted] = m_waypoints.try_emplace(id, std::move(waypoint));
    if (!inserted) {
        return false;  // first one wins; the refused waypoint dies with the argument
    }
    m_index.Insert(id, it->second.get());
    return true;
}

const cWaypoint* cWaypointNetwork::GetWaypoint(const UniqueId& id) const {
    const std::uint32_t dense = m_index.Find(id);
    return dense == cWaypointIndex::kNone ? nullptr : m_index.At(dense);
}

void cWaypointNetwork::Clear() {
    m_searchScratch.reset();  // sized for the old network
    m_index.Clear();
    m_waypoints.clear();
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
    path.clear();
    if (startId == goalId) {
        return true;
    }
    return Search(startId, goalId, path);
}

bool cWaypointNetwork::Read(std::istream& in) {
    if (!wpn::ExpectTag(in, "<waypointnetwork>") || !wpn::ExpectTag(in, "<waypoints>")) {
        return false;
    }
    int count = 0;
    if (!wpn::ReadInt(in, count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        auto waypoint = std::make_unique<cWaypoint>();
        if (!waypoint->Read(in)) {
            return false;
        }
        AddWaypoint(std::move(waypoint));
    }
    return wpn::ExpectTag(in, "</waypoints>") && wpn::ExpectTag(in, "</waypointnetwork>");
}
