/*
 * Walks two networks in step and names the first place where they part, or returns an empty string
 * when nothing differs. Sizes are checked first, then one waypoint after another with its ids,
 * numbers, blind data and edges, so a report says nothing about later differences.
 */
#pragma once
// Two networks compared field by field, exactly (floats by their bits), for the tests and the
// benchmarks that hold one reader against another.

#include <cstring>
#include <iterator>
#include <string>

#include "network/waypoint_network.h"

namespace netcmp {

// Unlike ==, this tells 0.0f from -0.0f and lets a NaN equal another NaN with the same bits.
inline bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything either reader can fill in, compared exactly (floats by their bits).
inline std::string Difference(const cWaypointNetwork& a, const cWaypointNetwork& b) {
    // Has to come before the loop, which tests only ia against its end: equal sizes are what keep
    // ib in range.
    if (a.size() != b.size()) {
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        const cWaypoint& x = *ia->second;
        const cWaypoint& y = *ib->second;
        const std::string where = "waypoint " + x.m_id.ToString();
        if (x.m_id != y.m_id || ia->first != ib->first) {
            return where + ": ids";
        }
        // The index goes into the report: 0 to 2 are the position, 3 to 6 the orientation, 7 the
        // radius.
        const float fx[] = {x.m_position.x,    x.m_position.y,    x.m_position.z,    x.m_orientation.x,
                            x.m_orientation.y, x.m_orientation.z, x.m_orientation.w, x.m_radius};
        const float fy[] = {y.m_position.x,    y.m_position.y,    y.m_position.z,    y.m_orientation.x,
                            y.m_orientation.y, y.m_orientation.z, y.m_orientation.w, y.m_radius};
        for (std::size_t i = 0; i < std::size(fx); ++i) {
            if (!SameBits(fx[i], fy[i])) {
                return where + ": number " + std::to_string(i);
            }
        }
        if (x.m_blindData != y.m_blindData) {
            return where + ": blind data";
        }
        if (x.m_edges.size() != y.m_edges.size()) {
            return where + ": edge counts";
        }
        // Edges are paired by index, so the same edges in another order count as a difference.
        for (std::size_t e = 0; e < x.m_edges.size(); ++e) {
            const cNetworkEdge& p = x.m_edges[e];
            const cNetworkEdge& q = y.m_edges[e];
            if (p.m_destination != q.m_destination || !SameBits(p.m_costModifier, q.m_costModifier) ||
                p.m_open != q.m_open) {
                return where + ": edge " + std::to_string(e);
            }
        }
    }
    return {};
}

}  // namespace netcmp
