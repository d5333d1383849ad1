#pragma once
// The path search written the plain way: an open list re-sorted with a stable sort after every
// change, a closed list, linear membership scans and an ordered node map. It is quadratic and
// serves only as the reference the real search must agree with, result and path.
// It carries the same three guards as the real search: self edges are skipped, a negative cost
// modifier counts as 0, and a NaN cost never counts as an improvement (NaN f sorts last).

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "network/waypoint_network.h"

namespace literal {

inline bool Search(const cWaypointNetwork& network, const UniqueId& startId, const UniqueId& goalId,
                   WaypointPath& path) {
    struct Node {
        UniqueId id;
        Node* parent = nullptr;
        float f = 0.0f;
        float g = 0.0f;
        float h = 0.0f;
    };
    const cWaypoint* start = network.GetWaypoint(startId);
    const cWaypoint* goal = network.GetWaypoint(goalId);
    if (start == nullptr || goal == nullptr) {
        return false;
    }
    auto distance = [](const Vector3& a, const Vector3& b) { return Length(a - b); };
    auto byF = [](const Node* a, const Node* b) {
        return a->f < b->f || (std::isnan(b->f) && !std::isnan(a->f));
    };
    auto contains = [](const std::vector<Node*>& list, const Node* node) {
        return std::find(list.begin(), list.end(), node) != list.end();
    };

    std::map<UniqueId, std::unique_ptr<Node>> nodes;
    std::vector<Node*> open;
    std::vector<Node*> closed;
    auto& first = nodes[startId];
    first = std::make_unique<Node>();
    first->id = startId;
    first->h = first->f = distance(start->m_position, goal->m_position);
    open.push_back(first.get());

    while (!open.empty()) {
        Node* current = open.front();
        open.erase(open.begin());
        if (current->id == goalId) {
            path.clear();
            for (Node* n = current; n != nullptr; n = n->parent) {
                path.push_front(n->id);
            }
            return true;
        }
        const cWaypoint* waypoint = network.GetWaypoint(current->id);
        for (const cNetworkEdge& edge : waypoint->m_edges) {
            const cWaypoint* destination = network.GetWaypoint(edge.m_destination);
            if (destination == nullptr || !edge.m_open || edge.m_destination == current->id) {
                continue;
            }
            const float modifier = edge.m_costModifier < 0.0f ? 0.0f : edge.m_costModifier;
            const float newG =
                current->g + distance(waypoint->m_position, destination->m_position) * modifier;
            Node* node = nullptr;
            auto found = nodes.find(edge.m_destination);
            if (found == nodes.end()) {
                auto made = std::make_unique<Node>();
                made->id = edge.m_destination;
                node = made.get();
                nodes.emplace(edge.m_destination, std::move(made));
            } else {
                node = found->second.get();
                if (contains(open, node) && !(newG < node->g)) {
                    continue;
                }
                if (contains(closed, node) && !(newG < node->g)) {
                    continue;
                }
            }
            node->parent = current;
            node->g = newG;
            node->h = distance(destination->m_position, goal->m_position);
            node->f = node->g + node->h;
            if (auto it = std::find(closed.begin(), closed.end(), node); it != closed.end()) {
                closed.erase(it);
            }
            if (!contains(open, node)) {
                open.push_back(node);
            }
            std::stable_sort(open.begin(), open.end(), byF);
        }
        closed.push_back(current);
        std::stable_sort(closed.begin(), closed.end(), byF);
    }
    return false;
}

}  // namespace literal
