#include "sim/neighbour_index.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "sim/group.h"
#include "sim/world.h"

namespace {

bool LessByEntity(const auto& a, const auto& b) {
    return std::less<const cEntity*>()(a.entity, b.entity);
}

// The grid decides only which entities are looked at; this slack keeps rounding in the float
// distances and coordinate differences from ever dropping a true neighbour at the edge of the box.
double Slack(double radius, double x, double y) {
    return 1e-4 * radius + 1e-5 * (std::fabs(x) + std::fabs(y)) + 1e-6;
}

}  // namespace

void cNeighbourIndex::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        m_active = false;
    }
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
    if (count < kMinEntities || count >= std::numeric_limits<std::uint32_t>::max()) {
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
            m_slots.push_back({entity, g, i});
            const double x = entity->m_position.x, y = entity->m_position.y;
            m_byEntity.push_back({entity, x, y});
            if (std::isfinite(x) && std::isfinite(y)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (!std::is_sorted(m_byEntity.begin(), m_byEntity.end(), LessByEntity<Snapshot, Snapshot>)) {
        std::sort(m_byEntity.begin(), m_byEntity.end(), LessByEntity<Snapshot, Snapshot>);
    }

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

    // Counting sort of the slots into cells; within a cell the slots stay ascending.
    const std::size_t cells = static_cast<std::size_t>(m_columns * m_rows);
    m_cellStart.assign(cells + 1, 0);
    std::vector<std::uint32_t> cellOf(m_slots.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::size_t s = 0; s < m_slots.size(); ++s) {
        const Vector3& p = m_slots[s].entity->m_position;
        // A position that is not finite is never within any distance of anything.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            continue;
        }
        const auto cell = static_cast<std::uint32_t>(CellRow(p.y) * m_columns + CellColumn(p.x));
        cellOf[s] = cell;
        ++m_cellStart[cell + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) {
        m_cellStart[c + 1] += m_cellStart[c];
    }
    m_cellSlots.assign(m_cellStart[cells], 0);
    std::vector<std::uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    for (std::uint32_t s = 0; s < m_slots.size(); ++s) {
        if (cellOf[s] != std::numeric_limits<std::uint32_t>::max()) {
            m_cellSlots[fill[cellOf[s]]++] = s;
        }
    }

    m_drift = 0.0;
    m_cutOffs.clear();
    m_active = true;
}

long cNeighbourIndex::CellColumn(double x) const {
    const double c = std::floor((x - m_originX) / m_cellSize);
    return c <= 0.0 ? 0 : (c >= static_cast<double>(m_columns - 1) ? m_columns - 1 : static_cast<long>(c));
}

long cNeighbourIndex::CellRow(double y) const {
    const double r = std::floor((y - m_originY) / m_cellSize);
    return r <= 0.0 ? 0 : (r >= static_cast<double>(m_rows - 1) ? m_rows - 1 : static_cast<long>(r));
}

void cNeighbourIndex::NoteMoved(const cEntity& entity) {
    if (!m_active) {
        return;
    }
    const Vector3& p = entity.m_position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        return;  // never a neighbour again, wherever the grid holds it
    }
    const Snapshot key{&entity, 0.0, 0.0};
    const auto it =
        std::lower_bound(m_byEntity.begin(), m_byEntity.end(), key, LessByEntity<Snapshot, Snapshot>);
    if (it == m_byEntity.end() || it->entity != &entity) {
        return;
    }
    if (!std::isfinite(it->x) || !std::isfinite(it->y)) {
        return;  // not in any cell; a position that was not finite cannot become finite by moving
    }
    m_drift = std::max({m_drift, std::fabs(p.x - it->x), std::fabs(p.y - it->y)});
}

bool cNeighbourIndex::CollectCandidates(const Vector3& centre, float radius) {
    m_candidates.clear();
    const double x = centre.x, y = centre.y, r = radius;
    // Nothing is strictly closer than a radius of zero or less, or closer than NaN, and nothing is
    // within any distance of a position that is not finite.
    if (!(r > 0.0) || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    const double reach = r + m_drift + Slack(r + m_drift, x, y);
    const long c0 = CellColumn(x - reach), c1 = CellColumn(x + reach);
    const long r0 = CellRow(y - reach), r1 = CellRow(y + reach);
    for (long row = r0; row <= r1; ++row) {
        for (long column = c0; column <= c1; ++column) {
            const auto cell = static_cast<std::size_t>(row * m_columns + column);
            m_candidates.insert(m_candidates.end(), m_cellSlots.begin() + m_cellStart[cell],
                                m_cellSlots.begin() + m_cellStart[cell + 1]);
        }
    }
    return true;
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
                                        Admit admit) {
    if (!CollectCandidates(entity.m_position, entity.m_neighbourRadius)) {
        return;
    }
    for (const std::uint32_t s : m_candidates) {
        const Slot& slot = m_slots[s];
        if (!admit(slot)) {
            continue;
        }
        const float distance = EntityDistance(entity, *slot.entity);
        if (distance < entity.m_neighbourRadius) {
            out.push_back({distance, slot.entity});
        }
    }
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

bool cNeighbourIndex::FindEntitiesWithin(const cEntity& entity, float radius, std::vector<cEntity*>& out) {
    if (!m_active || m_world != entity.m_world) {
        return false;
    }
    out.clear();
    if (!CollectCandidates(entity.m_position, radius)) {
        return true;
    }
    std::sort(m_candidates.begin(), m_candidates.end());
    for (const std::uint32_t s : m_candidates) {
        cEntity* other = m_slots[s].entity;
        if (other != &entity && EntityDistance(entity, *other) < radius) {
            out.push_back(other);
        }
    }
    return true;
}
