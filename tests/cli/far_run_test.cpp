// Networks with points of interest far out, beyond what a float holds, or not numbers at all, run headless
// with a trace: every number of the trace reads back, a refused coordinate never shows, and a member whose
// position stops being a number is reported once while the run goes on to its end.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

struct FarCase {
    const char* name;
    std::string westX, eastX, firstPoiX, secondPoiX;
    // The text the trace shows for the far coordinate when it was read, or null when the reader refuses it.
    const char* shown;
    bool membersLost;  // the journey overflows and every member's position stops being a number
    // What the reader says of the file at start-up and when it is opened, or null when it says nothing.
    const char* says = nullptr;
};

void PrintTo(const FarCase& row, std::ostream* out) {
    *out << row.name;
}

class FarRunTest : public RunTest, public testing::WithParamInterface<FarCase> {};

bool ReadsAsFloat(const std::string& field, float& value) {
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc{} && end == field.data() + field.size();
}

TEST_P(FarRunTest, TheTraceReadsBackAndALostMemberIsReportedOnce) {
    const FarCase& row = GetParam();
    constexpr int kTicks = 300;
    // The network is the start-up scenario's too, so the members start at one of its points.
    const std::string network = LineNetwork(row.westX, row.eastX, row.firstPoiX, row.secondPoiX);
    WriteFile(m_folder / "demo.wpn", network);
    WriteFile(m_folder / "far.wpn", network);
    fs::copy_file(kData / "SquadLeader.stm", m_folder / "SquadLeader.stm");
    fs::copy_file(kData / "SquadMember.stm", m_folder / "SquadMember.stm");
    const Outcome outcome = Trellwick({"--headless", "--ticks", std::to_string(kTicks), "--seed", "3",
                                       "--trace", "t.csv", "--snapshot", "s.png", "far.wpn"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The picture is taken with the watched member in the middle of the pane: wherever it went, or lost.
    EXPECT_TRUE(fs::exists(m_folder / "s.png"));

    const std::vector<std::string> lines = Lines(ReadFile(m_folder / "t.csv"));
    ASSERT_EQ(lines.size(), 1u + kTicks * 4u) << "the run goes on to its last tick";
    std::map<int, int> firstLostTick;  // entity -> the first tick its position is not finite
    bool shown = false;
    std::set<std::string> goalsAfterLoss;  // where the leader sent members it had lost
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        ASSERT_EQ(fields.size(), 14u) << lines[i];
        const int tick = std::stoi(fields[0]);
        const int entity = std::stoi(fields[2]);
        bool finite = true;
        bool placed = true;  // the position alone; the speed goes bad a tick before the position follows it
        for (const int column : {4, 5, 6, 7, 12, 13}) {
            if (entity == 0 && column >= 12 && fields[static_cast<std::size_t>(column)].empty()) {
                continue;  // a leader that has sent its squad nowhere has no goal
            }
            float value = 0.0f;
            ASSERT_TRUE(ReadsAsFloat(fields[static_cast<std::size_t>(column)], value)) << lines[i];
            finite = finite && std::isfinite(value);
            placed = placed && (column > 6 || std::isfinite(value));
            shown = shown || (row.shown != nullptr && fields[static_cast<std::size_t>(column)] == row.shown);
        }
        if (entity == 0) {
            EXPECT_EQ(fields[4] + " " + fields[5] + " " + fields[6], "34 10 0") << lines[i];
        }
        if (!placed && !firstLostTick.count(entity)) {
            firstLostTick[entity] = tick;
        }
        if (entity != 0 && firstLostTick.count(entity)) {
            goalsAfterLoss.insert(fields[12]);
        }
        if (!row.membersLost) {
            ASSERT_TRUE(finite) << lines[i];
        }
    }
    EXPECT_EQ(shown, row.shown != nullptr);

    if (!row.membersLost) {
        if (row.says == nullptr) {
            EXPECT_EQ(outcome.err, "");
        } else {
            const std::vector<std::string> messages = Lines(outcome.err);
            EXPECT_EQ(messages.size(), 2u) << outcome.err;
            for (const std::string& message : messages) {
                EXPECT_NE(message.find(row.says), std::string::npos) << outcome.err;
            }
        }
        return;
    }
    // One line per member, naming it, the tick of the trace where it was lost and the values.
    const std::vector<std::string> messages = Lines(outcome.err);
    ASSERT_EQ(messages.size(), 3u) << outcome.err;
    ASSERT_EQ(firstLostTick.size(), 3u);
    EXPECT_EQ(firstLostTick.count(0), 0u) << "the leader stands where it was put";
    // The leader does not wait for members that can never arrive: it goes on sending the squad from one
    // point to the other.
    EXPECT_EQ(goalsAfterLoss.size(), 2u);
    for (const auto& [entity, tick] : firstLostTick) {
        const std::string start = "Squad Member " + std::to_string(entity) + ": in tick " +
                                  std::to_string(tick) + " its position became (";
        bool found = false;
        for (const std::string& message : messages) {
            if (message.rfind(start, 0) == 0) {
                found = true;
                EXPECT_NE(message.find("nan"), std::string::npos) << message;
                EXPECT_NE(message.find("the squad goes on without it"), std::string::npos) << message;
            }
        }
        EXPECT_TRUE(found) << start << "\n" << outcome.err;
    }
}

const std::string kDoubleMax = "1.7976931348623157e308";
const std::string kFloatMax = "3.4028235e38";

INSTANTIATE_TEST_SUITE_P(
    Coordinates, FarRunTest,
    testing::Values(FarCase{"Trillion", "0", "10", "0", "1e12", "1e+12", false},
                    FarCase{"BeyondFloat", "0", "10", "0", "1e300", nullptr, false},
                    FarCase{"BeyondFloatNegative", "0", "10", "0", "-1e300", nullptr, false},
                    FarCase{"LargestDouble", "0", "10", "0", kDoubleMax, nullptr, false},
                    FarCase{"Infinity", "0", "10", "0", "inf", nullptr, false},
                    FarCase{"NotANumber", "0", "10", "0", "nan", nullptr, false},
                    FarCase{"WaypointBeyondFloat", "0", "1e300", "0", "5", nullptr, false,
                            ":20: error: expected a number, found '1e300'"},
                    FarCase{"LargestFloatBothWays", "-" + kFloatMax, kFloatMax, "-" + kFloatMax, kFloatMax,
                            "3.4028235e+38", true},
                    FarCase{"JourneyLongerThanAFloat", "-2e38", "2e38", "-2e38", "2e38", "2e+38", true}),
    [](const testing::TestParamInfo<FarCase>& param) { return std::string(param.param.name); });

}  // namespace
