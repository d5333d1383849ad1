#include "sim/pathfind_behavior.h"

#include <cmath>

#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

cPathfindBehavior::cPathfindBehavior(float gain, float arrivalDistance, float separationRadius,
                                     float stuckTime, const Vector3& up, cWaypointNetwork* network)
    : m_gain(gain),
      m_arrivalDistance(arrivalDistance),
      m_separationRadius(separationRadius),
      m_stuckTime(stuckTime),
      m_up(up),
      m_network(network) {}

cPathfindBehavior::~cPathfindBehavior() = default;

std::string cPathfindBehavior::GetName() const {
    return "Pathfind Behavior";
}

void cPathfindBehavior::Update(float dt, cEntity& entity) {
    cSquadEntity* e = AsSquadEntity(&entity);
    if (e == nullptr) {
        return;
    }
    const Vector3 position = e->m_position;
    auto lookUp = [this, e](const UniqueId& id) { return e->LookUpWaypoint(m_network, id); };
    // Braking: the steering cancels the velocity (the entity's steering limit still applies).
    auto brake = [&] {
        e->m_steering = -e->m_velocity;
        Separate(*e);
        e->m_targetTime = 0.0f;
    };

    Vector3 target;
    if (e->m_currentWaypoint.IsNull() && !e->m_path.empty()) {
        e->m_currentWaypoint = e->m_path.front();
        e->m_path.pop_front();
        e->m_targetTime = 0.0f;
    } else if (e->m_path.empty()) {
        target = e->m_goal - position;
        if (Length(target) < m_arrivalDistance) {
            brake();
            return;
        }
    }

    // The null id names no waypoint: the target then stays the goal offset (or zero).
    if (const WaypointPlace* w = lookUp(e->m_currentWaypoint)) {
        target = w->position - position;
        if (Length(target) < w->radius) {
            if (!e->m_path.empty()) {
                e->m_currentWaypoint = e->m_path.front();
                e->m_path.pop_front();
                const WaypointPlace* next = lookUp(e->m_currentWaypoint);
                target = next != nullptr ? next->position - position : Vector3();
                e->m_targetTime = 0.0f;
            } else {
                target = e->m_goal - position;
                e->m_currentWaypoint = UniqueId{};
                if (Length(target) < m_arrivalDistance) {
                    brake();
                    return;
                }
            }
        }
    }

    // Seek: the push toward the target accumulates from tick to tick.
    e->m_targetTime += dt;
    Vector3 steering = e->m_steering + Normalize(target) * m_gain * m_weight;
    // Unstick: with up = +z this turns the steering a right angle clockwise in the x-y plane.
    if (e->m_targetTime > m_stuckTime) {
        steering = Cross(steering, m_up);
        e->m_targetTime = 0.0f;
    }
    e->m_steering = steering;
    Separate(*e);
}

void cPathfindBehavior::Deflect(cEntity& entity, const Vector3& other, Vector3& run) const {
    const Vector3 d = Normalize(other - entity.m_position);
    const Vector4 r = Transform(run, RotationZ(std::atan2(d.y, d.x)));
    const Vector3 rotated{r.x, r.y, r.z};
    run = run + (rotated - run) * m_gain * m_weight;
    entity.m_steering = run;
}

void cPathfindBehavior::Separate(cEntity& entity) {
    if (entity.m_world == nullptr) {
        return;
    }
    Vector3 run = entity.m_steering;
    // The world's grid gives the positions of the same entities in the same order as the scan below.
    if (entity.m_world->GetNeighbourIndex().FindPositionsWithin(entity, m_separationRadius, m_close)) {
        for (const Vector3& other : m_close) {
            Deflect(entity, other, run);
        }
        return;
    }
    for (const cGroup* group : entity.m_world->m_groups) {
        for (const cEntity* other : group->m_entities) {
            if (other != &entity && EntityDistance(entity, *other) < m_separationRadius) {
                Deflect(entity, other->m_position, run);
            }
        }
    }
}
