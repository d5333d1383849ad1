#pragma once
// Writes a waypoint network, and the points of interest after it, as the ".wpn" text its reader reads:
// every tag and value its own token, ids in their braced upper-case form, numbers in the shortest form
// that reads back to the same float (never touched by a locale), waypoints in id order. Reading what is
// written gives back the same waypoints, edges and points, and writing that again gives the same bytes.

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "math/math.h"
#include "network/unique_id.h"

class cWaypoint;
class cWaypointNetwork;

namespace wpn {

// What the points-of-interest section holds of a point; the network knows no more of them.
struct PointRecord {
    UniqueId id;
    Vector3 position;
    float radius = 0.0f;
};

// The shortest text that reads back to exactly `value` ("0.5", "1e-07", "-3"); empty for an infinity or
// not-a-number, which no reader takes.
std::string FloatText(float value);

// The whole file: the network block, then the points-of-interest section. The waypoints are written in
// the order given (a network's own is id order); `points` in the order given too. False, with `error`
// naming the waypoint or point, when a number cannot be written so that it reads back (an infinity, a
// not-a-number) or a waypoint has more edges or blind data than the format's counts can hold; `text` is
// then left as it was.
bool WriteNetworkText(std::span<const cWaypoint* const> waypoints, std::span<const PointRecord> points,
                      std::string& text, std::string& error);
bool WriteNetworkText(const cWaypointNetwork& network, std::span<const PointRecord> points, std::string& text,
                      std::string& error);

}  // namespace wpn
