// WriteTick writes straight from the entities and keeps the texts of unchanged numbers from tick to tick;
// what it writes must be, byte for byte, the rows CollectTraceRows gathers as FormatRow writes them.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/document/trace_writer.h"
#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/group.h"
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
    doc.SetScenarioFiles({ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")});
    ASSERT_TRUE(doc.NewDocument());
    cGroup* group = doc.GetWorld()->m_groups.front();

    const fs::path path = fs::temp_directory_path() / ("trellwick_ticks_" + std::to_string(::getpid()) + ".csv");
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), 7));
    std::string expected = "# seed 7\n" + CTraceWriter::Header();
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
                "<state> Wait,\"now\" 0 <iterate_action> Add 0.033 <trans> >= Go 4 <exit_action> Multiply 0 </state>\n"
                "<state> Go 0 <iterate_action> Add 0.033 <trans> >= Wait,\"now\" 1 <exit_action> Multiply 0 </state>\n");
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

}  // namespace
