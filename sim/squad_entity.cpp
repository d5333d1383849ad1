#include "sim/squad_entity.h"

#include <cmath>

#include "fsm/squad_state_machine.h"
#include "sim/group.h"
#include "sim/squad.h"
#include "sim/world.h"

namespace {

// The scripts' tests widen a waypoint's radius by this much, so they see a waypoint as reached a
// little before the pathfind behavior moves on from it.
constexpr float kWaypointReachedSlack = 0.75f;
constexpr float kGoalReachedDistance = 1.5f;

bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

cSquadEntity::cSquadEntity(cWorld* world, std::uint32_t id, float neighbourRadius, float maxSteering,
                           float maxSpeed, float spare, float dampingX, float dampingY, float dampingZ)
    : cEntity(world, id, neighbourRadius, maxSteering, maxSpeed, spare, dampingX, dampingY, dampingZ) {}

cSquadEntity::~cSquadEntity() = default;

void cSquadEntity::Update(float dt) {
    // A script error leaves here as an exception, before the entity has moved.
    if (m_stateMachine != nullptr) {
        m_stateMachine->Update();
    }
    cEntity::Update(dt);
}

void cSquadEntity::Orient(const Vector3& d) {
    // A heading in the x-y plane only: the squad walks on the ground.
    m_orientation = QuaternionFromYawPitchRoll(0.0f, 0.0f, std::atan2(d.y, d.x));
}

const cWaypoint* cSquadEntity::CurrentWaypoint() const {
    if (m_currentWaypoint.IsNull() || m_network == nullptr) {
        return nullptr;
    }
    return m_network->GetWaypoint(m_currentWaypoint);
}

const WaypointPlace* cSquadEntity::LookUpWaypoint(const cWaypointNetwork* network, const UniqueId& id) {
    if (network == nullptr || id.IsNull()) {
        return nullptr;
    }
    WaypointMemo& memo = m_waypointMemo;
    if (memo.revision != network->Revision() || memo.id != id) {
        const cWaypoint* w = network->GetWaypoint(id);
        memo.revision = network->Revision();
        memo.id = id;
        memo.place = w != nullptr ? WaypointPlace{w, w->m_position, w->m_radius} : WaypointPlace{};
    }
    return memo.place.waypoint != nullptr ? &memo.place : nullptr;
}

bool cSquadEntity::WaypointReached() const {
    const cWaypoint* w = CurrentWaypoint();
    return w != nullptr && Length(w->m_position - m_position) - kWaypointReachedSlack < w->m_radius;
}

bool cSquadEntity::GoalReached() const {
    return Length(m_goal - m_position) < kGoalReachedDistance;
}

bool cSquadEntity::CannotReachGoal(float dt) const {
    // A goal whose distance is no float makes the steering no number either, and the entity is lost
    // rather than stuck.
    if (m_behaviors.empty() || GoalReached() || !std::isfinite(Length(m_goal - m_position))) {
        return false;
    }
    // Twice the largest step: a clamped velocity may come out a rounding above the limit, and a coordinate
    // that even this step leaves as it is can be left so by every step.
    const float step = 2.0f * m_maxSpeed * dt;
    const float position[] = {m_position.x, m_position.y, m_position.z};
    const float goal[] = {m_goal.x, m_goal.y, m_goal.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float p = position[axis];
        const bool frozen = std::isfinite(p) && p + step == p && p - step == p;
        if (frozen && !(std::fabs(goal[axis] - p) < kGoalReachedDistance)) {
            return true;
        }
    }
    return false;
}

bool cSquadEntity::HasValidWaypoint() const {
    return !m_currentWaypoint.IsNull();
}

bool cSquadEntity::HasValidPath() const {
    return !m_path.empty();
}

void cSquadEntity::OnWaitingForCommand() {
    m_colour = MakeColour(150, 255, 150);
}

void cSquadEntity::OnWaypointReached() {
    const cWaypoint* w = CurrentWaypoint();
    if (w == nullptr || w->m_blindData.size() < 4) {
        m_colour = 0;
        return;
    }
    const auto& b = w->m_blindData;
    m_colour = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
               (std::uint32_t{b[3]} << 24);
}

void cSquadEntity::OnGoalReached() {
    m_colour = MakeColour(255, 150, 150);
}

cSquadLeaderEntity::cSquadLeaderEntity(cWorld* world, std::uint32_t id, float neighbourRadius,
                                       float maxSteering, float maxSpeed, float spare, float dampingX,
                                       float dampingY, float dampingZ)
    : cSquadEntity(world, id, neighbourRadius, maxSteering, maxSpeed, spare, dampingX, dampingY, dampingZ) {
    m_colour = MakeColour(235, 6, 216);
}

cSquadLeaderEntity::~cSquadLeaderEntity() = default;

void cSquadLeaderEntity::AddMember(cSquadEntity* member) {
    m_members.push_back(member);
    // The squad is read through the groups of the world the leader lies in, which is the leader's own
    // world in every scene but need not be.
    cWorld* groupWorld = m_group != nullptr ? m_group->m_world : nullptr;
    if (m_world != nullptr) {
        m_world->AdvanceGeneration();
    }
    if (groupWorld != nullptr && groupWorld != m_world) {
        groupWorld->AdvanceGeneration();
    }
}

void cSquadLeaderEntity::SendSquadToRandomPoi() {
    if (m_pointsOfInterest == nullptr || m_members.empty()) {
        return;
    }
    // The point the squad is heading for, or standing at, is not a new destination.
    const UniqueId excluded = FindNearestPointOfInterest(*m_pointsOfInterest, m_members.front()->m_goal);
    cPointOfInterest* point =
        FindPointOfInterest(*m_pointsOfInterest, PickRandomPointOfInterest(*m_pointsOfInterest, excluded));
    if (point == nullptr) {
        return;
    }
    m_goalPoint = point;
    // Whatever the search says: without a route a member heads straight for the point.
    SendSquadTo(m_members, m_network, point->m_position, NoRoute::kHeadStraight);
}

bool cSquadLeaderEntity::SquadArrivedAtGoal() const {
    for (const cSquadEntity* member : m_members) {
        // A member whose position is no longer a number, or is infinite, will never arrive anywhere; waiting
        // for it would stop the whole squad for good.
        if (!IsFinite(member->m_position)) {
            continue;
        }
        if (!(Length(member->m_goal - member->m_position) < kGoalReachedDistance)) {
            return false;
        }
    }
    return true;
}
