#pragma once

#include <string>
#include <vector>

#include "math/math.h"
#include "sim/behavior.h"

class cEntity;
class cWaypointNetwork;

// Walks a squad entity along its path of waypoint ids, then to its goal point where it brakes; keeps
// it apart from entities close by and turns it sideways when it has been on one target too long.
// All progress lives in the entity, so one instance serves any number of entities.
class cPathfindBehavior : public cBehavior {
public:
    cPathfindBehavior(float gain, float arrivalDistance, float separationRadius, float stuckTime,
                      const Vector3& up, cWaypointNetwork* network);
    ~cPathfindBehavior() override;

    // Only squad entities carry this behavior; any other entity is left alone.
    void Update(float dt, cEntity& entity) override;
    std::string GetName() const override;
    // Separation asks the world for the entities close by; the neighbour lists play no part.
    bool ReadsNeighbourLists() const override { return false; }

    // Turns the entity's steering toward the direction of every other entity of its world that is
    // strictly closer than the separation radius, one after the other in world order.
    void Separate(cEntity& entity);

    float m_weight = 1.0f;
    float m_gain;
    float m_arrivalDistance;
    float m_separationRadius;
    float m_stuckTime;
    Vector3 m_up;
    cWaypointNetwork* m_network;  // not owned

private:
    void Deflect(cEntity& entity, const Vector3& other, Vector3& run) const;

    std::vector<Vector3> m_close;  // reused by Separate
};
