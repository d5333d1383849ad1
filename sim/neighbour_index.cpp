#include "sim/neighbour_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/group.h"
#include "sim/world.h"

namespace {

bool LessByEntity(const auto& a, const auto& b) {
    return a.number < b.number;
}

// The cells decide only which entities are measured; this slack keeps rounding from ever leaving out
// a cell that holds a true neighbour.
double Slack(double radius, double x, double y) {
    return 1e-4 * radius + 1e-5 * (std::fabs(x) + std::fabs(y)) + 1e-6;
}

bool FiniteInPlane(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

}  // namespace

void cNeighbourIndex::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        m_active = false;
    }
}

std::size_t cNeighbourIndex::ReservedBytes() const {
    std::size_t bytes = m_groups.capacity() * sizeof(const cGroup*) + m_slots.capacity() * sizeof(Slot) +
                        m_byEntity.capacity() * sizeof(ByEntity) +
                        m_cellStart.capacity() * sizeof(std::uint32_t) +
                        m_entries.capacity() * sizeof(CellEntry) + m_found.capacity() * sizeof(Hit) +
                        m_fill.capacity() * sizeof(std::uint32_t);
    for (const auto& [mask, cutOffs] : m_cutOffs) {
        bytes += sizeof(mask) + sizeof(cutOffs) + cutOffs.perGroup.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}

void cNeighbourIndex::Build(const cWorld& world) {
    m_active = false;
    m_world = &world;
    if (!m_enabled) {
        return;
    }

    std::size_t count = 0;
    for (const cGroup* group : world.m_groups) {
        count += group->m_entities.size();
    }
    if (count < kMinEntities || count >= kNoEntry) {
        return;
    }

    m_groups.assign(world.m_groups.begin(), world.m_groups.end());
    m_slots.clear();
    m_byEntity.clear();
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
        const auto& entities = m_groups[g]->m_entities;
        for (std::uint32_t i = 0; i < entities.size(); ++i) {
            cEntity* entity = entities[i];
            // Moves are reported to the entity's own world; one that belongs to another world would
            // move unseen by this grid.
            if (entity->m_world != &world) {
                return;
            }
            const Vector3 start = entity->m_position;
            const float x = start.x, y = start.y;
            m_byEntity.push_back({entity->GetAllocationNumber(), static_cast<std::uint32_t>(m_slots.size())});
            m_slots.push_back({entity, g, i, kNoEntry, kNoEntry, start});
            if (FiniteInPlane(x, y)) {
                minX = std::min(minX, double{x});
                maxX = std::max(maxX, double{x});
                minY = std::min(minY, double{y});
                maxY = std::max(maxY, double{y});
            }
        }
    }
    if (!std::is_sorted(m_byEntity.begin(), m_byEntity.end(), LessByEntity<ByEntity, ByEntity>)) {
        std::stable_sort(m_byEntity.begin(), m_byEntity.end(), LessByEntity<ByEntity, ByEntity>);
    }
    m_heldTwice = std::adjacent_find(m_byEntity.begin(), m_byEntity.end(), [](const auto& a, const auto& b) {
                      return a.number == b.number;
                  }) != m_byEntity.end();

    // About one entity per cell for an even spread; a line of entities gets cells along its length.
    const double n = static_cast<double>(count);
    double width = 0.0, height = 0.0;
    if (minX <= maxX) {
        width = maxX - minX;
        height = maxY - minY;
    } else {
        minX = minY = 0.0;
    }
    m_originX = minX;
    m_originY = minY;
    m_cellSize = std::max({std::sqrt(width * height / n), std::max(width, height) / n, 1e-3});
    const double maxCells = 4.0 * n + 64.0;
    while ((std::floor(width / m_cellSize) + 1.0) * (std::floor(height / m_cellSize) + 1.0) > maxCells) {
        m_cellSize *= 1.5;
    }
    m_columns = static_cast<long>(std::floor(width / m_cellSize)) + 1;
    m_rows = static_cast<long>(std::floor(height / m_cellSize)) + 1;
    m_inverseCellSize = 1.0 / m_cellSize;

    // Counting sort of the slots into cells; within a cell the slots stay ascending. A position that
    // is not finite is never within any distance of anything, and moving cannot make it finite, so
    // such a slot gets no cell.
    const std::size_t cells = static_cast<std::size_t>(m_columns * m_rows);
    m_cellStart.assign(cells + 1, 0);
    for (Slot& slot : m_slots) {
        if (FiniteInPlane(slot.start.x, slot.start.y)) {
            slot.cell =
                static_cast<std::uint32_t>(CellRow(slot.start.y) * m_columns + CellColumn(slot.start.x));
            ++m_cellStart[slot.cell + 1];
        }
    }
    for (std::size_t c = 0; c < cells; ++c) {
        m_cellStart[c + 1] += m_cellStart[c];
    }
    m_entries.resize(m_cellStart[cells]);
    m_fill.assign(m_cellStart.begin(), m_cellStart.end() - 1);
    for (std::uint32_t s = 0; s < m_slots.size(); ++s) {
        Slot& slot = m_slots[s];
        if (slot.cell != kNoEntry) {
            const std::uint32_t k = m_fill[slot.cell]++;
            m_entries[k] = {slot.start, s};
            slot.entry = k;
        }
    }

    m_nextMover = 0;
    m_lastMover = kNoEntry;
    m_drift = 0.0;
    m_cutOffs.clear();
    m_active = true;
}

void cNeighbourIndex::Moved(Slot& slot, const Vector3& position) {
    if (slot.entry == kNoEntry) {
        return;  // its start was not finite, so it is nowhere now either
    }
    m_entries[slot.entry].position = position;
    if (FiniteInPlane(position.x, position.y)) {
        const double dx = double{position.x} - slot.start.x, dy = double{position.y} - slot.start.y;
        m_drift = std::max(m_drift, std::sqrt(dx * dx + dy * dy));
    }
}

void cNeighbourIndex::NoteMoved(const cEntity& entity) {
    if (!m_active) {
        return;
    }
    if (!m_heldTwice && m_nextMover < m_slots.size() && m_slots[m_nextMover].entity == &entity) {
        m_lastMover = m_nextMover;
        Moved(m_slots[m_nextMover++], entity.m_position);
        return;
    }
    m_lastMover = kNoEntry;
    const ByEntity key{entity.GetAllocationNumber(), 0};
    const auto [first, last] =
        std::equal_range(m_byEntity.begin(), m_byEntity.end(), key, LessByEntity<ByEntity, ByEntity>);
    for (auto it = first; it != last; ++it) {
        Moved(m_slots[it->slot], entity.m_position);
        m_nextMover = it->slot + 1;
    }
    if (!m_heldTwice && first != last) {
        m_lastMover = first->slot;
    }
}

template <class Found>
void cNeighbourIndex::ForEachWithin(const cEntity& entity, float radius, Found found) const {
    const Vector3& centre = entity.m_position;
    const double x = centre.x, y = centre.y, r = radius;
    // Nothing is strictly closer than a radius of zero or less, or closer than NaN, and nothing is
    // within any distance of a position that is not finite.
    if (!(r > 0.0) || !FiniteInPlane(centre.x, centre.y)) {
        return;
    }
    const double reach = r + m_drift + Slack(r + m_drift, x, y);
    const long c0 = CellColumn(x - reach), c1 = CellColumn(x + reach);
    const long r0 = CellRow(y - reach), r1 = CellRow(y + reach);
    // Squared lengths above this cannot have a square root below the radius.
    const double limit = r * r * (1.0 + 1e-5);
    for (long row = r0; row <= r1; ++row) {
        const auto rowStart = static_cast<std::size_t>(row * m_columns);
        const std::uint32_t end = m_cellStart[rowStart + static_cast<std::size_t>(c1) + 1];
        for (std::uint32_t k = m_cellStart[rowStart + static_cast<std::size_t>(c0)]; k < end; ++k) {
            // Length(other - entity), as EntityDistance computes it.
            const Vector3 d = m_entries[k].position - centre;
            const float squared = Dot(d, d);
            if (!(squared <= limit)) {
                continue;
            }
            const float distance = std::sqrt(squared);
            if (distance < radius) {
                found(m_entries[k].slot, distance, k);
            }
        }
    }
}

long cNeighbourIndex::GroupIndexOf(const cGroup* group) const {
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        if (m_groups[g] == group) {
            return static_cast<long>(g);
        }
    }
    return -1;
}

const cNeighbourIndex::CutOffs& cNeighbourIndex::CutOffsFor(std::uint32_t mask) {
    auto [it, inserted] = m_cutOffs.try_emplace(mask);
    CutOffs& cutOffs = it->second;
    if (inserted) {
        cutOffs.perGroup.resize(m_groups.size());
        for (std::size_t g = 0; g < m_groups.size(); ++g) {
            const auto& entities = m_groups[g]->m_entities;
            std::uint32_t n = 0;
            while (n < entities.size() && (entities[n]->m_typeFlags & mask) != 0) {
                ++n;
            }
            cutOffs.perGroup[g] = n;
            cutOffs.any = cutOffs.any || n != 0;
        }
    }
    return cutOffs;
}

template <class Admit>
void cNeighbourIndex::CollectNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out,
                                        Admit admit) const {
    ForEachWithin(entity, entity.m_neighbourRadius, [&](std::uint32_t s, float distance, std::uint32_t) {
        const Slot& slot = m_slots[s];
        if (admit(slot)) {
            out.push_back({distance, slot.entity});
        }
    });
    // The scans insert each entry after all that are not greater, which is this sort's result.
    std::sort(out.begin(), out.end(), NeighbourLess);
}

bool cNeighbourIndex::FindGroupNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out) {
    if (!m_active || m_world != entity.m_world) {
        return false;
    }
    out.clear();
    if (entity.m_group == nullptr) {
        return true;
    }
    // A group held twice by the world is scanned once here: the first of its entries stands for it.
    const long group = GroupIndexOf(entity.m_group);
    if (group < 0) {
        return false;
    }
    const auto inGroup = static_cast<std::uint32_t>(group);
    CollectNeighbours(entity, out,
                      [&](const Slot& slot) { return slot.group == inGroup && slot.entity != &entity; });
    return true;
}

bool cNeighbourIndex::FindWorldNeighbours(const cEntity& entity, std::vector<NeighbourEntry>& out) {
    if (!m_active || m_world != entity.m_world) {
        return false;
    }
    out.clear();
    const CutOffs& cutOffs = CutOffsFor(entity.m_neighbourMask);
    if (cutOffs.any) {
        CollectNeighbours(entity, out,
                          [&](const Slot& slot) { return slot.indexInGroup < cutOffs.perGroup[slot.group]; });
    }
    return true;
}

void cNeighbourIndex::FindWithin(const cEntity& entity, float radius) {
    m_found.clear();
    // The entity finds itself; when it is known to fill one slot alone, the others need not be looked at
    // to tell it apart.
    const std::size_t self =
        m_lastMover < m_slots.size() && m_slots[m_lastMover].entity == &entity ? m_lastMover : kNoEntry;
    ForEachWithin(entity, radius, [&](std::uint32_t s, float, std::uint32_t k) {
        if (self != kNoEntry ? s != self : m_slots[s].entity != &entity) {
            m_found.push_back({s, k});
        }
    });
    std::sort(m_found.begin(), m_found.end(), [](const Hit& a, const Hit& b) { return a.slot < b.slot; });
}

template <typename Value, typename Pick>
bool cNeighbourIndex::CollectWithin(const cEntity& entity, float radius, std::vector<Value>& out, Pick pick) {
    if (!m_active || m_world != entity.m_world) {
        return false;
    }
    out.clear();
    FindWithin(entity, radius);
    for (const Hit& found : m_found) {
        out.push_back(pick(found));
    }
    return true;
}

bool cNeighbourIndex::FindEntitiesWithin(const cEntity& entity, float radius, std::vector<cEntity*>& out) {
    return CollectWithin(entity, radius, out,
                         [this](const Hit& found) { return m_slots[found.slot].entity; });
}

bool cNeighbourIndex::FindPositionsWithin(const cEntity& entity, float radius, std::vector<Vector3>& out) {
    return CollectWithin(entity, radius, out,
                         [this](const Hit& found) { return m_entries[found.entry].position; });
}
