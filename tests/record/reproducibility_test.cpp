/*
 * Runs short script texts through ReproducibilityWarnings and checks which imports are warned
 * about, in what order, and that each warning opens with the file name, and in one case the line
 * number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/reproducibility.h"

namespace {

TEST(ReproducibilityWarnings, NameEachRiskyImportWithItsLine) {
    const struct {
        const char* code;
        std::vector<std::string> modules;  // warned about, in order
    } cases[] = {
        {"import Vantrel\nimport math\n", {}},
        {"import time\n", {"time"}},
        {"  import datetime as dt\n", {"datetime"}},
        {"from threading import Thread\n", {"threading"}},
        {"import os, random  # dice\n", {"random"}},
        {"import random.seed\n", {"random"}},
        {"from time.x import y\n", {"time"}},
        {"import timeit\nimport randomness\n# import time\nx = 'import time'\n", {}},
        {"import time\r\nimport random\r\n", {"time", "random"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> warnings = ReproducibilityWarnings("F.stm", c.code);
        // A fatal check, because the loop below indexes c.modules by the position of each warning.
        ASSERT_EQ(warnings.size(), c.modules.size()) << c.code;
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            // The colon ends the module name, so a warning about timeit could not pass for one
            // about time.
            EXPECT_NE(warnings[i].find("imports " + c.modules[i] + ":"), std::string::npos) << warnings[i];
            EXPECT_EQ(warnings[i].rfind("F.stm:", 0), 0u) << warnings[i];
        }
    }
    EXPECT_EQ(ReproducibilityWarnings("L.stm", "x = 1\n\nimport time\n").front().substr(0, 8), "L.stm:3:");
}

}  // namespace
