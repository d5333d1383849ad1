// The program as a command-line tool among others: "-" for the standard output, a snapshot in the format its
// name says, every message on the error stream a line of its own and once, --check's lines and no others.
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


// A machine of one state whose enter action is class `name` with `code`; the code begins on line 8.
void WriteMachine(const fs::path& path, const std::string& name, const std::string& code) {
    WriteFile(path, "<states>\nA\n</states>\n<state>\nA 0\n<enter_action>\nPython " + name + " " +
                        std::to_string(code.size()) + "\n" + code + "</state>\n");
}

// --check writes its own lines and nothing else: what scripts print, warn or raise where nobody catches it
// becomes a warning at its line, and a class that is missing is one error, not also a claim that it raised.
TEST_F(RunTest, CheckWritesOnlyItsOwnLines) {
    const std::string fine =
        "class R:\n    def __init__(self, state):\n        pass\n    def execute(self):\n        pass\n";
    struct Case {
        const char* file;
        std::string code;
        const char* expected;  // the lines of the file before its summary line and after it
    };
    const Case cases[] = {
        {"missing.stm", "x = 1\n",
         "missing.stm:7: error: state A, enter action 1 (Python class R): class R is not defined in this file; "
         "defined classes: none\nmissing.stm: machine: not loaded\n"},
        {"warns.stm", "x = (1 is 1)\nimport warnings\nwarnings.warn('careful')\n" + fine,
         "warns.stm: machine: 1 state, 0 transitions\n"
         "warns.stm:8: warning: SyntaxWarning: \"is\" with a literal. Did you mean \"==\"?\n"
         "warns.stm:10: warning: UserWarning: careful\n"},
        {"prints.stm", "import sys\nprint('hello')\nsys.stderr.write('no line end')\n" + fine,
         "prints.stm: machine: 1 state, 0 transitions\n"
         "prints.stm: warning: a script wrote to the standard output: hello\n"
         "prints.stm: warning: a script wrote to the standard error stream: no line end\n"},
        {"unraisable.stm",
         "class D:\n    def __del__(self):\n        raise ValueError('in del')\nD()\n"
         "import threading\ndef run():\n    raise KeyError('in thread')\n"
         "t = threading.Thread(target=run)\nt.start()\nt.join()\n" + fine,
         "unraisable.stm: machine: 1 state, 0 transitions\n"
         "unraisable.stm:10: warning: ValueError: in del (raised where nothing could catch it)\n"
         "unraisable.stm:14: warning: a thread a script started raised KeyError: 'in thread'\n"},
        {"at_exit.stm", "import atexit\ndef bye():\n    raise ValueError('at exit')\natexit.register(bye)\n" + fine,
         "at_exit.stm: machine: 1 state, 0 transitions\n"
         "at_exit.stm:10: warning: ValueError: at exit (raised where nothing could catch it)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteMachine(m_folder / c.file, "R", c.code);
        const Outcome outcome = Trellwick({"--check", c.file});
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, c.expected);
    }
    // Two failing files in one check: each failure's lines, no traceback of the interpreter's own.
    WriteMachine(m_folder / "a_raises.stm", "R", "raise ValueError('first')\n");
    WriteMachine(m_folder / "b_raises.stm", "R", "import sys\nsys.stderr.write('x')\nraise ValueError('second')\n");
    const Outcome both = Trellwick({"--check", "a_raises.stm", "b_raises.stm"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "");
    for (const std::string& line : Lines(both.out)) {
        const bool own = line.rfind("a_raises.stm", 0) == 0 || line.rfind("b_raises.stm", 0) == 0 ||
                         line == "Traceback, outermost call first:" || line.rfind("  a_raises.stm:", 0) == 0 ||
                         line.rfind("  b_raises.stm:", 0) == 0;
        EXPECT_TRUE(own) << line;
    }
    EXPECT_NE(both.out.find("b_raises.stm: warning: a script wrote to the standard error stream: x\n"),
              std::string::npos)
        << both.out;
}

// A snapshot is written in the format its name asks for, whatever the case of the extension; a name that asks
// for none is refused before anything runs.
TEST_F(RunTest, ASnapshotHasTheFormatItsNameSays) {
    UseExampleScenario();
    const std::pair<const char*, std::string> cases[] = {
        {"s.png", "\x89PNG\r\n"}, {"s.JPG", "\xff\xd8\xff"}, {"s.jpeg", "\xff\xd8\xff"},
        {"s.svg", "<?xml"},       {"s.pdf", "%PDF-"},
    };
    for (const auto& [file, start] : cases) {
        SCOPED_TRACE(file);
        const Outcome outcome = Trellwick({"--headless", "--ticks", "2", "--seed", "1", "--snapshot", file});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadFile(m_folder / file).substr(0, start.size()), start);
    }
    EXPECT_NE(ReadFile(m_folder / "s.svg").find("<svg"), std::string::npos);
    for (const char* file : {"s.bmp", "snapshot", "s.png.txt"}) {
        SCOPED_TRACE(file);
        const Outcome outcome = Trellwick({"--headless", "--ticks", "2", "--snapshot", file});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("trellwick: --snapshot writes .png, .jpg, .jpeg, .svg or .pdf files; '" +
                                        std::string(file) + "' names none of them\n",
                                    0),
                  0u)
            << outcome.err;
        EXPECT_FALSE(fs::exists(m_folder / file));
    }
}

// "-" as the trace is the standard output: the same rows a file gets, no file named "-", and an existing
// "-" in the folder left alone.
TEST_F(RunTest, ATraceNamedDashGoesToTheStandardOutput) {
    UseExampleScenario();
    WriteFile(m_folder / "-", "not a trace");
    const Outcome toFile = Trellwick({"--headless", "--ticks", "4", "--seed", "9", "--trace", "t.csv"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const Outcome toOutput =
        Trellwick({"--headless", "--ticks", "4", "--seed", "9", "--trace", "-", "--save-run", "r.trun"});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, ReadFile(m_folder / "t.csv"));
    EXPECT_EQ(ReadFile(m_folder / "-"), "not a trace");
    const Outcome replayed = Trellwick({"--headless", "--replay", "r.trun", "--trace", "-"});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, toOutput.out);
}

}  // namespace
