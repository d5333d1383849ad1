#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace py = pybind11;
using script_test::RunCode;

namespace {

// A script that keeps the state it was given, as most do, and counts its objects' deaths.
const char* kKeeper =
    "\n"
    "class Keeper:\n"
    "    deaths = 0\n"
    "    def __init__(self, state):\n"
    "        self.state = state\n"
    "    def execute(self):\n"
    "        self.state.value += 1\n"
    "    def __del__(self):\n"
    "        Keeper.deaths += 1\n";

int KeeperDeaths() {
    return GetScriptEngine().LookupName("Keeper").attr("deaths").cast<int>();
}

std::unique_ptr<cStateMachine> LoadKeeperMachine() {
    const std::string code = kKeeper;
    std::istringstream in("<states> One Two </states> <state> One 0 <iterate_action> Python Keeper " +
                          std::to_string(code.size()) + code + " </state> <state> Two 0 </state>");
    auto machine = std::make_unique<cStateMachine>();
    EXPECT_TRUE(machine->Load(in));
    return machine;
}

// State -> proxy -> script object -> state: once the machine lets go, the collector frees the whole ring,
// releasing the script object into the running interpreter.
TEST(ScriptLifetime, MachineWithScriptsThatKeepTheirStatesIsFreed) {
    PyGC_Collect();  // Keeper objects of earlier tests would count their deaths on this test's class
    RunCode("Keeper", kKeeper);
    std::unique_ptr<cStateMachine> machine = LoadKeeperMachine();
    std::weak_ptr<cState> first = machine->GetStates()[0];
    machine->Start();
    machine->Update();
    EXPECT_EQ(first.lock()->GetValue(), 1.0f);

    const int before = KeeperDeaths();
    PyGC_Collect();  // while the machine holds the state, nothing of it may go
    EXPECT_FALSE(first.expired());
    machine->Update();
    EXPECT_EQ(first.lock()->GetValue(), 2.0f);

    machine.reset();
    PyGC_Collect();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(KeeperDeaths(), before + 1);
}

TEST(ScriptLifetime, StateHeldNativelyElsewhereStaysWithItsScript) {
    RunCode("Keeper", kKeeper);
    std::unique_ptr<cStateMachine> machine = LoadKeeperMachine();
    std::shared_ptr<cState> kept = machine->GetStates()[0];
    machine.reset();
    PyGC_Collect();
    ASSERT_EQ(kept->GetIterateActions().size(), 1u);
    kept->Iterate();
    EXPECT_EQ(kept->GetValue(), 1.0f);
}

// A proxy that outlives the interpreter it was made in lets go of its object without touching any
// interpreter, and the engine starts again cleanly.
TEST(ScriptLifetime, ProxyOutlivingItsInterpreterIsLetGo) {
    RunCode(
        "Plain",
        "class Plain:\n    def __init__(self, state):\n        pass\n    def execute(self):\n        pass\n");
    auto state = std::make_shared<cState>(0.0f, "S");
    auto proxy = std::make_unique<cPythonScriptedAction>(state, "Plain", "");
    ASSERT_TRUE(GetScriptEngine().Shutdown());
    EXPECT_FALSE(GetScriptEngine().IsRunning());
    EXPECT_THROW(proxy->Execute(), std::logic_error);
    EXPECT_FALSE(GetScriptEngine().RunScript("Plain", "x = 1\n"));
    ASSERT_TRUE(GetScriptEngine().Initialize());
    // A fresh interpreter: nothing of the old namespace, and Vantrel is not brought into __main__.
    for (const char* name : {"Plain", "Vantrel"}) {
        EXPECT_THROW(GetScriptEngine().LookupName(name), error_already_set) << name;
        GetScriptEngine().GetErrorText();
    }
    EXPECT_THROW(proxy->Execute(), std::logic_error);
    proxy.reset();

    RunCode("Plain", "class Plain:\n    def __init__(self, state):\n        state.value = 3\n");
    cPythonScriptedAction fresh(state, "Plain", "");
    EXPECT_EQ(state->GetValue(), 3.0f);
}

}  // namespace
