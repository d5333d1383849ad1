#pragma once

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sim/entity.h"
#include "sim/large_pages.h"

class cGroup;
class cWorld;

// A uniform grid over the x-y plane, rebuilt at the start of every world update, that answers the
// neighbour-list and separation queries without scanning every entity of the world.
//
// The answers are exactly those of the plain scans: every candidate goes through the same distance
// computation, the same ordering and the same group cut-off rules. Entities move during the tick
// (each one in its own update) and report it through NoteMoved. The grid keeps its cells from the
// tick's start and widens each query by the largest distance any entity has moved since; beside the
// cells it keeps a copy of every entity's current position, in cell order, so that a query reads
// contiguous memory instead of visiting every candidate entity.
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
    // The positions of the entities FindEntitiesWithin gives, in its order, as the grid keeps them (which is
    // each entity's position to the last bit). For callers that read nothing else of the entities: the
    // grid's copy is at hand, where visiting each entity is a cache miss.
    bool FindPositionsWithin(const cEntity& entity, float radius, std::vector<Vector3>& out);

    // What the grid holds in memory now (the capacity of its arrays), for the benchmarks' memory figures.
    std::size_t ReservedBytes() const;

private:
    static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

    struct Slot {
        cEntity* entity;
        std::uint32_t group;  // position of the group in the world's sequence
        std::uint32_t indexInGroup;
        std::uint32_t entry;  // its place in m_entries, or kNoEntry
        std::uint32_t cell;   // the cell of entry, or kNoEntry
        Vector3 start;        // the entity's position when the grid was built
    };
    struct CellEntry {
        Vector3 position;  // the entity's current position
        std::uint32_t slot;
    };
    struct ByEntity {
        std::uint64_t number;  // the entity's allocation number, which no other entity shares
        std::uint32_t slot;
    };
    struct CutOffs {
        std::vector<std::uint32_t> perGroup;  // entities before the first one that fails the mask
        bool any = false;
    };

    // Calls found(slot, distance, entry) for every slot strictly closer than radius to the entity, with
    // the distance exactly as EntityDistance gives it; cell by cell, not in slot order.
    template <class Found>
    void ForEachWithin(const cEntity& entity, float radius, Found found) const;
    // The slots that admit accepts within the entity's neighbour radius, ordered as neighbour lists.
    template <class Admit>
    void CollectNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out, Admit admit) const;
    void Moved(Slot& slot, const Vector3& position);
    // Cell coordinates, clamped to the grid. Any non-decreasing mapping serves, as long as the cells
    // and the queries use the same one. The conversion to an integer is reached only for a value inside
    // the grid: NaN (which no comparison holds for) and anything beyond either end are settled first.
    static long Cell(double v, double origin, double inverseSize, long count) {
        const double c = std::floor((v - origin) * inverseSize);
        return !(c > 0.0) ? 0 : (c >= static_cast<double>(count - 1) ? count - 1 : static_cast<long>(c));
    }
    long CellColumn(double x) const { return Cell(x, m_originX, m_inverseCellSize, m_columns); }
    long CellRow(double y) const { return Cell(y, m_originY, m_inverseCellSize, m_rows); }
    const CutOffs& CutOffsFor(std::uint32_t mask);
    long GroupIndexOf(const cGroup* group) const;

    bool m_enabled = true;
    bool m_active = false;
    const cWorld* m_world = nullptr;
    std::vector<const cGroup*> m_groups;
    template <class T>
    using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
    LargeArray<Slot> m_slots;
    // Finds an entity's slots. Ascending by allocation number, which is the slot order within a group, so
    // a world of one group needs no sorting.
    LargeArray<ByEntity> m_byEntity;
    bool m_heldTwice = false;            // some entity fills more than one slot
    std::size_t m_nextMover = 0;         // entities move in slot order, so this usually names the next
    std::size_t m_lastMover = kNoEntry;  // the slot of the last entity that moved, while it fills one alone
    double m_originX = 0.0, m_originY = 0.0, m_cellSize = 1.0, m_inverseCellSize = 1.0;
    long m_columns = 0, m_rows = 0;
    LargeArray<std::uint32_t> m_cellStart;  // m_columns * m_rows + 1 offsets into m_entries
    LargeArray<CellEntry> m_entries;
    double m_drift = 0.0;  // largest x-y distance any entity moved since the grid was built
    std::unordered_map<std::uint32_t, CutOffs> m_cutOffs;
    // Slot and entry of every entity a query found; collected cell by cell, then put in slot order.
    struct Hit {
        std::uint32_t slot;
        std::uint32_t entry;
    };
    // Fills m_found for FindEntitiesWithin and FindPositionsWithin, leaving out the entity itself.
    void FindWithin(const cEntity& entity, float radius);
    // FindWithin for an active index of the entity's world, with `pick(hit)` of every hit into `out`; false
    // (and `out` untouched) otherwise.
    template <typename Value, typename Pick>
    bool CollectWithin(const cEntity& entity, float radius, std::vector<Value>& out, Pick pick);
    std::vector<Hit> m_found;
    LargeArray<std::uint32_t> m_fill;  // Build's, kept for the next tick
};
