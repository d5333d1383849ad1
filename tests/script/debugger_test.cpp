#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/machine_loader.h"
#include "script/script_debugger.h"
#include "script/script_watchdog.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/script/squad_scenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A member's machine with one state whose transition counts its calls through a helper. Line numbers of
// the file are in the comments on the right of each code line (the code starts on line 7).
const char* kCounterCode =
    "\n"                                              // 7: the line of the length
    "# counts the calls\n"                            // 8
    "def helper(n):\n"                                // 9
    "    doubled = n * 2\n"                           // 10
    "    return doubled\n"                            // 11
    "\n"                                              // 12
    "class Counter:\n"                                // 13
    "    def __init__(self, source, target):\n"       // 14
    "        self.member = source.entity()\n"         // 15
    "        self.n = 0\n"                            // 16
    "\n"                                              // 17
    "    def should_transition(self):\n"              // 18
    "        self.n += 1\n"                           // 19
    "        twice = helper(self.n)\n"                // 20
    "        return twice < 0\n";                     // 21

std::string CounterMachine() {
    const std::string code = kCounterCode;
    return "<states>\nCounting\n</states>\n<state>\nCounting 0\n<trans>\nPython Counting Counter " +
           std::to_string(code.size()) + code + "</state>\n";
}

// One member in a world of its own, driven by the counter machine loaded as "counter.stm", and a
// debugger that starts clean and is clean again after the test.
class DebuggerTest : public testing::Test {
protected:
    void SetUp() override {
        debugger().Reset();
        debugger().SetMessageSink([this](const std::string& message) { messages.push_back(message); });
        member = std::make_unique<cSquadMemberEntity>(&world, 1, 20, 1, 5, 2, 1, 1, 0);
        Load();
    }
    // A fresh machine, its counter at 0.
    void Load() {
        member->SetStateMachine(nullptr);
        loaded.machine.reset();
        loaded = LoadMachine(member.get(), "counter.stm", CounterMachine(), true);
        ASSERT_TRUE(loaded) << loaded.failure->Explain();
        member->SetStateMachine(loaded.machine.get());
    }
    void TearDown() override {
        debugger().Reset();
        member->SetStateMachine(nullptr);
        loaded.machine.reset();
    }
    static cScriptDebugger& debugger() { return cScriptDebugger::Get(); }
    void Step() { loaded.machine->Update(); }

    int Add(int line, const std::string& condition = {}, int hitCount = 0, const std::string& log = {}) {
        cScriptBreakpoint breakpoint;
        breakpoint.file = "counter.stm";
        breakpoint.line = line;
        breakpoint.condition = condition;
        breakpoint.hitCount = hitCount;
        breakpoint.logMessage = log;
        return debugger().AddBreakpoint(breakpoint);
    }

    // Every stop as "function:line", answered by the commands in turn (Continue once they run out).
    std::vector<std::string> stops;
    std::vector<std::string> messages;
    void Answer(std::vector<cDebugCommand> commands) {
        debugger().SetStopHandler([this, commands, next = std::size_t{0}](cScriptStop& stop) mutable {
            const cScriptFrame& top = stop.Frames().front();
            stops.push_back(top.function + ":" + std::to_string(top.line));
            return next < commands.size() ? commands[next++] : cDebugCommand::kContinue;
        });
    }

    cWorld world;
    std::unique_ptr<cSquadMemberEntity> member;
    MachineLoadResult loaded;
};

// A breakpoint on a line without code moves to the next line a call runs, and says so; a file line and
// its block's line map both ways.
TEST_F(DebuggerTest, BreakpointsArePlacedOnTheNextLineWithCode) {
    struct Case {
        int asked;
        int placed;  // 0: none
        bool moved;
    };
    for (const Case c : {Case{19, 19, false}, Case{17, 19, true}, Case{18, 19, true}, Case{8, 10, true},
                         Case{13, 15, true}, Case{22, 0, false}, Case{1, 10, true}}) {
        messages.clear();
        const int id = Add(c.asked);
        const auto all = debugger().Breakpoints();
        ASSERT_EQ(all.back().id, id);
        EXPECT_EQ(all.back().resolvedLine, c.placed) << "line " << c.asked;
        if (c.moved) {
            ASSERT_EQ(messages.size(), 1u) << "line " << c.asked;
            EXPECT_NE(messages[0].find("moved to line " + std::to_string(c.placed)), std::string::npos)
                << messages[0];
        } else if (c.placed == 0) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("no Python code runs"), std::string::npos) << messages[0];
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0];
        }
        debugger().RemoveBreakpoint(id);
    }
    EXPECT_EQ(debugger().FileLineOf("Counter", 13), 19);
    EXPECT_EQ(debugger().CodeLineOf("counter.stm", 19), (std::pair<std::string, int>("Counter", 13)));
    EXPECT_EQ(debugger().CodeLineOf("counter.stm", 3).first, "");
}

// The tracing is there only while a breakpoint or a step is: a run without them calls no debugger code.
TEST_F(DebuggerTest, TracesOnlyWhileABreakpointOrAStepExists) {
    const auto traced = [] { return PyThreadState_Get()->c_tracefunc != nullptr; };
    EXPECT_FALSE(traced());
    const int id = Add(19);
    EXPECT_TRUE(traced());
    EXPECT_TRUE(debugger().RemoveBreakpoint(id));
    EXPECT_FALSE(traced());

    Answer({});
    debugger().StopAtNextScriptCall();
    EXPECT_TRUE(traced());
    Step();
    EXPECT_EQ(stops, (std::vector<std::string>{"should_transition:19"}));
    EXPECT_FALSE(traced()) << "a step that ended and no breakpoint: the tracing goes";
}

// Step Over walks the lines of the frame, Step Into enters the helper, Step Out goes back to the caller;
// a step past the end of the call stops at the next script call.
TEST_F(DebuggerTest, StepsWalkTheLines) {
    Add(19);
    Answer({cDebugCommand::kStepOver, cDebugCommand::kStepInto, cDebugCommand::kStepOver,
            cDebugCommand::kStepOut, cDebugCommand::kContinue});
    Step();
    EXPECT_EQ(stops, (std::vector<std::string>{"should_transition:19", "should_transition:20", "helper:10",
                                               "helper:11", "should_transition:21"}));
    stops.clear();
    // Step Over at the last line leaves the call: the next script call is where it stops.
    debugger().ClearBreakpoints();
    Add(21);
    Answer({cDebugCommand::kStepOver, cDebugCommand::kContinue});
    Step();
    EXPECT_EQ(stops, (std::vector<std::string>{"should_transition:21"}));
    debugger().ClearBreakpoints();
    Step();
    EXPECT_EQ(stops, (std::vector<std::string>{"should_transition:21", "should_transition:19"}));
}

// Conditions, hit counts and log points; a condition that raises is reported once and taken as true.
TEST_F(DebuggerTest, ConditionsHitCountsAndLogPoints) {
    struct Case {
        std::string condition;
        int hitCount;
        std::string log;
        std::vector<std::string> stops;   // over five calls
        std::size_t messages;
    };
    const std::vector<Case> cases = {
        {"self.n == 3", 0, "", {"should_transition:20"}, 0},
        {"", 4, "", {"should_transition:20", "should_transition:20"}, 0},
        {"self.n % 2 == 1", 2, "", {"should_transition:20", "should_transition:20"}, 0},
        {"1 / 0", 0, "", std::vector<std::string>(5, "should_transition:20"), 1},
        {"self.n >", 0, "", std::vector<std::string>(5, "should_transition:20"), 1},
        {"", 0, "n={self.n} twice={helper(self.n)} {{kept}} {nope}", {}, 5},
    };
    for (const Case& c : cases) {
        debugger().ClearBreakpoints();
        Load();
        stops.clear();
        messages.clear();
        Add(20, c.condition, c.hitCount, c.log);
        Answer({});
        for (int call = 0; call < 5; ++call) {
            Step();
        }
        EXPECT_EQ(stops, c.stops) << c.condition << c.log;
        EXPECT_EQ(messages.size(), c.messages) << c.condition << c.log;
    }
    ASSERT_FALSE(messages.empty());
    // The last case's log lines: the values at each call, braces doubled kept, an unknown name shown.
    EXPECT_NE(messages[0].find("counter.stm:20: n="), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("{kept} <NameError"), std::string::npos) << messages[0];
}

// At a stop: frames at their file lines with state, element and entity; locals with the simulation's
// objects expanded; evaluation in any frame; and the watchdog sees no running call meanwhile.
TEST_F(DebuggerTest, AStopShowsFramesLocalsAndEvaluates) {
    Add(10);
    bool seen = false;
    debugger().SetStopHandler([&](cScriptStop& stop) -> cDebugCommand {
        seen = true;
        EXPECT_FALSE(IsScriptRunning()) << "a stopped call must not run against the time limit";
        EXPECT_TRUE(debugger().IsStopped());
        const auto& frames = stop.Frames();
        EXPECT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[0].file, "counter.stm");
        EXPECT_EQ(frames[0].line, 10);
        EXPECT_EQ(frames[0].function, "helper");
        EXPECT_EQ(frames[1].line, 20);
        EXPECT_EQ(frames[1].state, "Counting");
        EXPECT_EQ(frames[1].element, "state Counting, transition 1 (Python class Counter)");
        EXPECT_NE(frames[1].entity.find("Squad Member"), std::string::npos) << frames[1].entity;

        const auto locals = stop.Locals(1);
        if (locals.empty()) {
            ADD_FAILURE() << "no locals";
            return cDebugCommand::kContinue;
        }
        EXPECT_EQ(locals[0].name, "self");
        const auto kept = std::find_if(locals[0].children.begin(), locals[0].children.end(),
                                         [](const cScriptValue& v) { return v.name == "member"; });
        EXPECT_NE(kept, locals[0].children.end());
        if (kept != locals[0].children.end()) {
            EXPECT_EQ(kept->type, "SquadEntity");
            std::vector<std::string> parts;
            for (const cScriptValue& part : kept->children) {
                parts.push_back(part.name);
            }
            EXPECT_EQ(parts, (std::vector<std::string>{"position", "goal", "waypoint", "route", "state"}));
        }
        EXPECT_EQ(stop.Locals(0).at(0).name, "n");
        EXPECT_EQ(stop.Locals(0).at(0).text, "1");

        EXPECT_EQ(stop.Evaluate(0, "n * 10").text, "10");
        EXPECT_EQ(stop.Evaluate(1, "self.n + 1").text, "2");
        EXPECT_EQ(stop.Evaluate(1, "self.member.goal_reached()").text, "1");
        const cScriptEvaluation missing = stop.Evaluate(0, "nothing_here");
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.text, "NameError: name 'nothing_here' is not defined");
        EXPECT_NE(stop.Evaluate(0, "n = 5").text.find("only an expression"), std::string::npos);
        EXPECT_NE(stop.Evaluate(0, "(n := 5)").text.find("may not assign"), std::string::npos);
        EXPECT_EQ(stop.Evaluate(0, "n").text, "1");

        // An evaluation that never ends is cut off by the time limit, which counts for it alone.
        const double limit = GetScriptTimeLimit();
        SetScriptTimeLimit(0.05);
        const cScriptEvaluation endless = stop.Evaluate(0, "any(x for x in iter(int, 1))");
        SetScriptTimeLimit(limit);
        EXPECT_FALSE(endless.ok);
        EXPECT_NE(endless.text.find("interrupted"), std::string::npos) << endless.text;
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        return cDebugCommand::kContinue;
    });
    Step();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(debugger().IsStopped());
    EXPECT_EQ(loaded.machine->GetCurrentState()->GetName(), "Counting");
}

// Detaching (the window closes, a signal arrives) lets the stopped call finish and stops nothing more.
TEST_F(DebuggerTest, DetachLetsTheRunGoOn) {
    Add(19);
    Answer({cDebugCommand::kDetach});
    Step();
    Step();
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_TRUE(debugger().IsDetached());
    EXPECT_FALSE(debugger().IsTracing());
}

// The demonstration: a breakpoint in the member machine's AtGoal transition stops in a member's call,
// where the locals show the member and its goal; Step Over goes on line by line, Continue runs on.
TEST(DebuggerDemonstration, StopsInAtGoal) {
    cScriptDebugger& debugger = cScriptDebugger::Get();
    debugger.Reset();
    script_test::SquadScenario scenario;
    ASSERT_TRUE(scenario.Build(TRELLWICK_DATA_DIR, 3, 20261222));
    const std::string file = std::string(TRELLWICK_DATA_DIR) + "/SquadMember.stm";
    std::ifstream in(file);
    std::string line;
    int number = 0;
    int classLine = 0;
    int returnLine = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.find("class AtGoal") != std::string::npos) {
            classLine = number;
        } else if (classLine > 0 && returnLine == 0 && line.find("return") != std::string::npos &&
                   number > classLine + 4) {
            returnLine = number;
        }
    }
    ASSERT_GT(returnLine, 0);
    cScriptBreakpoint breakpoint;
    breakpoint.file = "SquadMember.stm";
    breakpoint.line = classLine + 4;  // def should_transition: moves to its one line
    debugger.AddBreakpoint(breakpoint);
    std::vector<std::string> seen;
    debugger.SetStopHandler([&](cScriptStop& stop) -> cDebugCommand {
        const cScriptFrame& top = stop.Frames().front();
        seen.push_back(top.function + ":" + std::to_string(top.line) + " " + stop.Reason());
        if (seen.size() == 1) {
            EXPECT_EQ(top.file, file);
            EXPECT_EQ(top.element, "state Walking, transition 1 (Python class AtGoal)");
            EXPECT_EQ(top.entity, "entity 1 (Squad Member)");
            const auto locals = stop.Locals(0);
            EXPECT_EQ(locals.at(0).name, "self");
            const auto& member = locals.at(0).children.at(0);
            EXPECT_EQ(member.name, "member");
            EXPECT_EQ(member.text, "entity 1 (Squad Member)");
            EXPECT_EQ(member.children.at(1).name, "goal");
            EXPECT_EQ(member.children.at(1).text.front(), '(');
            return cDebugCommand::kStepOver;
        }
        debugger.ClearBreakpoints();
        return cDebugCommand::kContinue;
    });
    for (int tick = 0; tick < 3 && seen.size() < 2; ++tick) {
        scenario.Tick();
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "should_transition:" + std::to_string(returnLine) + " breakpoint 1");
    EXPECT_NE(seen[1].find(" step"), std::string::npos) << seen[1];
    debugger.Reset();
}

// Where every entity stands and how it looks, bit for bit, tick after tick.
std::vector<std::string> Fingerprints(script_test::SquadScenario& scenario, int ticks) {
    std::vector<std::string> prints;
    for (int tick = 0; tick < ticks; ++tick) {
        scenario.Tick();
        std::string print;
        std::vector<const cSquadEntity*> entities(scenario.members.begin(), scenario.members.end());
        entities.push_back(scenario.leader);
        for (const cSquadEntity* entity : entities) {
            const float numbers[] = {entity->m_position.x, entity->m_position.y, entity->m_position.z,
                                     entity->m_velocity.x, entity->m_velocity.y, entity->m_goal.x,
                                     entity->m_goal.y};
            print.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
            print += std::to_string(entity->m_colour) + " ";
            const auto& state = entity->GetStateMachine()->GetCurrentState();
            print += state->GetName() + " ";
            const float value = state->GetValue();
            print.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        prints.push_back(std::move(print));
    }
    return prints;
}

// A run stopped at breakpoints and walked in steps, with locals read and expressions evaluated at every
// stop, goes exactly as the same run without the debugger: both the demonstration and a run whose
// scripts keep values of their own (a log point reads them every call).
TEST(DebuggerDemonstration, ARunDebuggedGoesAsWithout) {
    cScriptDebugger& debugger = cScriptDebugger::Get();
    debugger.Reset();
    constexpr int kTicks = 900;
    std::vector<std::string> plain;
    {
        script_test::SquadScenario scenario;
        ASSERT_TRUE(scenario.Build(TRELLWICK_DATA_DIR, 3, 77));
        plain = Fingerprints(scenario, kTicks);
    }
    script_test::SquadScenario scenario;
    ASSERT_TRUE(scenario.Build(TRELLWICK_DATA_DIR, 3, 77));
    int stopsSeen = 0;
    debugger.SetMessageSink([](const std::string&) {});
    debugger.SetStopHandler([&](cScriptStop& stop) -> cDebugCommand {
        ++stopsSeen;
        for (std::size_t frame = 0; frame < stop.Frames().size(); ++frame) {
            stop.Locals(frame);
            stop.Evaluate(frame, "self");
        }
        // Walk a few lines in steps now and then, else go on.
        switch (stopsSeen % 4) {
            case 0:
                return cDebugCommand::kStepInto;
            case 1:
                return cDebugCommand::kStepOver;
            case 2:
                return cDebugCommand::kStepOut;
            default:
                return cDebugCommand::kContinue;
        }
    });
    for (const char* name : {"SquadMember.stm", "SquadLeader.stm"}) {
        for (int line = 1; line < 200; line += 9) {
            cScriptBreakpoint breakpoint;
            breakpoint.file = name;
            breakpoint.line = line;
            breakpoint.hitCount = 1 + line % 5;
            breakpoint.condition = line % 2 == 0 ? "True" : "";
            if (line % 3 == 0) {
                breakpoint.logMessage = "{self.__dict__}";
            }
            debugger.AddBreakpoint(breakpoint);
        }
    }
    const std::vector<std::string> debugged = Fingerprints(scenario, kTicks);
    debugger.Reset();
    EXPECT_GT(stopsSeen, 100);
    ASSERT_EQ(debugged.size(), plain.size());
    for (std::size_t tick = 0; tick < plain.size(); ++tick) {
        ASSERT_EQ(debugged[tick], plain[tick]) << "tick " << tick + 1;
    }
}

}  // namespace
