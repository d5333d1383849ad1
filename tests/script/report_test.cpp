#include "fsm/state_machine.h"
#include "script/script_engine.h"
#include "script/script_report.h"
#include "script/script_watchdog.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A machine file whose state Walking holds, as its second element of one kind, the Python element under
// test. The element's length token is on line 10, so the class text given to it starts on line 11.
std::string MachineText(bool action, const std::string& className, const std::string& classText) {
    const std::string code = "\n" + classText;
    // The native element in front gives the Python one the number 2 in its report. It must not get
    // in the way: Walking stays at 0 in the transition file, so `> Idle 100` does not fire and the
    // Python transition is still asked.
    return std::string("<states>\nWalking\nIdle\n</states>\n<state>\nWalking 0\n") +
           (action ? "<iterate_action>\nAdd 1\n<iterate_action>\nPython "
                   : "<trans>\n> Idle 100\n<trans>\nPython Idle ") +
           className + " " + std::to_string(code.size()) + code + "</state>\n<state>\nIdle 0\n</state>\n";
}

// What one LoadAndStep left behind. `loaded` stays true when the failure came only while stepping,
// which separates errors at load from errors at run time.
struct Outcome {
    bool loaded = false;
    cScriptReport report;
    std::vector<cScriptWarning> warnings;
};

// Loads the file as the program does and, when it loads, starts the machine and steps it once.
Outcome LoadAndStep(const std::string& file, const std::string& text) {
    Outcome outcome;
    // What earlier tests left unread is not this load's.
    GetScriptEngine().TakeRunScriptReport();
    // Warnings are collected apart from reports, so they have to be emptied separately; a leftover
    // one would upset the tests that expect exactly one warning or none.
    GetScriptEngine().TakeScriptWarnings();
    {
        // The machine is handed a bare stream without a name, so the file name in a report comes
        // from this scope. It stays open until both the report and the warnings have been taken.
        cScriptLoadScope scope(file, text);
        cStateMachine machine;
        std::istringstream in(text);
        try {
            // A script that fails to load makes Load return false, while an error in Update
            // arrives as an exception. By then `loaded` is already true and keeps that value
            // through the catch.
            outcome.loaded = machine.Load(in);
            if (outcome.loaded) {
                machine.Start();
                machine.Update();
            }
        } catch (const error_already_set&) {
        }
        // The exception was swallowed above, but the Python error is still pending and this call
        // reads it. Taking the report also clears the error, which the check after the scope
        // relies on.
        outcome.report = GetScriptEngine().TakeScriptReport();
        outcome.warnings = GetScriptEngine().TakeScriptWarnings();
    }
    // An error left pending here would leak into whatever Python call the next test makes.
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    return outcome;
}

struct BrokenCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string label;
    bool action;
    std::string className;
    std::string classText;  // starts on line 11 of the file
    // False when the fault shows while the file is read: a syntax error, a failing top level, a
    // missing class or a raising `__init__`. A missing method is not among these; such a file
    // loads and fails at its first step.
    bool loads;
    // The innermost script line when the script raised. Without such a line it is the class
    // statement, 11, as for a wrong return value, or the element's own line, 10, when the class
    // does not exist.
    int line;
    // Empty when the failure belongs to no call, as with a class that is not defined.
    std::string call;
    std::string reason;
    std::string text;  // the first layer, exactly
    // Found by GoogleTest through the argument's type; it prints the short label where the default
    // would dump the bytes of the struct.
    friend void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.label; }
};

const char* const kInit = "    def __init__(self, source, target):\n        pass\n";

class BrokenScript : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenScript, IsReportedWithFileLineElementAndReason) {
    const BrokenCase& c = GetParam();
    const Outcome outcome = LoadAndStep("Broken.stm", MachineText(c.action, c.className, c.classText));
    EXPECT_EQ(outcome.loaded, c.loads);
    const cScriptReport& report = outcome.report;
    EXPECT_EQ(report.file, "Broken.stm");
    EXPECT_EQ(report.line, c.line) << report.Details();
    EXPECT_EQ(report.state, "Walking");
    // Elements are counted from 1 within their own kind, so the Python element is number 2 whether
    // it is an action or a transition.
    EXPECT_EQ(report.element, std::string(c.action ? "iterate action 2" : "transition 2") +
                                  " (Python class " + c.className + ")");
    EXPECT_EQ(report.call, c.call);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.text, c.text);
    // The second layer starts like a compiler's message.
    EXPECT_EQ(report.Details().rfind("Broken.stm:" + std::to_string(c.line) + ": error: state Walking, ", 0),
              0u)
        << report.Details();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenScript,
    testing::Values(
        BrokenCase{"Raises", false, "Raiser",
                   std::string("class Raiser:\n") + kInit +
                       "    def should_transition(self):\n        return 1 / 0\n",
                   true, 15, "should_transition", "ZeroDivisionError: division by zero",
                   "\nRaiser: line 6 (should_transition)"},
        BrokenCase{"RaisesTwoCallsDeep", false, "Deeper",
                   std::string("def helper():\n    raise LookupError('gone')\nclass Deeper:\n") + kInit +
                       "    def should_transition(self):\n        return helper()\n",
                   true, 12, "should_transition", "LookupError: gone",
                   "\nDeeper: line 8 (should_transition)\nDeeper: line 3 (helper)"},
        BrokenCase{"ReturnsNone", false, "Quiet",
                   std::string("class Quiet:\n") + kInit + "    def should_transition(self):\n        pass\n",
                   true, 11, "should_transition", "returned None; a transition must return True or False",
                   ""},
        BrokenCase{"ReturnsText", false, "Wordy",
                   std::string("class Wordy:\n") + kInit +
                       "    def should_transition(self):\n        return 'yes'\n",
                   true, 11, "should_transition",
                   "returned a str ('yes'); a transition must return True or False", ""},
        BrokenCase{
            "ReturnsFloat", false, "Vague",
            std::string("class Vague:\n") + kInit + "    def should_transition(self):\n        return 0.5\n",
            true, 11, "should_transition", "returned a float (0.5); a transition must return True or False",
            ""},
        BrokenCase{"MissingClass", false, "Ghost", std::string("class Host:\n") + kInit, false, 10, "",
                   "class Ghost is not defined in this file; defined classes: Host", ""},
        BrokenCase{
            "MissingMethod", false, "Host", std::string("class Host:\n") + kInit, true, 11,
            "should_transition",
            "class Host has no method should_transition; a transition class needs should_transition(self)",
            ""},
        BrokenCase{"MissingExecute", true, "Idler",
                   "class Idler:\n    def __init__(self, state):\n        pass\n", true, 11, "execute",
                   "class Idler has no method execute; an action class needs execute(self)", ""},
        BrokenCase{
            "SyntaxError", false, "Typo",
            std::string("class Typo:\n") + kInit + "    def should_transition(self)\n        return True\n",
            false, 14, "load", "SyntaxError: expected ':'",
            "  File \"Typo\", line 5\n    def should_transition(self)\n                               ^\n"
            "SyntaxError: expected ':'\n"},
        // A text the script compiles itself: its error names the script's line, and the message and the
        // offending line read apart.
        BrokenCase{"SyntaxErrorOfCompiledText", false, "Compiler",
                   std::string("class Compiler:\n") + kInit +
                       "    def should_transition(self):\n        exec('x = (')\n",
                   true, 15, "should_transition", "SyntaxError: '(' was never closed",
                   "'(' was never closed\nx = (\n"},
        BrokenCase{"InitRaises", false, "Picky",
                   "class Picky:\n    def __init__(self, source, target):\n        raise ValueError('no')\n",
                   false, 13, "__init__", "ValueError: no", "\nPicky: line 4 (__init__)"},
        BrokenCase{
            "TopLevelRaises", false, "Early", "raise RuntimeError('top')\nclass Early:\n    pass\n", false,
            11, "load", "RuntimeError: top",
            "Traceback (most recent call last):\n  File \"Early\", line 2, in <module>\nRuntimeError: top\n"},
        BrokenCase{"ActionRaises", true, "Act",
                   "class Act:\n    def __init__(self, state):\n        pass\n    def execute(self):\n"
                   "        undefined_name\n",
                   true, 15, "execute", "NameError: name 'undefined_name' is not defined",
                   "\nAct: line 6 (execute)"}),
    [](const testing::TestParamInfo<BrokenCase>& param) { return param.param.label; });

// What a run without a window prints for a code text that would not run.
TEST(ScriptReport, ALoadFailureOnTheStandardErrorStream) {
    const Outcome outcome = LoadAndStep(
        "Broken.stm", MachineText(false, "Early", "raise RuntimeError('top')\nclass Early:\n    pass\n"));
    const std::string shown = outcome.report.ForStandardError("Unable to Load SquadMember state machine.");
    // `rfind` with position 0 can only match at the start, so this asks whether the output begins
    // with the heading, followed directly by the interpreter's traceback.
    EXPECT_EQ(shown.rfind("Unable to Load SquadMember state machine.\nTraceback", 0), 0u) << shown;
    EXPECT_EQ(
        shown.substr(shown.find("\nBroken.stm")),
        "\nBroken.stm:11: error: state Walking, transition 2 (Python class Early), load: RuntimeError: top\n"
        "Traceback, outermost call first:\n  Broken.stm:11, in <module>\n")
        << shown;
}

TEST(ScriptReport, AClassWithoutItsMethodIsWarnedAtLoad) {
    const Outcome transition =
        LoadAndStep("Broken.stm", MachineText(false, "Host", std::string("class Host:\n") + kInit));
    // Stops the test when the count is wrong, since the next check reads element 0. The same file
    // also fails when stepped, but that goes into the report and adds no second warning.
    ASSERT_EQ(transition.warnings.size(), 1u);
    EXPECT_EQ(
        transition.warnings[0].Text(),
        "Broken.stm:11: warning: state Walking, transition 2 (Python class Host): class Host has no method "
        "should_transition; a transition class needs should_transition(self), so it fails when it runs");
    const Outcome action = LoadAndStep(
        "Broken.stm",
        MachineText(true, "Idler", "class Idler:\n    def __init__(self, state):\n        pass\n"));
    ASSERT_EQ(action.warnings.size(), 1u);
    EXPECT_EQ(action.warnings[0].line, 11);
    EXPECT_NE(action.warnings[0].message.find("iterate action 2 (Python class Idler)"), std::string::npos);
    // A class with its method: nothing to warn about.
    EXPECT_TRUE(LoadAndStep("Fine.stm", MachineText(false, "Fine",
                                                    std::string("class Fine:\n") + kInit +
                                                        "    def should_transition(self):\n"
                                                        "        return False\n"))
                    .warnings.empty());
}

// Lines count line ends as the reader does: a CR LF pair is one.
TEST(ScriptReport, LinesOfAFileWithCarriageReturns) {
    std::string text = MachineText(
        false, "Raiser",
        std::string("class Raiser:\n") + kInit + "    def should_transition(self):\n        return 1 / 0\n");
    // MachineText worked out the code's length with one character per line end, and the conversion
    // leaves that number as it is. The code is therefore read whole only if a CR LF pair counts as
    // one character there too.
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(LoadAndStep("Windows.stm", crlf).report.line, 15);
}

// A recursion without end is reported by its first and last frames, in both layers.
TEST(ScriptReport, ADeepRecursionIsBounded) {
    // The two lines of `down` are 11 and 12 of the file and the call that starts the recursion is
    // 17, so the first frame and the repeated ones can be told apart by line.
    const Outcome outcome = LoadAndStep(
        "Deep.stm", MachineText(false, "Deep",
                                std::string("def down(n):\n    return down(n + 1)\nclass Deep:\n") + kInit +
                                    "    def should_transition(self):\n        return down(0)\n"));
    const cScriptReport& report = outcome.report;
    EXPECT_EQ(report.line, 12);
    EXPECT_EQ(report.reason.rfind("RecursionError: maximum recursion depth exceeded", 0), 0u)
        << report.reason;
    // Python gives up only after a great many nested calls, usually about 1000, so a limit this
    // low holds only if the middle of the stack is dropped. The " frames left out" note must then
    // say so.
    EXPECT_LE(report.frames.size(), 21u);
    EXPECT_NE(report.Details().find(" frames left out"), std::string::npos);
    EXPECT_EQ(report.frames.front(), "Deep.stm:17, in should_transition");
    EXPECT_EQ(report.frames.back(), "Deep.stm:12, in down");
    EXPECT_LE(std::count(report.text.begin(), report.text.end(), '\n'), 41);
    EXPECT_NE(report.text.find(" frames left out\n"), std::string::npos);
    EXPECT_EQ(report.text.rfind("\nDeep: line 8 (should_transition)\nDeep: line 3 (down)\n", 0), 0u);
}

// Four members loading one broken file meet one failure four times; the filter lets one through.
TEST(ScriptReport, OneFailureOfOneFileIsShownOnce) {
    const std::string text = MachineText(false, "Ghost", std::string("class Host:\n") + kInit);
    // Lives across the whole loop because it has to remember what it has already let through. Each
    // round loads the file afresh and brings an equal but separate report.
    cScriptReportFilter filter;
    int shown = 0;
    for (int member = 0; member < 4; ++member) {
        shown += filter.IsNew(LoadAndStep("SquadMember.stm", text).report) ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
    // The text is the same and only the file name differs, which is enough to make the failure
    // new.
    EXPECT_TRUE(filter.IsNew(LoadAndStep("SquadLeader.stm", text).report));
}

// A looping script is interrupted by the watchdog and reported at the line it was running.
TEST(ScriptWatchdog, InterruptsALoopingScript) {
    // Short enough to keep the three endless loops below quick; each of them costs about this
    // long. They cover the places where script code runs: a method, the top level and `__init__`.
    SetScriptTimeLimit(0.2);
    const Outcome transition = LoadAndStep(
        "Spin.stm", MachineText(false, "Spin",
                                std::string("class Spin:\n") + kInit +
                                    "    def should_transition(self):\n        while True: pass\n"));
    // The loop is the code's first statement, so the interrupt comes before anyone looks for a
    // class Stuck, and the report gives the time limit as its reason and not a missing class.
    const Outcome load = LoadAndStep("Spin.stm", MachineText(false, "Stuck", "while True: pass\n"));
    const Outcome init =
        LoadAndStep("Spin.stm", MachineText(false, "Slow",
                                            "class Slow:\n    def __init__(self, source, target):\n"
                                            "        while True:\n            pass\n"));
    SetScriptTimeLimit(2);
    EXPECT_EQ(
        transition.report.Details().rfind("Spin.stm:15: error: state Walking, transition 2 (Python class "
                                          "Spin), should_transition: still running after 0.2 s; interrupted",
                                          0),
        0u)
        << transition.report.Details();
    EXPECT_EQ(transition.report.text, "\nSpin: line 6 (should_transition)");
    EXPECT_EQ(load.report.line, 11);
    EXPECT_EQ(load.report.call, "load");
    EXPECT_EQ(load.report.reason, "still running after 0.2 s; interrupted");
    EXPECT_EQ(init.report.call, "__init__");
    EXPECT_EQ(init.report.reason, "still running after 0.2 s; interrupted");
    // This loop is spread over two lines, `while` on 13 and `pass` on 14, and the interrupt may
    // land on either. The other two loops fit on one line and so allow an exact check.
    EXPECT_TRUE(init.report.line == 13 || init.report.line == 14) << init.report.line;
}

// The report's own calls into a script (str() of what it raised, repr() of what it returned, at load or at
// a tick) are under the time limit too: a __str__ or __repr__ without end is cut off, and the report goes
// without its words.
TEST(ScriptWatchdog, InterruptsTheReportsOwnCalls) {
    const std::string endless =
        "class Endless(Exception):\n    def __str__(self):\n        while True: pass\n";
    struct Case {
        const char* className;
        std::string classText;
        std::string reason;
    } const cases[] = {
        {"Raising",
         endless + "class Raising:\n" + kInit + "    def should_transition(self):\n        raise Endless()\n",
         "Endless"},
        {"Sticky",
         std::string("class Stuck:\n    def __repr__(self):\n        while True: pass\nclass Sticky:\n") +
             kInit + "    def should_transition(self):\n        return Stuck()\n",
         "returned a Stuck; a transition must return True or False"},
        {"AtLoad", endless + "raise Endless()\n", "Endless"},
    };
    SetScriptTimeLimit(0.2);
    for (const Case& c : cases) {
        const Outcome outcome = LoadAndStep("Endless.stm", MachineText(false, c.className, c.classText));
        EXPECT_EQ(outcome.report.reason, c.reason) << c.className;
    }
    SetScriptTimeLimit(2);
    EXPECT_FALSE(IsScriptRunning());
}

// A signal handler's request interrupts the running script with a KeyboardInterrupt; with no script
// running, it is dropped.
TEST(ScriptWatchdog, ASignalRequestInterruptsTheRunningScript) {
    EXPECT_FALSE(RequestScriptInterrupt(SIGINT));
    // With 0 the time limit does not cut in, so the signal is what ends the loop and the reason
    // must name it.
    SetScriptTimeLimit(0);
    // The load's own calls are over long before the transition's loop has run for a while.
    std::thread signaller([] {
        // Waits for the first script call, since a request made earlier would be dropped and the
        // loop would then run to its own end.
        while (!IsScriptRunning()) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RequestScriptInterrupt(SIGTERM);
    });
    const Outcome outcome =
        LoadAndStep("Loop.stm", MachineText(false, "Looper",
                                            std::string("import time\nclass Looper:\n") + kInit +
                                                "    def should_transition(self):\n"
                                                "        end = time.monotonic() + 30\n"
                                                "        while time.monotonic() < end: pass\n"
                                                "        return False\n"));
    // The thread must be joined before it goes out of scope, because destroying a joinable
    // `std::thread` ends the program.
    signaller.join();
    SetScriptTimeLimit(2);
    EXPECT_EQ(outcome.report.reason, "interrupted by SIGTERM");
    EXPECT_EQ(outcome.report.line, 17);
    EXPECT_FALSE(IsScriptRunning());
}

// A report for an error nobody noted still says what the interpreter knows.
TEST(ScriptReport, AnUnnotedErrorGivesItsTypeAndMessage) {
    // Sets the error straight through the C API, with no script and no load scope, so there is no
    // file, element or call to report.
    PyErr_SetString(PyExc_ValueError, "plain");
    const cScriptReport report = GetScriptEngine().TakeScriptReport();
    EXPECT_EQ(report.reason, "ValueError: plain");
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    // Taking a report uses it up: a second call finds neither a pending error nor a stored report.
    EXPECT_TRUE(GetScriptEngine().TakeScriptReport().IsEmpty());
}

}  // namespace
