// The program as a command-line tool among others: every message on the error stream a line of its own, once.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::size_t FileSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

// The signal's line comes from another thread than the run's own "stopped after" line; each must stay whole
// whichever is written first. Every line is one message: it begins with the program's name, and only once.
TEST_F(RunTest, MessagesOfASignalAndOfTheRunAreWholeLines) {
    UseExampleScenario();
    const Outcome outcome =
        RunProgram(kProgram, {"--headless", "--ticks", "10000000", "--seed", "5", "--trace", "t.csv"}, m_folder,
                   std::chrono::seconds(120), [&] { return FileSize(m_folder / "t.csv") > 100000u; }, SIGINT);
    EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.back(), '\n');
    for (const std::string& line : Lines(outcome.err)) {
        EXPECT_EQ(line.rfind("trellwick: ", 0), 0u) << line;
        EXPECT_EQ(Count(line, "trellwick:"), 1u) << line;
    }
    EXPECT_EQ(Count(outcome.err, "SIGINT: stopping"), 1u) << outcome.err;
    EXPECT_EQ(Count(outcome.err, "stopped after"), 1u) << outcome.err;
}

// A trace that cannot take its first line is reported once, and the run ends at once.
TEST_F(RunTest, AnUnwritableTraceIsReportedOnce) {
    UseExampleScenario();
    const Outcome outcome = Trellwick({"--headless", "--ticks", "3", "--trace", "/dev/full"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "trellwick: cannot write the trace '/dev/full': " + std::string(std::strerror(ENOSPC)) +
                               "\n");
}

}  // namespace
