// The console's inputs (between ticks and at a stop), their places inside a tick and their replay there, and
// the time limit around stops.
#include "fsm/squad_state_machine.h"
#include "script/machine_loader.h"
#include "script/script_debugger.h"
#include "script/script_engine.h"
#include "script/script_watchdog.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// File lines on the right; the code starts on line 7 of the file.
const char* kLooperCode =
    "\n"                                         // 7
    "def helper(n):\n"                           // 8
    "    return n * 2\n"                         // 9
    "\n"                                         // 10
    "class Looper:\n"                            // 11
    "    def __init__(self, source, target):\n"  // 12
    "        self.n = 0\n"                       // 13
    "        self.loop = False\n"                // 14
    "\n"                                         // 15
    "    def should_transition(self):\n"         // 16
    "        self.n += 1\n"                      // 17
    "        twice = helper(self.n)\n"           // 18
    "        while self.loop:\n"                 // 19
    "            pass\n"                         // 20
    "        return twice < 0\n";                // 21

std::string LooperMachine() {
    const std::string code = kLooperCode;
    return "<states>\nLooping\n</states>\n<state>\nLooping 0\n<trans>\nPython Looping Looper " +
           std::to_string(code.size()) + code + "</state>\n";
}

class DebuggerConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        debugger().Reset();
        debugger().ResetConsole();
        member = std::make_unique<cSquadMemberEntity>(&world, 1, 20, 1, 5, 2, 1, 1, 0);
        Load();
    }
    void TearDown() override {
        debugger().Reset();
        SetScriptTimeLimit(limit);
        member->SetStateMachine(nullptr);
        loaded.machine.reset();
    }
    void Load() {
        member->SetStateMachine(nullptr);
        loaded.machine.reset();
        loaded = LoadMachine(member.get(), "looper.stm", LooperMachine(), true);
        ASSERT_TRUE(loaded) << loaded.failure->Explain();
        member->SetStateMachine(loaded.machine.get());
    }
    // One tick of the member's machine, as the document runs one.
    void Tick() {
        debugger().OnTickBegins();
        loaded.machine->Update();
    }
    int Add(int line, const std::string& condition = {}) {
        cScriptBreakpoint breakpoint;
        breakpoint.file = "looper.stm";
        breakpoint.line = line;
        breakpoint.condition = condition;
        return debugger().AddBreakpoint(breakpoint);
    }
    static cScriptDebugger& debugger() { return cScriptDebugger::Get(); }

    const double limit = GetScriptTimeLimit();
    cWorld world;
    std::unique_ptr<cSquadMemberEntity> member;
    MachineLoadResult loaded;
};

TEST_F(DebuggerConsoleTest, ConsoleInputsRunInTheConsolesOwnNamespace) {
    struct Case {
        const char* input;
        bool ok;
        bool statement;
        const char* text;  // the start of the value's or the error's text
        const char* output;
    };
    const Case cases[] = {
        {"1 + 1", true, false, "2", ""},
        {"x = 3", true, true, "", ""},
        {"x * 2", true, false, "6", ""},
        {"print('hi')\nprint('there')", true, true, "", "hi\nthere\n"},
        {"print('shown before the error'); 1 / 0", false, true, "Traceback", "shown before the error\n"},
        {"def f(:", false, false, "  File \"<console>\", line 1", ""},
        {"world.tick, watched, Vantrel.__name__", true, false, "(0, None, 'Vantrel')", ""},
        {"import __main__", true, true, "", ""},
        {"'x' in vars(__main__)", true, false, "False", ""},  // the scripts' names are left alone
        {"'a\\0b'", true, false, "'a\\x00b'", ""},
    };
    for (const Case& c : cases) {
        const cScriptInputResult result = debugger().RunConsoleInput(c.input, cConsoleScene{});
        EXPECT_EQ(result.ok, c.ok) << c.input << ": " << result.text;
        EXPECT_EQ(result.statement, c.statement) << c.input;
        EXPECT_EQ(result.text.rfind(c.text, 0), 0u) << c.input << ": " << result.text;
        EXPECT_EQ(result.output, c.output) << c.input;
        EXPECT_FALSE(result.interrupted) << c.input;
    }
    EXPECT_NE(debugger().RunConsoleInput("1 / 0", {}).text.find("ZeroDivisionError: division by zero"),
              std::string::npos);
    EXPECT_NE(debugger().RunConsoleInput(std::string("1\0", 2), {}).text.find("NUL"), std::string::npos);
    EXPECT_NE(debugger().RunConsoleInput(std::string(kMaxConsoleInputBytes + 1, ' '), {}).text.find("longer"),
              std::string::npos);
    // A new run's console starts empty.
    debugger().ResetConsole();
    EXPECT_NE(debugger().RunConsoleInput("x", {}).text.find("NameError: name 'x' is not defined"),
              std::string::npos);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(DebuggerConsoleTest, ABlockGoesOnUntilItIsWhole) {
    const struct {
        const char* source;
        bool whole;
    } cases[] = {
        {"x = 1", true},
        {"if x:", false},
        {"if x:\n    y = 1", false},
        {"if x:\n    y = 1\n", true},
        {"(1,", false},
        {"1 +", true},
        {"def f(:", true},
        {"", true},
        {"for i in range(3):\n    print(i)\n", true},
        {"'''", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cScriptDebugger::IsCompleteInput(c.source), c.whole) << c.source;
    }
}

TEST_F(DebuggerConsoleTest, AnEndlessInputIsInterruptedAndTheConsoleGoesOn) {
    PyObject* out = PySys_GetObject("stdout");
    PyObject* error = PySys_GetObject("stderr");
    SetScriptTimeLimit(0.05);
    const cScriptInputResult endless = debugger().RunConsoleInput("while True:\n    print('again')", {});
    EXPECT_FALSE(endless.ok);
    EXPECT_TRUE(endless.interrupted);
    EXPECT_NE(endless.text.find("interrupted"), std::string::npos) << endless.text;
    EXPECT_EQ(PySys_GetObject("stdout"), out);
    EXPECT_EQ(PySys_GetObject("stderr"), error);
    EXPECT_EQ(debugger().RunConsoleInput("2 * 21", {}).text, "42");
}

TEST_F(DebuggerConsoleTest, CompletionOffersTheBoundNames) {
    ASSERT_TRUE(debugger().RunConsoleInput("squadron = 1", {}).ok);
    const std::vector<std::string> found = debugger().CompleteConsoleInput("squ", {});
    EXPECT_EQ(found, std::vector<std::string>{"squadron"});
    const std::vector<std::string> inWorld = debugger().CompleteConsoleInput("world.lea", {});
    EXPECT_EQ(inWorld, std::vector<std::string>{"world.leader"});
    const std::vector<std::string> module = debugger().CompleteConsoleInput("Vantrel.SquadLe", {});
    EXPECT_EQ(module, std::vector<std::string>{"Vantrel.SquadLeaderEntity("});
}

// At a stop an input runs in the frame: what it assigns is the frame's, fast locals included. Its place (the
// call of the tick, the line of the call) finds the same moment when the tick is run again, here with a
// condition that runs script code of its own at recording time only.
TEST_F(DebuggerConsoleTest, AnInputAtAStopRunsInTheFrameAndAgainAtItsPlace) {
    Add(21, "helper(1) > 0");
    cScriptInputPlace place;
    std::vector<std::string> seen;
    debugger().SetStopHandler([&](cScriptStop& stop) {
        seen.push_back(stop.Frames().front().function + ":" + std::to_string(stop.Frames().front().line));
        if (seen.size() == 1) {
            place = stop.PlaceOf(0);
            EXPECT_TRUE(stop.Run(0, "twice = -1", {}).ok);
            EXPECT_EQ(stop.Evaluate(0, "twice").text, "-1");
            const cScriptInputResult assigned = stop.Run(0, "self.n = 40", {});
            EXPECT_TRUE(assigned.ok && assigned.statement);
        } else {
            EXPECT_EQ(stop.Evaluate(0, "self.n").text, "41");
        }
        return cDebugCommand::kContinue;
    });
    Tick();
    Tick();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "should_transition:21");
    EXPECT_EQ(place.call, 1u);

    // A fresh machine, the debugger suspended as a rebuild has it: the input runs where it was typed.
    debugger().ClearBreakpoints();
    Load();
    debugger().SetSuspended(true);
    int replayed = 0;
    debugger().ArmReplay({{place, "self.n = 40", {}}},
                         [&](const cScriptDebugger::ReplayInput& input, const cScriptInputResult& result) {
                             EXPECT_EQ(input.place, place);
                             EXPECT_TRUE(result.ok) << result.text;
                             ++replayed;
                         });
    EXPECT_TRUE(debugger().IsTracing());
    Tick();
    EXPECT_EQ(debugger().DisarmReplay(), 0u);
    EXPECT_EQ(replayed, 1);
    EXPECT_FALSE(debugger().IsTracing());
    debugger().SetSuspended(false);
    Add(17);
    seen.clear();
    debugger().SetStopHandler([&](cScriptStop& stop) {
        seen.push_back(stop.Evaluate(0, "self.n").text);
        return cDebugCommand::kContinue;
    });
    Tick();
    EXPECT_EQ(seen, std::vector<std::string>{"40"});

    // A place the tick never reaches is told back.
    debugger().ClearBreakpoints();
    debugger().ArmReplay({{cScriptInputPlace{1, 999, 0}, "self.n = 0", {}}}, nullptr);
    Tick();
    EXPECT_EQ(debugger().DisarmReplay(), 1u);
}

// While a stop waits, its call does not run against the time limit, whatever kind of stop it is; once it
// goes on, the limit counts for it again (an endless loop after the stop is interrupted).
TEST_F(DebuggerConsoleTest, TheTimeLimitStopsCountingAtEveryStop) {
    Add(17);
    std::vector<std::string> reasons;
    std::vector<bool> runningAtStop;
    const cDebugCommand commands[] = {cDebugCommand::kStepInto, cDebugCommand::kStepInto,
                                      cDebugCommand::kStepOut, cDebugCommand::kStepOver,
                                      cDebugCommand::kContinue};
    debugger().SetStopHandler([&](cScriptStop& stop) {
        runningAtStop.push_back(IsScriptRunning());
        reasons.push_back(stop.Reason() + "@" + std::to_string(stop.Frames().front().line));
        if (reasons.size() == 1) {
            EXPECT_TRUE(stop.Run(0, "self.loop = True", {}).ok);
        }
        // The input ran as a call of its own; the stopped call is still not counted.
        EXPECT_FALSE(IsScriptRunning());
        return commands[std::min(reasons.size(), std::size(commands)) - 1];
    });
    SetScriptTimeLimit(0.05);
    bool failed = false;
    try {
        Tick();
    } catch (const error_already_set&) {
        failed = true;
    }
    SetScriptTimeLimit(limit);
    EXPECT_TRUE(failed);
    const std::string failure = GetScriptEngine().TakeScriptReport().reason;
    EXPECT_NE(failure.find("interrupted"), std::string::npos) << failure;
    ASSERT_GE(reasons.size(), 4u);
    EXPECT_EQ(reasons[0], "breakpoint 1@17");
    EXPECT_EQ(reasons[2], "step@9");
    for (std::size_t i = 0; i < runningAtStop.size(); ++i) {
        EXPECT_FALSE(runningAtStop[i]) << reasons[i];
    }

    // A stop at the next call of one entity: the calls of the others run on.
    debugger().ClearBreakpoints();
    Load();
    reasons.clear();
    runningAtStop.clear();
    debugger().SetStopHandler([&](cScriptStop& stop) {
        runningAtStop.push_back(IsScriptRunning());
        reasons.push_back(stop.Reason() + "@" + std::to_string(stop.Frames().front().line));
        return cDebugCommand::kContinue;
    });
    const cSquadMemberEntity other(&world, 2, 20, 1, 5, 2, 1, 1, 0);
    debugger().StopAtNextScriptCall(&other);
    Tick();
    EXPECT_TRUE(reasons.empty());
    EXPECT_TRUE(debugger().IsWaitingForNextCall());
    debugger().StopAtNextScriptCall(member.get());
    Tick();
    EXPECT_EQ(reasons, std::vector<std::string>{"next script call@17"});
    EXPECT_EQ(runningAtStop, std::vector<bool>{false});
    EXPECT_FALSE(debugger().IsWaitingForNextCall());
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

}  // namespace
