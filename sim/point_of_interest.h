#pragma once

#include <istream>
#include <map>
#include <memory>

#include "network/unique_id.h"
#include "math/math.h"

// A named destination of the squad: a place with an id, a centre and a size for drawing.
class cPointOfInterest {
public:
    cPointOfInterest();  // a fresh id
    cPointOfInterest(const cPointOfInterest&) = default;
    cPointOfInterest& operator=(const cPointOfInterest&) = default;
    virtual ~cPointOfInterest();

    UniqueId m_id;
    Vector3 m_position;
    float m_radius = 0.0f;  // only drawn; no simulation rule uses it
};

// Ordered by id like the waypoints of a network; owns its points.
using PointOfInterestMap = std::map<UniqueId, std::unique_ptr<cPointOfInterest>>;

void ClearPointsOfInterest(PointOfInterestMap& map);

// Reads the "<pointsofinterest>" section that follows the network on the same stream. Stops at the
// first token that does not match and returns false; the points read completely before that stay,
// and of two points with one id the first stays.
bool ReadPointsOfInterest(PointOfInterestMap& map, std::istream& in);

cPointOfInterest* FindPointOfInterest(const PointOfInterestMap& map, const UniqueId& id);

// The nearest point by 3-D distance, the first in id order on ties; the null id for an empty map.
UniqueId FindNearestPointOfInterest(const PointOfInterestMap& map, const Vector3& point);

// A random point other than the excluded one, drawn with std::rand. The null id when there is none
// to give (an empty map, or only the excluded point).
UniqueId PickRandomPointOfInterest(const PointOfInterestMap& map, const UniqueId& excluded);
