/*
 * Builds a small world that tests can step and record. The constructor seeds the random numbers,
 * loads the map, picks a start and a goal, and then creates a leader and its members with their
 * state machines. Tick advances everything by one fixed step, and World gives read access for a
 * snapshot or a recorder. The entities point into the scene's own network, points and machines, so
 * the scene must outlive any use of its world.
 */
#pragma once
// A squad on the demo network with built-in machines, driven the way the leader's script drives it: the
// squad is sent on whenever it has arrived. Two scenes built with the same seed run the same ticks.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/squad_state_machine.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/pathfind_behavior.h"
#include "sim/point_of_interest.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

// Counts up and flips between two states, with a state that leaves for itself every third tick.
inline const char* const kLeaderMachine = R"(<states>
Waiting
Counting
</states>
<state>
Waiting 0
<iterate_action>
Add 1
<trans>
>= Counting 4
<exit_action>
Multiply 0
</state>
<state>
Counting 0
<iterate_action>
Add 1
<trans>
>= Counting 3
<exit_action>
Multiply 0
</state>
)";

// Odd has no exit action, so its value is kept when the state is left. The first stay lasts ten
// ticks, and later ones end after a single tick because the value is already at 5.
inline const char* const kMemberMachine = R"(<states>
Even
Odd
</states>
<state>
Even 0
<iterate_action>
Add 1
<trans>
>= Odd 3
<exit_action>
Multiply 0
</state>
<state>
Odd 0.5
<iterate_action>
Add 0.5
<trans>
>= Even 5
</state>
)";

class RecordScene {
public:
    // std::srand sets the generator shared by the whole process and has to run before the first
    // random pick. Scenes that should match must be run one after the other, since two running in
    // turns would draw from the same sequence.
    explicit RecordScene(unsigned seed, int members = 3) {
        std::srand(seed);
        {
            // The points of interest come after the network in the same stream, so the two reads
            // cannot be swapped.
            std::ifstream in(std::string(TRELLWICK_DATA_DIR) + "/demo.wpn");
            m_network.Read(in);
            ReadPointsOfInterest(m_points, in);
        }
        auto* group = new cGroup(&m_world);
        m_world.AddGroup(group);
        const cPointOfInterest* start =
            FindPointOfInterest(m_points, PickRandomPointOfInterest(m_points, {}));
        const cPointOfInterest* goal =
            FindPointOfInterest(m_points, PickRandomPointOfInterest(m_points, start->m_id));
        leader = new cSquadLeaderEntity(&m_world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
        leader->m_position = {34.0f, 10.0f, 0.0f};
        leader->m_network = &m_network;
        leader->m_pointsOfInterest = &m_points;
        leader->m_goalPoint = const_cast<cPointOfInterest*>(goal);
        leader->m_stateMachine = Machine(leader, kLeaderMachine);
        // The leader joins the group first and so becomes entity 0 of a recording; the members
        // follow from 1.
        group->AddEntity(leader);
        for (int i = 0; i < members; ++i) {
            auto* member = new cSquadMemberEntity(&m_world, 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
            member->m_position = start->m_position + Vector3{0.0f, static_cast<float>(i), 0.0f};
            member->m_network = &m_network;
            member->AddBehavior(&m_behavior);
            member->m_stateMachine = Machine(member, kMemberMachine);
            // The route begins at the start point and not at the member's shifted position, so all
            // members are given the same first path.
            m_network.FindPath(start->m_position, goal->m_position, cWaypointVisibilityFunctor(),
                               member->m_path);
            member->m_goal = goal->m_position;
            group->AddEntity(member);
            leader->AddMember(member);
        }
    }
    RecordScene(const RecordScene&) = delete;
    RecordScene& operator=(const RecordScene&) = delete;
    ~RecordScene() {
        // The entities go with the world after this body; their machines must not be reached by then.
        for (cEntity* entity : m_world.m_groups.front()->m_entities) {
            // The cast relies on the group holding nothing but squad entities.
            static_cast<cSquadEntity*>(entity)->m_stateMachine = nullptr;
        }
        ClearPointsOfInterest(m_points);
    }

    // Arrival is tested after the update, so a squad that gets there is sent on within the same
    // tick and a capture made afterwards already sees the new routes.
    void Tick() {
        m_world.Update(0.033f);
        ++ticks;
        if (leader->SquadArrivedAtGoal()) {
            leader->SendSquadToRandomPoi();
        }
    }
    void Run(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            Tick();
        }
    }

    const cWorld& World() const { return m_world; }
    cSquadLeaderEntity* leader = nullptr;
    std::uint64_t ticks = 0;

private:
    // The entity keeps a raw pointer while the scene owns the machine. Holding each one through a
    // unique_ptr keeps its address fixed when the vector grows.
    cSquadStateMachine* Machine(cSquadEntity* entity, const char* text) {
        auto machine = std::make_unique<cSquadStateMachine>(entity);
        std::istringstream in(text);
        machine->Load(in);
        machine->Start();
        m_machines.push_back(std::move(machine));
        return m_machines.back().get();
    }

    cWaypointNetwork m_network;
    PointOfInterestMap m_points;
    cWorld m_world;
    cPathfindBehavior m_behavior{0.2f, 1.0f, 1.5f, 5.0f, Vector3{0.0f, 0.0f, 1.0f}, &m_network};
    // Being declared last, the machines are destroyed first, before m_world takes down the
    // entities that used them.
    std::vector<std::unique_ptr<cSquadStateMachine>> m_machines;
};
