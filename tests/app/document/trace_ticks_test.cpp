// WriteTick writes straight from the entities and keeps the texts of unchanged numbers from tick to tick;
// what it writes must be, byte for byte, the rows CollectTraceRows gathers as FormatRow writes them.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/document/trace_writer.h"
#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/group.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/app/app_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Over a walking demonstration, with an entity that joins without a machine or a waypoint and one whose
// state's name must be quoted: the squad changes between ticks as well.
TEST(TraceTicks, TicksWrittenFromTheWorldAreTheGatheredRows) {
    RecordingReporter reporter;
    CTrellwickDoc doc;
    doc.SetReporter(&reporter);
    doc.SetScenarioFiles(
        {ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    ASSERT_TRUE(doc.NewDocument());
    cGroup* group = doc.GetWorld()->m_groups.front();

    const fs::path path =
        fs::temp_directory_path() / ("trellwick_ticks_" + std::to_string(::getpid()) + ".csv");
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string()));
    std::string expected = CTraceWriter::Header();
    std::unique_ptr<cSquadStateMachine> quoted;
    for (std::uint64_t tick = 1; tick <= 600; ++tick) {
        if (tick == 200) {
            auto* bare = new cSquadMemberEntity(doc.GetWorld(), 1, 20, 1, 5, 2, 1, 1, 0);
            bare->m_position = {1.5f, -2.25f, 0};
            group->AddEntity(bare);
        }
        if (tick == 300) {
            auto* odd = new cSquadMemberEntity(doc.GetWorld(), 1, 20, 1, 5, 2, 1, 1, 0);
            quoted = std::make_unique<cSquadStateMachine>(odd);
            std::istringstream text(
                "<states> Wait,\"now\" Go </states>\n"
                "<state> Wait,\"now\" 0 <iterate_action> Add 0.033 <trans> >= Go 4 <exit_action> Multiply 0 "
                "</state>\n"
                "<state> Go 0 <iterate_action> Add 0.033 <trans> >= Wait,\"now\" 1 <exit_action> Multiply 0 "
                "</state>\n");
            ASSERT_TRUE(quoted->Load(text));
            quoted->Start();
            ASSERT_TRUE(quoted->GetCurrentState());
            ASSERT_EQ(quoted->GetCurrentState()->GetName(), "Wait,\"now\"");
            odd->m_stateMachine = quoted.get();
            group->AddEntity(odd);
        }
        doc.Tick(kTickSeconds);
        writer.WriteTick(doc, tick);
        for (const TraceRow& row : CollectTraceRows(doc, tick)) {
            expected += CTraceWriter::FormatRow(row);
        }
    }
    ASSERT_TRUE(writer.Close()) << writer.GetError();
    const std::string written = ReadFile(path);
    fs::remove(path);
    EXPECT_NE(written.find(",\"Wait,\"\"now\"\"\","), std::string::npos);
    EXPECT_EQ(written, expected);
}

// A machine of two built-in states with the given names, started in the first.
std::unique_ptr<cSquadStateMachine> MachineNamed(cSquadEntity* entity, const std::string& first,
                                                 const std::string& second) {
    auto machine = std::make_unique<cSquadStateMachine>(entity);
    std::istringstream text("<states> " + first + " " + second + " </states>\n<state> " + first +
                            " 0 <iterate_action> Add 0.033 <trans> >= " + second +
                            " 4 <exit_action> Multiply 0 </state>\n<state> " + second +
                            " 0 <iterate_action> Add 0.033 <trans> >= " + first +
                            " 1 <exit_action> Multiply 0 </state>\n");
    EXPECT_TRUE(machine->Load(text));
    machine->Start();
    return machine;
}

// Between writes, every column of every row changes or stays at random, one or many at a time, to values
// that are awkward to write (zeros of either sign, NaN, infinities, the extremes), to states of the same name
// length, quoted names and names too long to keep, and the squad itself changes and is replaced. The writer,
// which copies what did not change from the last tick, must write what the rows gathered afresh say.
TEST(TraceTicks, ColumnsChangingAtRandomAreWrittenAsGathered) {
    RecordingReporter reporter;
    CTrellwickDoc doc;
    doc.SetReporter(&reporter);
    doc.SetScenarioFiles(
        {ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    ASSERT_TRUE(doc.NewDocument());

    const fs::path path =
        fs::temp_directory_path() / ("trellwick_random_" + std::to_string(::getpid()) + ".csv");
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string()));
    std::string expected = CTraceWriter::Header();

    std::mt19937 random(20261222);
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const float awkward[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.5f,
                             1e-45f,
                             3.4028235e38f,
                             123456.78f,
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    const auto someFloat = [&]() {
        return pick(3) == 0 ? awkward[pick(std::size(awkward))]
                            : std::uniform_real_distribution<float>(-500.0f, 500.0f)(random);
    };
    std::vector<std::unique_ptr<cSquadStateMachine>> machines;
    std::vector<cSquadStateMachine*> choices{nullptr};
    const auto addMachine = [&](const std::string& first, const std::string& second) {
        machines.push_back(MachineNamed(nullptr, first, second));
        choices.push_back(machines.back().get());
    };
    addMachine("Wait", "Walk");  // names of one length
    addMachine("Stop", "Step");
    addMachine("Wait,\"now\"", "Go");
    addMachine(std::string(300, 'L'), "Short");
    addMachine(std::string(150, 'M'), "x");

    std::vector<cSquadMemberEntity*> joining;
    for (std::uint64_t tick = 1; tick <= 3000; ++tick) {
        cWorld* world = doc.GetWorld();
        const std::vector<cSquadEntity*> squad = SquadOf(*world);
        const std::size_t changes = pick(4) == 0 ? 8 : 1 + pick(2);
        for (std::size_t c = 0; c < changes; ++c) {
            cSquadEntity& entity = *squad[pick(squad.size())];
            switch (pick(10)) {
                case 0:
                    entity.m_position.x = someFloat();
                    break;
                case 1:
                    entity.m_position.y = someFloat();
                    break;
                case 2:
                    entity.m_position.z = someFloat();
                    break;
                case 3:
                    entity.m_velocity = {someFloat(), someFloat(), 0.0f};
                    break;
                case 4:
                    entity.m_goal = {someFloat(), someFloat(), 0.0f};
                    break;
                case 5:
                    entity.m_colour = static_cast<std::uint32_t>(random()) & 0xffffffu;
                    break;
                case 6:
                    entity.m_currentWaypoint = pick(3) == 0 ? UniqueId{} : UniqueId::Generate();
                    break;
                case 7:
                    entity.m_path.resize(pick(5));
                    break;
                case 8:
                    // The leader's goal columns follow the point it sent the squad to, and are empty
                    // without one.
                    if (cSquadLeaderEntity* leader = doc.GetLeader()) {
                        const PointOfInterestMap& points = *leader->m_pointsOfInterest;
                        leader->m_goalPoint = pick(3) == 0 ? nullptr : std::next(points.begin(), static_cast<long>(pick(points.size())))->second.get();
                    }
                    break;
                default:
                    entity.m_stateMachine = choices[pick(choices.size())];
                    break;
            }
        }
        if (tick % 500 == 0) {
            // New members join the group, and some ticks later the leader's list, the last first, which moves
            // it ahead of those that only joined the group.
            auto* member = new cSquadMemberEntity(world, 1, 20, 1, 5, 2, 1, 1, 0);
            member->m_position = {someFloat(), someFloat(), 0.0f};
            world->m_groups.front()->AddEntity(member);
            joining.push_back(member);
        }
        if (tick % 500 == 100 && joining.size() > 1) {
            doc.GetLeader()->AddMember(joining.back());
            joining.pop_back();
        }
        if (tick == 1850) {
            // The machines the last world's entities were given go with it; the new world's are its own.
            ASSERT_TRUE(doc.NewDocument());
            joining.clear();
        }
        writer.WriteTick(doc, tick);
        for (const TraceRow& row : CollectTraceRows(doc, tick)) {
            expected += CTraceWriter::FormatRow(row);
        }
    }
    ASSERT_TRUE(writer.Close()) << writer.GetError();
    const std::string written = ReadFile(path);
    fs::remove(path);
    EXPECT_NE(written.find(std::string(300, 'L')), std::string::npos);
    EXPECT_NE(written.find(",\"Wait,\"\"now\"\"\","), std::string::npos);
    EXPECT_NE(written.find(",-nan,"), std::string::npos);
    EXPECT_NE(written.find(",Squad Leader,"), std::string::npos);
    EXPECT_NE(written.find(",,\n"), std::string::npos);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(written, expected);
}

}  // namespace
