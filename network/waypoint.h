#pragma once
// A place in the world that squad members walk through; owns its outgoing edges.

#include <cstdint>
#include <istream>
#include <vector>

#include "math/math.h"
#include "network/edge.h"
#include "network/unique_id.h"

class cWaypoint {
public:
    cWaypoint();  // fresh id, everything else empty
    cWaypoint(const cWaypoint&) = default;
    cWaypoint& operator=(const cWaypoint&) = default;
    virtual ~cWaypoint() = default;

    // Appends a copy unless an edge with the same destination, cost modifier and open flag is
    // already there; edges that differ in any of the three are all kept.
    void AddEdge(const cNetworkEdge& edge);

    // One "<waypoint>" block into this waypoint; false at the first token that does not match.
    bool Read(std::istream& in);
    bool Read(wpn::TokenReader& in);

    UniqueId m_id;
    std::vector<cNetworkEdge> m_edges;
    Vector3 m_position;
    Quaternion m_orientation{0.0f, 0.0f, 0.0f, 0.0f};
    float m_radius = 0.0f;
    // Opaque to the network; the squad reads a colour from its first four bytes.
    std::vector<std::uint8_t> m_blindData;
};
