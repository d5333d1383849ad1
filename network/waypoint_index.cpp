/*
 * Gives every waypoint a dense number in order of insertion and finds that number from an id
 * through a hash table. Insert fills the table and the arrays kept by dense number, and marks the
 * search layout stale. BuildSearchLayout, reached through Prepare on the next SearchNumber call,
 * renumbers the waypoints along the curve and packs their travellable edges into one array. The
 * index holds plain pointers and reads the edges through them, so the waypoints have to live as
 * long as it may still build that layout.
 */
#include "network/waypoint_index.h"

#include "network/waypoint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Each shift-xor and each multiplication by an odd constant can be undone, so two different inputs
// never give the same output.
std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

constexpr std::uint32_t kHilbertSide = 1u << 16;

// Distance along the Hilbert curve that fills a kHilbertSide square, of the cell (x, y).
std::uint64_t HilbertKey(std::uint32_t x, std::uint32_t y) {
    // Both coordinates must be below kHilbertSide. Each round takes one bit of each, highest
    // first: the quadrants (0,0), (0,1), (1,1), (1,0) count as 0, 1, 2, 3, times the s * s cells
    // in a quadrant. The sum therefore stays below 2^32.
    std::uint64_t d = 0;
    for (std::uint32_t s = kHilbertSide / 2; s > 0; s /= 2) {
        const std::uint32_t rx = (x & s) != 0 ? 1 : 0;
        const std::uint32_t ry = (y & s) != 0 ? 1 : 0;
        d += static_cast<std::uint64_t>(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            // Turns the quadrant so that its piece of the curve joins up with its neighbours. The
            // flip also changes bits already used, but later rounds test only lower ones.
            if (rx == 1) {
                x = kHilbertSide - 1 - x;
                y = kHilbertSide - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

}  // namespace

cWaypointIndex::cWaypointIndex() {
    std::random_device device;
    m_seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Needs a non-empty table whose size is a power of two, because size - 1 serves as the bit mask.
std::size_t cWaypointIndex::SlotOf(const UniqueId& id) const {
    std::uint64_t lo = 0;
    std::memcpy(&lo, id.m_data4.data(), 8);
    const std::uint64_t hi = static_cast<std::uint64_t>(id.m_data1) << 32 |
                             static_cast<std::uint64_t>(id.m_data2) << 16 | id.m_data3;
    return static_cast<std::size_t>(Mix(Mix(hi ^ m_seed) ^ lo)) & (m_slots.size() - 1);
}

std::uint32_t cWaypointIndex::Find(const UniqueId& id) const {
    if (m_slots.empty()) {
        return kNone;
    }
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = SlotOf(id);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.dense == kNone) {
            return kNone;
        }
        if (slot.id == id) {
            return slot.dense;
        }
    }
}

void cWaypointIndex::Insert(const UniqueId& id, const cWaypoint* waypoint) {
    // At most half full, so probe runs stay short and an empty slot always ends them.
    if ((m_waypoints.size() + 1) * 2 > m_slots.size()) {
        // The first insert finds no slots and gets 16. Those take 8 waypoints; for the ninth, 9 *
        // 2 = 18 exceeds 16 and the table doubles.
        Grow();
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(id);
    while (m_slots[i].dense != kNone) {
        i = (i + 1) & mask;
    }
    m_slots[i].id = id;
    m_slots[i].dense = static_cast<std::uint32_t>(m_waypoints.size());
    m_waypoints.push_back(waypoint);
    m_ids.push_back(id);
    m_positions.push_back(waypoint->m_position);
    m_stepsStale = true;
}

void cWaypointIndex::Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    // A slot's place depends on the mask, so every entry is probed for again; the dense numbers
    // move along unchanged.
    for (const Slot& slot : old) {
        if (slot.dense == kNone) {
            continue;
        }
        std::size_t i = SlotOf(slot.id);
        while (m_slots[i].dense != kNone) {
            i = (i + 1) & mask;
        }
        m_slots[i] = slot;
    }
}

void cWaypointIndex::Clear() {
    m_slots.clear();
    m_waypoints.clear();
    m_ids.clear();
    m_positions.clear();
    m_searchNumber.clear();
    m_denseOf.clear();
    m_searchPositions.clear();
    m_stepStart.clear();
    m_steps.clear();
    m_stepsStale = true;
}

void cWaypointIndex::BuildSearchLayout() const {
    const std::uint32_t size = Size();
    // The box of the finite positions; anything else goes to a corner, which only costs locality.
    Vector3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 0.0f};
    Vector3 hi{-lo.x, -lo.y, 0.0f};
    for (const Vector3& p : m_positions) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            lo.x = std::min(lo.x, p.x);
            lo.y = std::min(lo.y, p.y);
            hi.x = std::max(hi.x, p.x);
            hi.y = std::max(hi.y, p.y);
        }
    }
    auto cell = [](float v, float low, float high) -> std::uint32_t {
        // Taken in double, since the difference of two large floats of opposite sign can overflow.
        // With no finite position at all the span is negative, and every cell becomes 0.
        const double span = static_cast<double>(high) - low;
        if (!std::isfinite(v) || !(span > 0.0)) {
            return 0;
        }
        const double t = (static_cast<double>(v) - low) / span;
        return static_cast<std::uint32_t>(std::clamp(t, 0.0, 1.0) * (kHilbertSide - 1));
    };
    std::vector<std::uint64_t> keyed(size);
    for (std::uint32_t dense = 0; dense < size; ++dense) {
        const Vector3& p = m_positions[dense];
        // The curve key fills the upper 32 bits and the dense number the lower, so waypoints in
        // one cell sort by dense number and the cast below gets that number back.
        keyed[dense] = HilbertKey(cell(p.x, lo.x, hi.x), cell(p.y, lo.y, hi.y)) << 32 | dense;
    }
    std::sort(keyed.begin(), keyed.end());

    m_searchNumber.resize(size);
    m_denseOf.resize(size);
    m_searchPositions.resize(size);
    for (std::uint32_t n = 0; n < size; ++n) {
        const auto dense = static_cast<std::uint32_t>(keyed[n]);
        m_denseOf[n] = dense;
        m_searchNumber[dense] = n;
        m_searchPositions[n] = m_positions[dense];
    }

    // The steps of n lie from m_stepStart[n] up to m_stepStart[n + 1]; the extra last entry lets
    // StepsFrom read the end for the last waypoint too.
    m_stepStart.assign(size + 1, 0);
    m_steps.clear();
    for (std::uint32_t from = 0; from < size; ++from) {
        m_stepStart[from] = static_cast<std::uint32_t>(m_steps.size());
        for (const cNetworkEdge& edge : m_waypoints[m_denseOf[from]]->m_edges) {
            if (!edge.m_open) {
                continue;
            }
            const std::uint32_t dense = Find(edge.m_destination);
            if (dense == kNone) {
                continue;
            }
            const std::uint32_t to = m_searchNumber[dense];
            // A self edge would make a search node its own parent.
            if (to == from) {
                continue;
            }
            // A negative modifier would let a cycle lower the cost without end and tie the
            // parent links into a loop; such an edge is travelled as a free one.
            const float modifier = edge.m_costModifier < 0.0f ? 0.0f : edge.m_costModifier;
            m_steps.push_back({to, Length(m_searchPositions[from] - m_searchPositions[to]) * modifier});
        }
    }
    m_stepStart[size] = static_cast<std::uint32_t>(m_steps.size());
    m_stepsStale = false;
}
