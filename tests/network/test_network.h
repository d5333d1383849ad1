#pragma once
// A compact way to write small networks in tests: waypoints by position, edges by index. The
// waypoints are put into the network on first use of Network(), since they are fixed after that.

#include <memory>
#include <vector>

#include "network/waypoint_network.h"

class TestNetwork {
public:
    int Add(float x, float y, float z = 0.0f) {
        auto waypoint = std::make_unique<cWaypoint>();
        waypoint->m_position = {x, y, z};
        ids.push_back(waypoint->m_id);
        m_pending.push_back(std::move(waypoint));
        return static_cast<int>(ids.size()) - 1;
    }

    cWaypoint& At(int i) { return *m_pending.at(i); }

    void Edge(int from, int to, float modifier = 1.0f, bool open = true) {
        cNetworkEdge edge;
        edge.m_destination = ids[to];
        edge.m_costModifier = modifier;
        edge.m_open = open;
        At(from).AddEdge(edge);
    }

    void TwoWay(int a, int b, float modifier = 1.0f) {
        Edge(a, b, modifier);
        Edge(b, a, modifier);
    }

    cWaypointNetwork& Network() {
        for (auto& waypoint : m_pending) {
            if (waypoint) {
                m_network.AddWaypoint(std::move(waypoint));
            }
        }
        return m_network;
    }

    WaypointPath Path(std::initializer_list<int> indices) const {
        WaypointPath path;
        for (int i : indices) {
            path.push_back(ids[i]);
        }
        return path;
    }

    std::vector<UniqueId> ids;

private:
    std::vector<std::unique_ptr<cWaypoint>> m_pending;
    cWaypointNetwork m_network;
};
