// A squad sent where floats lie further apart than a step: every member is reported once as unable to reach
// its goal, and the run goes on to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

// Two waypoints on the x axis joined both ways, a point of interest at each waypoint.
std::string FarNetwork(const std::string& westX, const std::string& eastX) {
    return LineNetwork(westX, eastX, westX, eastX);
}

TEST_F(RunTest, MembersThatCannotMoveTowardTheirGoalAreReportedOnceEach) {
    struct Case {
        const char* westX;
        const char* eastX;
        bool stuck;
    };
    for (const Case& row : {Case{"1e8", "100000800", true}, Case{"1e5", "100800", false}}) {
        SCOPED_TRACE(row.westX);
        WriteFile(m_folder / "demo.wpn", FarNetwork(row.westX, row.eastX));
        fs::copy_file(kData / "SquadLeader.stm", m_folder / "SquadLeader.stm",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(kData / "SquadMember.stm", m_folder / "SquadMember.stm",
                      fs::copy_options::overwrite_existing);
        const Outcome outcome =
            Trellwick({"--headless", "--ticks", "120", "--seed", "3", "--trace", "t.csv"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(Lines(ReadFile(m_folder / "t.csv")).size(), 1u + 120 * 4u);
        const std::vector<std::string> messages = Lines(outcome.err);
        if (!row.stuck) {
            EXPECT_EQ(outcome.err, "");
            continue;
        }
        ASSERT_EQ(messages.size(), 3u) << outcome.err;
        for (int member = 1; member <= 3; ++member) {
            const std::string start = "Squad Member " + std::to_string(member) + ": in tick ";
            int found = 0;
            for (const std::string& message : messages) {
                if (message.rfind(start, 0) == 0) {
                    ++found;
                    EXPECT_NE(message.find("it stands at (1e+08, "), std::string::npos) << message;
                    EXPECT_NE(message.find("it cannot reach its goal at (100000800, 0, 0)"),
                              std::string::npos)
                        << message;
                }
            }
            EXPECT_EQ(found, 1) << start << "\n" << outcome.err;
        }
    }
}

}  // namespace
