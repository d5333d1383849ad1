#pragma once
// A directed edge of a waypoint network, held by value inside its source waypoint.

#include <istream>

#include "network/unique_id.h"

namespace wpn {
class TokenReader;
}

class cNetworkEdge {
public:
    // The destination is a fresh id, so a new edge leads nowhere until it is read or set.
    cNetworkEdge();
    cNetworkEdge(const cNetworkEdge&) = default;
    cNetworkEdge& operator=(const cNetworkEdge&) = default;
    virtual ~cNetworkEdge() = default;

    // One "<networkedge>" block; false at the first token that does not match.
    bool Read(std::istream& in);
    bool Read(wpn::TokenReader& in);

    UniqueId m_destination;
    float m_costModifier = 1.0f;
    bool m_open = true;
};
