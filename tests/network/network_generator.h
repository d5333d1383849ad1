#pragma once
// Generated waypoint networks for the path-search tests and benchmarks. Everything comes from a
// seeded engine, ids included, so a failing case can be rebuilt from its seed alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "network/waypoint_network.h"

namespace netgen {

inline UniqueId RandomId(std::mt19937_64& rng) {
    UniqueId id;
    const std::uint64_t hi = rng();
    const std::uint64_t lo = rng();
    id.m_data1 = static_cast<std::uint32_t>(hi >> 32);
    id.m_data2 = static_cast<std::uint16_t>(hi >> 16);
    id.m_data3 = static_cast<std::uint16_t>(hi);
    for (int i = 0; i < 8; ++i) {
        id.m_data4[i] = static_cast<std::uint8_t>(lo >> (8 * i));
    }
    return id;
}

// Small networks that provoke every rule of the search: waypoints on a coarse integer grid (so
// many distances and estimates are equal), cost modifiers of 0 and below 1, closed edges, edges
// to ids that name no waypoint, self edges, one-way edges and repeated destinations.
struct AwkwardNetwork {
    std::vector<UniqueId> ids;
};

inline AwkwardNetwork BuildAwkward(cWaypointNetwork& network, std::uint64_t seed, int waypointCount) {
    std::mt19937_64 rng(seed);
    AwkwardNetwork result;
    const int side = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(waypointCount))));
    std::uniform_int_distribution<int> coordinate(0, side);
    std::vector<std::unique_ptr<cWaypoint>> made;
    for (int i = 0; i < waypointCount; ++i) {
        auto waypoint = std::make_unique<cWaypoint>();
        waypoint->m_id = RandomId(rng);
        waypoint->m_position = {static_cast<float>(coordinate(rng)), static_cast<float>(coordinate(rng)),
                                0.0f};
        result.ids.push_back(waypoint->m_id);
        made.push_back(std::move(waypoint));
    }
    static constexpr float kModifiers[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f};
    std::uniform_int_distribution<int> degree(0, 6);
    std::uniform_int_distribution<int> pick(0, waypointCount - 1);
    std::uniform_int_distribution<int> modifier(0, std::size(kModifiers) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < waypointCount; ++i) {
        const int edges = degree(rng);
        for (int e = 0; e < edges; ++e) {
            cNetworkEdge edge;
            const int kind = percent(rng);
            int to = -1;
            if (kind < 5) {
                edge.m_destination = RandomId(rng);  // names no waypoint
            } else if (kind < 10) {
                to = i;  // self edge
            } else {
                to = pick(rng);
            }
            if (to >= 0) {
                edge.m_destination = result.ids[to];
            }
            edge.m_costModifier = kModifiers[modifier(rng)];
            edge.m_open = percent(rng) >= 10;
            made[i]->AddEdge(edge);
            // Most edges are two-way, the rest one-way.
            if (to >= 0 && to != i && percent(rng) < 60) {
                cNetworkEdge back = edge;
                back.m_destination = result.ids[i];
                made[to]->AddEdge(back);
            }
        }
    }
    for (auto& waypoint : made) {
        network.AddWaypoint(std::move(waypoint));
    }
    return result;
}

// Random geometric network of unit density in a square: every waypoint has one-way edges to its
// nearest neighbours (out-degree `degree`), cost modifiers between 1 and 1.5, so the straight-line
// estimate never overestimates and every search finds a cheapest route.
struct GeometricNetwork {
    std::vector<Vector3> positions;
    std::vector<std::vector<std::pair<std::uint32_t, float>>> edges;  // destination, cost modifier
    std::vector<UniqueId> ids;
};

inline GeometricNetwork MakeGeometric(std::uint32_t count, int degree, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    GeometricNetwork g;
    const float side = std::sqrt(static_cast<float>(count));
    std::uniform_real_distribution<float> coordinate(0.0f, side);
    std::uniform_real_distribution<float> modifier(1.0f, 1.5f);
    g.positions.resize(count);
    g.ids.resize(count);
    g.edges.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        g.positions[i] = {coordinate(rng), coordinate(rng), 0.0f};
        g.ids[i] = RandomId(rng);
    }
    // Buckets of one unit square each hold about one waypoint.
    const int cells = std::max(1, static_cast<int>(side));
    auto cellOf = [&](float v) { return std::clamp(static_cast<int>(v), 0, cells - 1); };
    std::vector<std::uint32_t> start(static_cast<std::size_t>(cells) * cells + 1, 0);
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ++start[static_cast<std::size_t>(cellOf(g.positions[i].y)) * cells + cellOf(g.positions[i].x) + 1];
    }
    for (std::size_t c = 1; c < start.size(); ++c) {
        start[c] += start[c - 1];
    }
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        order[fill[static_cast<std::size_t>(cellOf(g.positions[i].y)) * cells + cellOf(g.positions[i].x)]++] =
            i;
    }
    std::vector<std::pair<float, std::uint32_t>> candidates;
    for (std::uint32_t i = 0; i < count; ++i) {
        const int cx = cellOf(g.positions[i].x);
        const int cy = cellOf(g.positions[i].y);
        for (int ring = 1;; ++ring) {
            candidates.clear();
            for (int y = std::max(0, cy - ring); y <= std::min(cells - 1, cy + ring); ++y) {
                for (int x = std::max(0, cx - ring); x <= std::min(cells - 1, cx + ring); ++x) {
                    const std::size_t c = static_cast<std::size_t>(y) * cells + x;
                    for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) {
                        if (order[k] != i) {
                            candidates.emplace_back(LengthSq(g.positions[order[k]] - g.positions[i]),
                                                    order[k]);
                        }
                    }
                }
            }
            // Anything within `ring` cells is surely nearer than what lies outside them.
            const auto need = static_cast<std::size_t>(degree);
            const bool wholeMap = ring >= cells;
            if (candidates.size() >= need || wholeMap) {
                std::sort(candidates.begin(), candidates.end());
                const float reach = static_cast<float>(ring) * static_cast<float>(ring);
                if (wholeMap || (candidates.size() >= need && candidates[need - 1].first <= reach)) {
                    for (std::size_t k = 0; k < std::min(need, candidates.size()); ++k) {
                        g.edges[i].emplace_back(candidates[k].second, modifier(rng));
                    }
                    break;
                }
            }
        }
    }
    return g;
}

inline void Fill(cWaypointNetwork& network, const GeometricNetwork& g) {
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        auto waypoint = std::make_unique<cWaypoint>();
        waypoint->m_id = g.ids[i];
        waypoint->m_position = g.positions[i];
        waypoint->m_radius = 0.25f;
        waypoint->m_edges.reserve(g.edges[i].size());
        for (const auto& [to, modifier] : g.edges[i]) {
            cNetworkEdge edge;
            edge.m_destination = g.ids[to];
            edge.m_costModifier = modifier;
            waypoint->m_edges.push_back(edge);
        }
        network.AddWaypoint(std::move(waypoint));
    }
}

// Cost of a route along the first edge between each pair of consecutive waypoints.
inline double RouteCost(const cWaypointNetwork& network, const WaypointPath& path) {
    double cost = 0.0;
    const cWaypoint* previous = nullptr;
    for (const UniqueId& id : path) {
        const cWaypoint* w = network.GetWaypoint(id);
        if (previous != nullptr) {
            for (const cNetworkEdge& e : previous->m_edges) {
                if (e.m_destination == id) {
                    cost += Length(previous->m_position - w->m_position) * e.m_costModifier;
                    break;
                }
            }
        }
        previous = w;
    }
    return cost;
}

}  // namespace netgen
