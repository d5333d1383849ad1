// A headless run whose record cannot become a run file that reads back: --save-run says why and writes
// nothing, and a network named on the command line that the run could not carry is refused before it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

class HeadlessJournal : public RunTest {};

TEST_F(HeadlessJournal, ARunThatNoRunFileCouldHoldIsNotSavedAndSaysWhy) {
    UseExampleScenario();
    // A network the reader takes (white space after its last section) but larger than a run file carries.
    const std::string small = ReadFile(m_folder / "demo.wpn");
    const std::string big = small + std::string((std::size_t{64} << 20) + 1, ' ');
    WriteFile(m_folder / "big.wpn", big);
    const struct {
        const char* name;
        bool bigScenario;                    // the scenario's own network is the big one
        std::vector<std::string> arguments;  // after the common ones
        std::string says;
        bool kept;  // the run file that was there is kept
    } cases[] = {
        {"the scenario's own network",
         true,
         {},
         "trellwick: cannot write the run file '" + (m_folder / "r.trun").string() +
             "': the run is too large for a run file that can be read back: the file 'demo.wpn' it carries "
             "holds 65 MiB, more than the 64 MiB a run file may carry of one file; nothing was written",
         true},
        {"a network opened after start-up",
         false,
         {"big.wpn"},
         "The network was not opened. The file 'big.wpn' holds 65 MiB, more than the 64 MiB a run file can "
         "carry of one file",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_folder / "demo.wpn", c.bigScenario ? big : small);
        WriteFile(m_folder / "r.trun", "the run saved before");
        std::vector<std::string> arguments{"--headless", "--ticks", "5", "--save-run", "r.trun"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = Trellwick(arguments);
        EXPECT_NE(outcome.status, 0);
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        if (c.kept) {
            EXPECT_EQ(ReadFile(m_folder / "r.trun"), "the run saved before");
        }
        EXPECT_TRUE(LeftOvers(m_folder).empty());
    }
}

}  // namespace
