// A window stopped at a script breakpoint when a stop signal comes: the stopped call and its tick finish, the
// outputs are whole, and the saved run replays to the same trace.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QVariantList>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

// The line of the demonstration's AtGoal test, found by its text.
int AtGoalLine(const fs::path& file) {
    const std::vector<std::string> lines = Lines(ReadFile(file));
    bool inClass = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        inClass = inClass || lines[i].find("class AtGoal") != std::string::npos;
        if (inClass && lines[i].find("return self.member.goal_reached()") != std::string::npos) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

class StoppedWindowTest : public RunTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        RunTest::SetUp();
        const char* before = std::getenv("XDG_CONFIG_HOME");
        m_configBefore = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
    }
    void TearDown() override {
        if (m_configBefore) {
            ::setenv("XDG_CONFIG_HOME", m_configBefore->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        RunTest::TearDown();
    }
    std::optional<std::string> m_configBefore;
};

TEST_P(StoppedWindowTest, ASignalWhileStoppedEndsTheRunWithTheOutputsComplete) {
    const int signal = GetParam();
    for (const char* name : {"demo.wpn", "SquadLeader.stm", "SquadMember.stm"}) {
        fs::copy_file(kData / name, m_folder / name);
    }
    const int line = AtGoalLine(m_folder / "SquadMember.stm");
    ASSERT_GT(line, 0);
    {
        // The breakpoint as the window keeps it; its condition leaves a mark when the call stops there.
        QSettings settings(QString::fromStdString(
                               (m_folder / "config" / "Quorlane Applications" / "Trellwick.conf").string()),
                           QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("scriptDebugger/breakpoints/0"));
        settings.setValue(QStringLiteral("file"), QStringLiteral("SquadMember.stm"));
        settings.setValue(
            QStringLiteral("breakpoints"),
            QVariantList{QVariantList{line, QStringLiteral("open('stopped', 'w').close() or True"), 0,
                                      QString(), true}});
        settings.endGroup();
    }
    const Outcome outcome = RunProgram(
        kProgram, {"--seed", "3", "--trace", "t.csv", "--snapshot", "s.png", "--save-run", "r.trun"},
        m_folder, std::chrono::seconds(120), [&] { return fs::exists(m_folder / "stopped"); }, signal);
    EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
    ExpectWholeTrace(ReadFile(m_folder / "t.csv"));
    EXPECT_TRUE(fs::exists(m_folder / "s.png"));
    const Outcome replay =
        RunProgram(kProgram, {"--headless", "--replay", "r.trun", "--trace", "replayed.csv"}, m_folder);
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(ReadFile(m_folder / "replayed.csv"), ReadFile(m_folder / "t.csv"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedWindowTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& row) {
                             return std::string(row.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
