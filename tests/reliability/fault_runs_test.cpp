// Fault runs of the scenario document: scripts that raise in execute, should_transition or __init__ at chosen
// ticks, network files that vanish between start-up and File / Open, network files cut short. Every round
// must be reported the way the program reports it, pause where the program pauses, resume once a file is
// opened, and leave the memory where the earlier rounds left it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/app/app_test_support.h"
#include "tests/reliability/memory_probe.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A "Python" element: the length counts every byte from the end of the number to the next tag.
std::string Script(const std::string& header, const std::string& body) {
    const std::string code = "\n" + body;
    return header + " " + std::to_string(code.size()) + code;
}

// Where a member's machine fails. Each wire counts its own calls and raises on every `period`-th one from
// `offset` on, so a member fails again some ticks after every resume.
enum class Wire { kExecute, kEnter, kShouldTransition };

std::string WireScript(const std::string& kind, const std::string& className, Wire wire, bool armed,
                       int period, int offset) {
    const std::string trip =
        armed ? "        self.calls += 1\n"
                "        if self.calls % " +
                    std::to_string(period) + " == " + std::to_string(offset) +
                    ":\n"
                    "            raise RuntimeError('tripwire at call ' + str(self.calls))\n"
              : "";
    if (wire == Wire::kShouldTransition) {
        return Script(kind + " " + className, "class " + className +
                                                  ":\n"
                                                  "    def __init__(self, source, target):\n"
                                                  "        self.source = source\n"
                                                  "        self.calls = 0\n"
                                                  "\n"
                                                  "    def should_transition(self):\n" +
                                                  trip + "        return self.source.value >= 10\n");
    }
    return Script(kind + " " + className, "class " + className +
                                              ":\n"
                                              "    def __init__(self, state):\n"
                                              "        self.state = state\n"
                                              "        self.calls = 0\n"
                                              "\n"
                                              "    def execute(self):\n" +
                                              trip +
                                              "        self.state.entity().on_waiting_for_command()\n");
}

// Two states that hand over to each other every ten ticks, with one armed wire.
std::string MemberMachine(Wire wire, int period, int offset) {
    return "<states>\nWaiting\nWalking\n</states>\n"
           "<state>\nWaiting 0\n"
           "<enter_action>\nMultiply 0\n"
           "<iterate_action>\nAdd 1\n"
           "<iterate_action>\n" +
           WireScript("Python", "ExecuteWire", Wire::kExecute, wire == Wire::kExecute, period, offset) +
           "<trans>\n" +
           WireScript("Python Walking", "TransitionWire", Wire::kShouldTransition,
                      wire == Wire::kShouldTransition, period, offset) +
           "</state>\n"
           "<state>\nWalking 0\n"
           "<enter_action>\nMultiply 0\n"
           "<enter_action>\n" +
           WireScript("Python", "EnterWire", Wire::kEnter, wire == Wire::kEnter, 2, 0) +
           "<iterate_action>\nAdd 1\n"
           "<trans>\n>= Waiting 10\n"
           "</state>\n";
}

// A machine whose one scripted action refuses every second construction, counted across loads in the module
// the scripts share.
std::string FailingConstructionMachine() {
    return "<states>\nIdle\n</states>\n"
           "<state>\nIdle 0\n"
           "<iterate_action>\nAdd 1\n"
           "<iterate_action>\n" +
           Script("Python InitWire",
                  "import Vantrel\n"
                  "class InitWire:\n"
                  "    def __init__(self, state):\n"
                  "        Vantrel.init_wire_count = getattr(Vantrel, 'init_wire_count', 0) + 1\n"
                  "        if Vantrel.init_wire_count % 2 == 0:\n"
                  "            raise ValueError('refused construction ' + str(Vantrel.init_wire_count))\n"
                  "        self.state = state\n"
                  "\n"
                  "    def execute(self):\n"
                  "        self.state.entity().on_waiting_for_command()\n") +
           "</state>\n";
}

std::vector<Vector3> Positions(const CTrellwickDoc& doc) {
    std::vector<Vector3> positions;
    for (const cGroup* group : doc.GetWorld()->m_groups) {
        for (const cEntity* entity : group->m_entities) {
            positions.push_back(entity->m_position);
        }
    }
    return positions;
}

bool AllFinite(const std::vector<Vector3>& positions) {
    for (const Vector3& p : positions) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return false;
        }
    }
    return true;
}

bool SamePositions(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) {
            return false;
        }
    }
    return true;
}

// Growth allowed between the middle round and the last one: far below what one machine, one network, one
// report or one script object per round would add over the rounds in between. The interpreter's caches and
// free lists fill over the first thousand rounds or so and stay put after that, hence the long warm-up.
constexpr std::size_t kHeapGrowthLimit = 128 * 1024;
constexpr std::size_t kBlockGrowthLimit = 300;

void ExpectFlat(const MemoryFigure& early, const MemoryFigure& late) {
    EXPECT_LT(late.heapBytes, early.heapBytes + kHeapGrowthLimit)
        << "heap grew from " << early.heapBytes << " to " << late.heapBytes << " bytes";
    EXPECT_LT(late.interpreterBlocks, early.interpreterBlocks + kBlockGrowthLimit)
        << "interpreter blocks grew from " << early.interpreterBlocks << " to " << late.interpreterBlocks;
}

class FaultRunTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder =
            fs::temp_directory_path() / ("trellwick-faults-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_networkText = ReadText(ProgramData("demo.wpn"));
        WriteText(Network(), m_networkText);
        doc.SetReporter(&reporter);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Network() const { return m_folder / "network.wpn"; }

    void StartWith(const std::string& memberMachine) {
        WriteText(m_folder / "member.stm", memberMachine);
        CTrellwickDoc::ScenarioFiles files;
        files.network = Network().string();
        files.leaderMachine = ProgramData("SquadLeader.stm");
        files.memberMachine = (m_folder / "member.stm").string();
        doc.SetScenarioFiles(files);
        ASSERT_TRUE(doc.NewDocument());
    }

    // Ticks until the document pauses; the number of ticks run, or -1 when it never did.
    int TickUntilPaused(int limit) {
        for (int tick = 1; tick <= limit; ++tick) {
            doc.Tick(0.033f);
            if (doc.IsPaused()) {
                return tick;
            }
        }
        return -1;
    }

    fs::path m_folder;
    std::string m_networkText;
    RecordingReporter reporter;
    CTrellwickDoc doc;
};

struct WireCase {
    const char* name;
    Wire wire;
    const char* frame;  // the function the error text names
};

// Keeps the test names CTest shows readable and the same from run to run.
void PrintTo(const WireCase& wireCase, std::ostream* os) {
    *os << wireCase.name;
}

class ScriptFaultRounds : public FaultRunTest, public testing::WithParamInterface<WireCase> {};

TEST_P(ScriptFaultRounds, EachFailureIsReportedPausesAndResumesAfterAnOpen) {
    const WireCase& c = GetParam();
    StartWith(MemberMachine(c.wire, 7, 3));
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages.front().text;

    constexpr int kRounds = 1600;
    MemoryFigure early;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reporter.messages.clear();
        ASSERT_GT(TickUntilPaused(200), 0) << "the wire never tripped";
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0].caption, "Script Error!");
        EXPECT_EQ(reporter.messages[0].text.rfind("Script Error!\n", 0), 0u) << reporter.messages[0].text;
        EXPECT_NE(reporter.messages[0].text.find(c.frame), std::string::npos) << reporter.messages[0].text;

        // Paused means paused: nothing moves, nothing more is reported.
        const std::vector<Vector3> before = Positions(doc);
        for (int i = 0; i < 5; ++i) {
            doc.Tick(0.033f);
        }
        EXPECT_TRUE(SamePositions(before, Positions(doc)));
        EXPECT_EQ(reporter.messages.size(), 1u);

        ASSERT_TRUE(doc.OpenDocument(Network().string()));
        EXPECT_FALSE(doc.IsPaused());
        EXPECT_TRUE(AllFinite(Positions(doc)));
        if (round == kRounds / 2) {
            early = MeasureMemory();
        }
    }
    ExpectFlat(early, MeasureMemory());
}

INSTANTIATE_TEST_SUITE_P(Wires, ScriptFaultRounds,
                         testing::Values(WireCase{"execute", Wire::kExecute, "(execute)"},
                                         WireCase{"enter", Wire::kEnter, "(execute)"},
                                         WireCase{"should_transition", Wire::kShouldTransition,
                                                  "(should_transition)"}),
                         [](const testing::TestParamInfo<WireCase>& param) { return param.param.name; });

TEST_F(FaultRunTest, AConstructorThatRaisesLeavesOnlyThatMemberWithoutAMachineRoundAfterRound) {
    StartWith(FailingConstructionMachine());
    constexpr int kRounds = 1600;
    MemoryFigure early;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            reporter.messages.clear();
            ASSERT_TRUE(doc.NewDocument());
        }
        int withMachine = 0;
        for (const cSquadEntity* member : doc.GetLeader()->GetMembers()) {
            withMachine += member->m_stateMachine != nullptr;
        }
        // Every second construction of the whole run fails, so each round one or two of the three do.
        EXPECT_GE(withMachine, 1);
        EXPECT_LE(withMachine, 2);
        const std::size_t failures = 3 - static_cast<std::size_t>(withMachine);
        ASSERT_EQ(reporter.messages.size(), failures);
        for (const RecordingReporter::Message& message : reporter.messages) {
            EXPECT_EQ(message.caption, "Script Error!");
            EXPECT_NE(message.text.find("(__init__)"), std::string::npos) << message.text;
        }
        // The squad runs on with the members that kept their machines.
        EXPECT_EQ(TickUntilPaused(30), -1);
        EXPECT_TRUE(AllFinite(Positions(doc)));
        if (round == kRounds / 2) {
            early = MeasureMemory();
        }
    }
    ExpectFlat(early, MeasureMemory());
}

TEST_F(FaultRunTest, NetworkFilesThatVanishOrAreCutShortNeverCostTheScenario) {
    StartWith(ReadText(ProgramData("SquadMember.stm")));
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages.front().text;
    const std::size_t waypoints = doc.GetNetwork()->size();
    ASSERT_GT(waypoints, 0u);

    constexpr int kRounds = 400;
    MemoryFigure early;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 20; ++i) {
            doc.Tick(0.033f);
        }
        ASSERT_FALSE(doc.IsPaused());

        // Gone between start-up and File / Open: told so, the scenario is kept, and the Open command's
        // clearing of the flag lets it run on.
        reporter.messages.clear();
        fs::remove(Network());
        EXPECT_FALSE(doc.OpenDocument(Network().string()));
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_NE(reporter.messages[0].text.find("network.wpn"), std::string::npos);
        EXPECT_EQ(doc.GetNetwork()->size(), waypoints);
        doc.SetPaused(false);
        EXPECT_EQ(TickUntilPaused(5), -1);

        // A folder in its place opens but reads as nothing; then a file that ends halfway through a waypoint.
        fs::create_directory(Network());
        doc.OpenDocument(Network().string());
        doc.SetPaused(false);
        EXPECT_EQ(TickUntilPaused(5), -1);
        fs::remove(Network());
        WriteText(Network(),
                  m_networkText.substr(0, m_networkText.size() / 2 + static_cast<std::size_t>(round)));
        EXPECT_TRUE(doc.OpenDocument(Network().string()));
        EXPECT_LT(doc.GetNetwork()->size(), waypoints);
        EXPECT_EQ(TickUntilPaused(5), -1);

        // Back in place: the whole network again.
        WriteText(Network(), m_networkText);
        ASSERT_TRUE(doc.OpenDocument(Network().string()));
        EXPECT_EQ(doc.GetNetwork()->size(), waypoints);
        EXPECT_TRUE(AllFinite(Positions(doc)));
        if (round == kRounds / 2) {
            early = MeasureMemory();
        }
    }
    ExpectFlat(early, MeasureMemory());
}

}  // namespace
