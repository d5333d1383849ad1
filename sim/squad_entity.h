#pragma once

#include <cstdint>
#include <vector>

#include "network/unique_id.h"
#include "network/waypoint_network.h"
#include "sim/entity.h"
#include "sim/point_of_interest.h"

class cSquadLeaderEntity;
class cSquadStateMachine;

// A waypoint with the two things steering reads of it.
struct WaypointPlace {
    const cWaypoint* waypoint = nullptr;
    Vector3 position;
    float radius = 0.0f;
};

// Colours are 32-bit values with red in the lowest byte, then green, then blue.
constexpr std::uint32_t MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t{red} | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}

// An entity driven by a state machine that runs every tick, with a route (current waypoint, remaining
// path, goal point) for the pathfind behavior and a display colour that its scripts set.
class cSquadEntity : public cEntity {
public:
    cSquadEntity(cWorld* world, std::uint32_t id, float neighbourRadius, float maxSteering, float maxSpeed,
                 float spare, float dampingX, float dampingY, float dampingZ);
    cSquadEntity(const cSquadEntity&) = default;
    cSquadEntity& operator=(const cSquadEntity&) = default;
    ~cSquadEntity() override;

    // One step of the state machine, then the entity update, which turns it to a heading in the x-y plane.
    void Update(float dt) override;

    cSquadEntity* AsSquad() override { return this; }
    const cSquadEntity* AsSquad() const override { return this; }
    // The entity as the squad's leader; null for any other.
    virtual cSquadLeaderEntity* AsLeader() { return nullptr; }
    virtual const cSquadLeaderEntity* AsLeader() const { return nullptr; }

    // What the scripts ask and do (waypoint_reached, goal_reached, ...).
    bool WaypointReached() const;
    bool GoalReached() const;
    bool HasValidWaypoint() const;
    bool HasValidPath() const;
    void OnWaitingForCommand();
    void OnWaypointReached();
    void OnGoalReached();

    // True when the entity walks (it carries a behavior) but can never reach its goal: along some axis its
    // goal is 1.5 or more away, while a step of the largest speed over `dt` no longer changes its position
    // there, because the floats so far out lie further apart than that. Nothing it does can move it then.
    // False when the distance to the goal is too large for a float: that journey ends in a lost position.
    bool CannotReachGoal(float dt) const;

    cWaypointNetwork* GetNetwork() const { return m_network; }
    void SetNetwork(cWaypointNetwork* network) { m_network = network; }
    const UniqueId& GetCurrentWaypoint() const { return m_currentWaypoint; }
    void SetCurrentWaypoint(const UniqueId& id) { m_currentWaypoint = id; }
    const Vector3& GetGoal() const { return m_goal; }
    void SetGoal(const Vector3& goal) { m_goal = goal; }
    const WaypointPath& GetPath() const { return m_path; }
    void SetPath(WaypointPath path) { m_path = std::move(path); }
    std::uint32_t GetColour() const { return m_colour; }
    cSquadStateMachine* GetStateMachine() const { return m_stateMachine; }
    void SetStateMachine(cSquadStateMachine* machine) { m_stateMachine = machine; }

    // The waypoint `id` names in `network`, with its position and radius; null for the null id, no network or
    // an id the network does not hold. The last answer stays with the entity, so a member that steers to the
    // same waypoint tick after tick reads neither the network's index nor the waypoint, each a cache miss in
    // a large network. For the entity's own update (it writes what it keeps).
    const WaypointPlace* LookUpWaypoint(const cWaypointNetwork* network, const UniqueId& id);

    cWaypointNetwork* m_network = nullptr;  // not owned
    UniqueId m_currentWaypoint;             // the waypoint being steered to; null when none
    Vector3 m_goal;
    WaypointPath m_path;  // the waypoints after the current one, in travel order
    std::uint32_t m_colour = 0;
    float m_targetTime = 0.0f;                     // seconds on the current target
    cSquadStateMachine* m_stateMachine = nullptr;  // not owned; must outlive every update of the entity

protected:
    void Orient(const Vector3& d) override;

private:
    const cWaypoint* CurrentWaypoint() const;

    struct WaypointMemo {
        std::uint64_t revision = 0;  // the network's when looked up; 0 for nothing kept
        UniqueId id;
        WaypointPlace place;
    };
    WaypointMemo m_waypointMemo;
};

class cSquadMemberEntity : public cSquadEntity {
public:
    using cSquadEntity::cSquadEntity;
};

// Knows its members and the scenario's points of interest and sends the squad on. It carries no
// behavior and stays where it was placed.
class cSquadLeaderEntity : public cSquadEntity {
public:
    cSquadLeaderEntity(cWorld* world, std::uint32_t id, float neighbourRadius, float maxSteering,
                       float maxSpeed, float spare, float dampingX, float dampingY, float dampingZ);
    cSquadLeaderEntity(const cSquadLeaderEntity&) = default;
    cSquadLeaderEntity& operator=(const cSquadLeaderEntity&) = default;
    ~cSquadLeaderEntity() override;

    cSquadLeaderEntity* AsLeader() override { return this; }
    const cSquadLeaderEntity* AsLeader() const override { return this; }

    // send_squad_to_random_poi: a random point other than the one the squad is heading for, and a
    // fresh route to it for every member.
    void SendSquadToRandomPoi();
    // squad_arrived_at_goal: every member within 1.5 of its goal; true for an empty squad.
    bool SquadArrivedAtGoal() const;

    // Appends; the group, not the leader, owns the members.
    void AddMember(cSquadEntity* member);
    const std::vector<cSquadEntity*>& GetMembers() const { return m_members; }
    PointOfInterestMap* GetPointsOfInterest() const { return m_pointsOfInterest; }
    void SetPointsOfInterest(PointOfInterestMap* points) { m_pointsOfInterest = points; }
    cPointOfInterest* GetGoalPoint() const { return m_goalPoint; }
    void SetGoalPoint(cPointOfInterest* point) { m_goalPoint = point; }

    std::vector<cSquadEntity*> m_members;              // not owned, in the order added
    PointOfInterestMap* m_pointsOfInterest = nullptr;  // not owned
    cPointOfInterest* m_goalPoint = nullptr;           // not owned
};
