#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

// Another Python first on PATH (pyenv, conda, a virtual environment) has a standard library of its own;
// the program must still start the interpreter it is linked with. The stand-in here is one whose every
// module refuses to load, so taking its library fails the run at once.
TEST_F(RunTest, AnotherPythonFirstOnThePathIsNotTheOneTheScriptsRunIn) {
    UseExampleScenario();
    const fs::path other = m_folder / "other-python";
    fs::create_directories(other / "bin");
    fs::create_directories(other / "lib/python3.11/encodings");
    fs::create_directories(other / "lib/python3.11/lib-dynload");
    WriteFile(other / "bin/python3", "#!/bin/sh\nexit 1\n");
    ::chmod((other / "bin/python3").c_str(), 0755);
    const std::string refuse = "raise ImportError('the standard library of another Python')\n";
    WriteFile(other / "lib/python3.11/os.py", refuse);
    WriteFile(other / "lib/python3.11/encodings/__init__.py", refuse);

    const char* was = std::getenv("PATH");
    const std::string path = was != nullptr ? std::string(was) : std::string("/usr/bin:/bin");
    ::setenv("PATH", ((other / "bin").string() + ":" + path).c_str(), 1);
    const Outcome outcome = RunProgram(kProgram, {"--headless", "--ticks", "5", "--trace", "t.csv"}, m_folder);
    ::setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("another Python"), std::string::npos) << outcome.err;
    EXPECT_TRUE(fs::exists(m_folder / "t.csv"));
}

}  // namespace
