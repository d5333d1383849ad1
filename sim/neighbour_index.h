#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sim/entity.h"

class cGroup;
class cWorld;

// A uniform grid over the x-y plane, rebuilt at the start of every world update, that answers the
// neighbour-list and separation queries without scanning every entity of the world.
//
// The answers are exactly those of the plain scans: the grid only proposes candidates, and every
// candidate goes through the same distance test, the same ordering and the same group cut-off
// rules. Entities move during the tick (each one in its own update), so the grid holds the
// positions of the tick's start and the query area is widened by the largest distance any entity
// has moved since; entities report their moves through NoteMoved.
//
// Every query returns false when the index cannot answer (not built this tick, too few entities to
// be worth it, an entity outside the indexed world); the caller then runs the plain scan.
class cNeighbourIndex {
public:
    // Below this many entities the plain scans are cheaper than building the grid.
    static constexpr std::size_t kMinEntities = 48;

    void Build(const cWorld& world);
    void Deactivate() { m_active = false; }
    bool IsActive() const { return m_active; }

    // Lets tests and benchmarks run the plain scans inside a world update.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }

    // Called after an entity's position changed during the tick.
    void NoteMoved(const cEntity& entity);

    // The group list of RefreshNeighbours.
    bool FindGroupNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out);
    // The world list of RefreshNeighbours, with its per-group stop at the first entity that fails
    // the neighbour mask.
    bool FindWorldNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out);
    // Every entity of the world, other than the given one, strictly closer than radius, in the order
    // of a scan over the groups and their entities (an entity held twice comes twice).
    bool FindEntitiesWithin(const cEntity& entity, float radius, std::vector<cEntity*>& out);

private:
    struct Slot {
        cEntity* entity;
        std::uint32_t group;  // position of the group in the world's sequence
        std::uint32_t indexInGroup;
    };
    struct Snapshot {
        const cEntity* entity;
        double x, y;
    };
    struct CutOffs {
        std::vector<std::uint32_t> perGroup;  // entities before the first one that fails the mask
        bool any = false;
    };

    // Appends the slot numbers whose start-of-tick position lies in the box around (x, y) of half
    // size radius widened by the drift, cell by cell. False for a position or radius that
    // can match nothing.
    bool CollectCandidates(const Vector3& centre, float radius);
    // The candidates that admit accepts and that lie strictly within the entity's neighbour radius,
    // ordered as the neighbour lists are.
    template <class Admit>
    void CollectNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out, Admit admit);
    long CellColumn(double x) const;
    long CellRow(double y) const;
    const CutOffs& CutOffsFor(std::uint32_t mask);
    long GroupIndexOf(const cGroup* group) const;

    bool m_enabled = true;
    bool m_active = false;
    const cWorld* m_world = nullptr;
    std::vector<const cGroup*> m_groups;
    std::vector<Slot> m_slots;
    std::vector<Snapshot> m_byEntity;  // ascending by entity address
    double m_originX = 0.0, m_originY = 0.0, m_cellSize = 1.0;
    long m_columns = 0, m_rows = 0;
    std::vector<std::uint32_t> m_cellStart;  // m_columns * m_rows + 1 offsets into m_cellSlots
    std::vector<std::uint32_t> m_cellSlots;
    double m_drift = 0.0;
    std::unordered_map<std::uint32_t, CutOffs> m_cutOffs;
    std::vector<std::uint32_t> m_candidates;
};
