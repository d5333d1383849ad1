/*
 * Reads a tagged list of points into a map keyed by id, then answers which point has an id, which
 * lies nearest and which a random draw gives. The nearest and random searches hand back ids; the
 * find by id turns one into a pointer that the map still owns, so it lasts only as long as its
 * entry.
 */
#include "sim/point_of_interest.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "network/token_reader.h"

cPointOfInterest::cPointOfInterest() : m_id(UniqueId::Generate()) {}

cPointOfInterest::~cPointOfInterest() = default;

void ClearPointsOfInterest(PointOfInterestMap& map) {
    map.clear();
}

namespace {

bool ReadPointOfInterest(std::istream& in, cPointOfInterest& point) {
    using namespace wpn;
    return ExpectTag(in, "<pointofinterest>") && ExpectTag(in, "<id>") && ReadUniqueId(in, point.m_id) &&
           ExpectTag(in, "</id>") && ExpectTag(in, "<position>") && ReadVector3(in, point.m_position) &&
           ExpectTag(in, "</position>") && ExpectTag(in, "<radius>") && ReadFloat(in, point.m_radius) &&
           ExpectTag(in, "</radius>") && ExpectTag(in, "</pointofinterest>");
}

}  // namespace

// Adds to what the map already holds, so an id present before the call also beats one from the
// stream. A zero or negative count skips the loop and goes straight to the closing tag.
bool ReadPointsOfInterest(PointOfInterestMap& map, std::istream& in) {
    int count = 0;
    if (!wpn::ExpectTag(in, "<pointsofinterest>") || !wpn::ReadInt(in, count)) {
        return false;
    }
    // A huge count in a short file ends at the first missing tag; nothing is reserved up front.
    for (int i = 0; i < count; ++i) {
        auto point = std::make_unique<cPointOfInterest>();
        if (!ReadPointOfInterest(in, *point)) {
            return false;
        }
        const UniqueId id = point->m_id;
        map.try_emplace(id, std::move(point));  // the first point with an id stays
    }
    return wpn::ExpectTag(in, "</pointsofinterest>");
}

cPointOfInterest* FindPointOfInterest(const PointOfInterestMap& map, const UniqueId& id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second.get();
}

UniqueId FindNearestPointOfInterest(const PointOfInterestMap& map, const Vector3& point) {
    UniqueId nearest;
    float best = std::numeric_limits<float>::max();
    for (const auto& [id, poi] : map) {
        const float d = Length(point - poi->m_position);
        // A NaN distance never compares less, so a point with one is not chosen.
        if (d < best) {
            best = d;
            nearest = id;
        }
    }
    return nearest;
}

UniqueId PickRandomPointOfInterest(const PointOfInterestMap& map, const UniqueId& excluded) {
    std::vector<UniqueId> ids;
    ids.reserve(map.size());
    for (const auto& entry : map) {
        ids.push_back(entry.first);
    }
    // Without a point other than the excluded one the draw below would never end.
    if (std::none_of(ids.begin(), ids.end(), [&](const UniqueId& id) { return id != excluded; })) {
        return UniqueId{};
    }
    UniqueId id;
    do {
        // With two points, one of them excluded, about half the draws are rejected and repeated.
        id = ids[static_cast<std::size_t>(std::rand()) % ids.size()];
    } while (id == excluded);
    return id;
}
