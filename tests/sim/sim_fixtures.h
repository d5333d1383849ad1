#pragma once
// Small scenes shared by the squad and pathfind tests.

#include <memory>
#include <vector>

#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

// A network built in code. Waypoints are fixed once added, so their edges come with them: Add makes a
// waypoint with the given id and open edges to the listed ids, and returns the id.
struct TestNetwork {
    UniqueId Add(Vector3 position, float radius, std::vector<std::uint8_t> blind = {},
                 const std::vector<UniqueId>& to = {}, const UniqueId& id = UniqueId::Generate()) {
        auto w = std::make_unique<cWaypoint>();
        w->m_id = id;
        w->m_position = position;
        w->m_radius = radius;
        w->m_blindData = std::move(blind);
        for (const UniqueId& destination : to) {
            cNetworkEdge edge;
            edge.m_destination = destination;
            w->AddEdge(edge);
        }
        network.AddWaypoint(std::move(w));
        return id;
    }
    cWaypointNetwork network;
};

// The squad's construction arguments: id 1, radius 20, steering 1, speed 5, spare 2, damping (1, 1, 0).
template <class T = cSquadMemberEntity>
T* MakeSquadEntity(cWorld* world) {
    return new T(world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
}

// A world with one group; Add puts a new squad entity into it.
struct SquadWorld {
    SquadWorld() : group(new cGroup(&world)) { world.AddGroup(group); }
    template <class T = cSquadMemberEntity>
    T* Add(Vector3 position = {}) {
        T* e = MakeSquadEntity<T>(&world);
        e->m_position = position;
        group->AddEntity(e);
        return e;
    }
    cWorld world;
    cGroup* group;
};
