// A network opened while the squad walks another one, whose points of interest no route joins: nothing may
// still refer to the old network, and the squad must go on walking and arriving.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/document/trace_writer.h"
#include "app/document/trellwick_doc.h"
#include "network/waypoint_network.h"
#include "sim/squad_entity.h"
#include "tests/app/app_test_support.h"

namespace {

TEST(OpenWithoutRoute, MembersHeadStraightForTheGoalAndTheSquadKeepsArriving) {
    RecordingReporter reporter;
    CTrellwickDoc doc;
    doc.SetReporter(&reporter);
    doc.SetScenarioFiles(
        {ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    ASSERT_TRUE(doc.NewDocument());

    std::set<std::string> oldIds;
    for (const auto& [id, waypoint] : *doc.GetNetwork()) {
        oldIds.insert(id.ToString());
    }
    std::vector<TraceRow> rows;
    std::set<std::string> walked;  // the old waypoints the trace named before the open
    for (std::uint64_t tick = 1; tick <= 200; ++tick) {
        doc.Tick(kTickSeconds);
        CollectTraceRows(doc, tick, rows);
        for (const TraceRow& row : rows) {
            if (!row.waypoint.empty()) {
                walked.insert(row.waypoint);
            }
        }
    }
    ASSERT_FALSE(walked.empty()) << "the squad should be on its way along the first network";

    // Its points lie outside the first network's area, and a waypoint that leads nowhere lies in the middle
    // of it, nearer to every member than the points' own waypoints: no member has a route.
    ASSERT_TRUE(doc.OpenDocument(TestData("unconnected_pois.wpn")));
    ASSERT_FALSE(doc.GetNetwork()->AllReachEachOther(std::vector<Vector3>{{30, -30, 0}, {30, 70, 0}}));
    for (const cSquadEntity* member : doc.GetLeader()->m_members) {
        EXPECT_TRUE(member->m_currentWaypoint.IsNull());
        EXPECT_TRUE(member->m_path.empty());
        EXPECT_EQ(member->m_goal.y, doc.GetLeaderGoalPoint()->m_position.y);
    }

    const std::size_t memberCount = doc.GetLeader()->m_members.size();
    std::vector<float> lastGoalY(memberCount + 1, doc.GetLeaderGoalPoint()->m_position.y);
    std::vector<int> goalChanges(memberCount + 1, 0);
    std::vector<float> fastest(memberCount + 1, 0.0f);
    for (std::uint64_t tick = 201; tick <= 3200; ++tick) {
        doc.Tick(kTickSeconds);
        ASSERT_FALSE(doc.IsPaused()) << "tick " << tick;
        CollectTraceRows(doc, tick, rows);
        ASSERT_EQ(rows.size(), memberCount + 1);
        for (const TraceRow& row : rows) {
            EXPECT_EQ(oldIds.count(row.waypoint), 0u) << "tick " << tick << " names " << row.waypoint;
            if (row.entity == 0) {
                continue;
            }
            fastest[row.entity] = std::max(fastest[row.entity], row.speed);

            if (row.goalY != lastGoalY[row.entity]) {
                ++goalChanges[row.entity];
                lastGoalY[row.entity] = row.goalY;
            }
        }
        for (const cSquadEntity* member : doc.GetLeader()->m_members) {
            for (const UniqueId& id : member->m_path) {
                ASSERT_NE(doc.GetNetwork()->GetWaypoint(id), nullptr) << id.ToString();
            }
        }
    }
    // Every member walked, and the leader saw the whole squad arrive and sent it on: the goal moved from one
    // point of interest to the other and back, more than once.
    for (std::size_t entity = 1; entity <= memberCount; ++entity) {
        EXPECT_GT(fastest[entity], 1.0f) << "member " << entity;
        EXPECT_GE(goalChanges[entity], 2) << "member " << entity;
    }
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages.front().text;
    // The one thing said: that the points cannot reach each other, once for the one open.
    EXPECT_EQ(reporter.notices, std::vector<std::string>{TestData("unconnected_pois.wpn") +
                                                         ": warning: some point of interest cannot be "
                                                         "reached from another"});
}

}  // namespace
