#include "fsm/squad_state_machine.h"
#include "script/debug_adapter.h"
#include "script/machine_loader.h"
#include "script/script_debugger.h"
#include "script/script_engine.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

#include <gtest/gtest.h>
#include <pybind11/eval.h>

#include <memory>
#include <string>

// In a program of its own: debugpy, once imported and tracing, stays for the interpreter's life.

namespace {

// One transition's code; the file puts its first line on the line of the length, so "self.n += 1" (line 7
// of the code) is line 7 + `before` of the file, where `before` is the lines of the file above that one.
const char* kCode =
    "\n"
    "class Counter:\n"
    "    def __init__(self, source, target):\n"
    "        self.n = 0\n"
    "\n"
    "    def should_transition(self):\n"
    "        self.n += 1\n"
    "        return self.n < 0\n";
constexpr int kIncrementLine = 7;

// The machine, with `idleStates` states of three lines each before the scripted one.
std::string Machine(int idleStates) {
    std::string states = "<states>\n";
    std::string bodies;
    for (int i = 0; i < idleStates; ++i) {
        states += "Idle" + std::to_string(i) + "\n";
        bodies += "<state>\nIdle" + std::to_string(i) + " 0\n</state>\n";
    }
    const std::string code = kCode;
    return states + "Counting\n</states>\n" + bodies + "<state>\nCounting 0\n<trans>\nPython Counting Counter " +
           std::to_string(code.size()) + code + "</state>\n";
}

// The file's lines above the code's first line: the state list, the idle states, "<state>", the state's
// name and "<trans>".
int LinesBefore(int idleStates) {
    return 1 + (idleStates + 1) + 1 + 3 * idleStates + 3;
}

// What pydevd makes of (file, line) for a breakpoint, and of the compile name's frames: "<Counter>:7".
std::string Evaluate(const std::string& expression) {
    pybind11::dict scope;
    scope["__builtins__"] = pybind11::reinterpret_borrow<pybind11::object>(PyEval_GetBuiltins());
    pybind11::exec("import pydevd, pydevd_file_utils\ndb = pydevd.get_global_debugger()\n", scope);
    return pybind11::str(pybind11::eval(expression, scope)).cast<std::string>();
}

TEST(DebugAdapter, maps_the_files_lines_onto_the_compiled_blocks_and_follows_a_reload) {
    const std::string file = "/scenario/counter.stm";
    cWorld world;
    auto member = std::make_unique<cSquadMemberEntity>(&world, 1, 20, 1, 5, 2, 1, 1, 0);
    MachineLoadResult loaded = LoadMachine(member.get(), file, Machine(0), true);
    ASSERT_TRUE(loaded) << loaded.failure->Explain();

    const cDebugAdapterStart started = StartDebugAdapter({"127.0.0.1", 0});
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_EQ(started.host, "127.0.0.1");
    EXPECT_GT(started.port, 0);
    EXPECT_TRUE(IsDebugAdapterListening());

    // The window's debugger would take the thread's tracing from debugpy: it stays off.
    cScriptBreakpoint breakpoint;
    breakpoint.file = file;
    breakpoint.line = LinesBefore(0) + kIncrementLine;
    cScriptDebugger::Get().AddBreakpoint(breakpoint);
    EXPECT_FALSE(cScriptDebugger::Get().IsTracing());
    cScriptDebugger::Get().Reset();

    // The compile name is a source of its own to pydevd, not a file beside a library.
    EXPECT_EQ(Evaluate("pydevd_file_utils.get_abs_path_real_path_and_base_from_file('Counter')[0]"),
              "<Counter>");
    const auto toServer = [&](int fileLine) {
        return Evaluate("db.source_mapping.map_to_server('" + file + "', " + std::to_string(fileLine) + ")");
    };
    const auto toClient = [&](int codeLine) {
        return Evaluate("db.source_mapping.map_to_client('<Counter>', " + std::to_string(codeLine) + ")");
    };
    EXPECT_EQ(toServer(LinesBefore(0) + kIncrementLine), "('<Counter>', 7, True)");
    EXPECT_EQ(toClient(kIncrementLine), "('" + file + "', " + std::to_string(LinesBefore(0) + kIncrementLine) +
                                            ", True)");

    // The file reloaded with the block further down: the same code line is a later line of the file.
    member->SetStateMachine(nullptr);
    loaded.machine.reset();
    loaded = LoadMachine(member.get(), file, Machine(2), true);
    ASSERT_TRUE(loaded) << loaded.failure->Explain();
    ServeDebugAdapter(false);
    ASSERT_NE(LinesBefore(2), LinesBefore(0));
    EXPECT_EQ(toServer(LinesBefore(2) + kIncrementLine), "('<Counter>', 7, True)");
    EXPECT_EQ(toClient(kIncrementLine), "('" + file + "', " + std::to_string(LinesBefore(2) + kIncrementLine) +
                                            ", True)");

    StopDebugAdapter();
    loaded.machine.reset();
    member.reset();
}

}  // namespace
