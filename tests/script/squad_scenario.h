#pragma once

#include "fsm/squad_state_machine.h"
#include "network/waypoint_network.h"
#include "script/machine_loader.h"
#include "sim/group.h"
#include "sim/pathfind_behavior.h"
#include "sim/point_of_interest.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace script_test {

// The demonstration squad as the document builds it: the network and points of interest of a .wpn
// file, one group, a leader at (34, 10, 0) and members lined up at a random start point with a first
// route to a random goal, every entity driven by its squad machine. Any number of members, for the
// benchmark; the machines go before the interpreter does.
class SquadScenario {
public:
    SquadScenario() = default;
    SquadScenario(const SquadScenario&) = delete;
    SquadScenario& operator=(const SquadScenario&) = delete;
    ~SquadScenario() { Release(); }

    // False when a file does not open or a machine does not load.
    bool Build(const std::string& dataDir, int memberCount, unsigned seed) {
        std::srand(seed);
        m_world = std::make_unique<cWorld>();
        auto* group = new cGroup(m_world.get());
        m_world->AddGroup(group);
        m_behavior =
            std::make_unique<cPathfindBehavior>(0.2f, 1.0f, 1.5f, 5.0f, Vector3{0, 0, 1}, &m_network);
        std::ifstream wpn(dataDir + "/demo.wpn");
        if (!wpn) {
            return false;
        }
        m_network.Read(wpn);
        ReadPointsOfInterest(m_points, wpn);
        const cPointOfInterest* start =
            FindPointOfInterest(m_points, PickRandomPointOfInterest(m_points, UniqueId()));
        if (start == nullptr) {
            return false;
        }
        const cPointOfInterest* goal =
            FindPointOfInterest(m_points, PickRandomPointOfInterest(m_points, start->m_id));
        const Vector3 goalPosition = goal != nullptr ? goal->m_position : start->m_position;

        leader = new cSquadLeaderEntity(m_world.get(), 1, 20, 1, 5, 2, 1, 1, 0);
        leader->SetPointsOfInterest(&m_points);
        leader->SetGoalPoint(const_cast<cPointOfInterest*>(goal));
        if (!Drive(*leader, dataDir + "/SquadLeader.stm")) {
            delete leader;
            return false;
        }
        leader->m_position = Vector3{34, 10, 0};
        leader->SetNetwork(&m_network);
        group->AddEntity(leader);

        cWaypointVisibilityFunctor visibility;
        for (int i = 0; i < memberCount; ++i) {
            auto* member = new cSquadMemberEntity(m_world.get(), 1, 20, 1, 5, 2, 1, 1, 0);
            member->AddBehavior(m_behavior.get());
            member->m_position = start->m_position + Vector3{0, static_cast<float>(i), 0};
            member->SetNetwork(&m_network);
            const bool driven = Drive(*member, dataDir + "/SquadMember.stm");
            group->AddEntity(member);
            if (!driven) {
                return false;
            }
            leader->AddMember(member);
            members.push_back(member);
            WaypointPath path;
            if (m_network.FindPath(start->m_position, goalPosition, visibility, path)) {
                member->SetPath(std::move(path));
                member->SetGoal(goalPosition);
            }
        }
        return true;
    }

    void Tick() { m_world->Update(0.033f); }

    // Entities, then their machines and with them every script object.
    void Release() {
        m_world.reset();
        m_machines.clear();
        m_behavior.reset();
        leader = nullptr;
        members.clear();
    }

    cSquadLeaderEntity* leader = nullptr;
    std::vector<cSquadMemberEntity*> members;

private:
    // Loaded as the program loads them, so a script's frames are placed at their lines of the file.
    bool Drive(cSquadEntity& entity, const std::string& file) {
        MachineLoadResult loaded = LoadMachineFile(&entity, file, true);
        if (!loaded) {
            return false;
        }
        entity.SetStateMachine(loaded.machine.get());
        m_machines.push_back(std::move(loaded.machine));
        return true;
    }

    cWaypointNetwork m_network;
    PointOfInterestMap m_points;
    std::unique_ptr<cWorld> m_world;
    std::unique_ptr<cPathfindBehavior> m_behavior;
    std::vector<std::unique_ptr<cSquadStateMachine>> m_machines;
};

}  // namespace script_test
