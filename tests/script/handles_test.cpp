#include "fsm/squad_state_machine.h"
#include "script/machine_loader.h"
#include "script/script_engine.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using script_test::RunCode;

// A member's machine whose action keeps its entity and its state in module globals, as a careless script
// would; `kept` names the globals.
std::string KeepingMachine(const std::string& kept) {
    const std::string code = "\nclass Keeper" + kept + ":\n    def __init__(self, state):\n        global " +
                             kept + "_entity, " + kept + "_state\n        " + kept +
                             "_entity = state.entity()\n        " + kept +
                             "_state = state\n    def execute(self):\n        pass\n";
    return "<states>\nKeeping\n</states>\n<state>\nKeeping 0\n<iterate_action>\nPython Keeper" + kept + " " +
           std::to_string(code.size()) + code + "</state>\n";
}

// What the code `use` raises, run in the shared namespace: "ReferenceError: ..." or "no error".
std::string Raised(const std::string& use) {
    RunCode("use", "import Vantrel\ntry:\n    " + use +
                       "\n    raised = 'no error'\nexcept Exception as error:\n"
                       "    raised = type(error).__name__ + ': ' + str(error)\n");
    return GetScriptEngine().LookupName("raised").cast<std::string>();
}

// Entities and states a script kept refuse to be used once the world they belonged to is gone, whether
// the entity was a member or the leader; a world built afterwards works as before.
TEST(ScriptHandles, AKeptEntityIsRefusedOnceItsWorldIsGone) {
    cWorld world;
    auto member = std::make_unique<cSquadMemberEntity>(&world, 7, 20, 1, 5, 2, 1, 1, 0);
    auto leader = std::make_unique<cSquadLeaderEntity>(&world, 8, 20, 1, 5, 2, 1, 1, 0);
    MachineLoadResult memberMachine = LoadMachine(member.get(), "member.stm", KeepingMachine("m"), true);
    MachineLoadResult leaderMachine = LoadMachine(leader.get(), "leader.stm", KeepingMachine("l"), true);
    ASSERT_TRUE(memberMachine && leaderMachine);
    EXPECT_EQ(Raised("m_entity.goal_reached()"), "no error");
    EXPECT_EQ(Raised("l_entity.squad_arrived_at_goal()"), "no error");

    memberMachine.machine.reset();
    leaderMachine.machine.reset();
    member.reset();
    leader.reset();
    const std::string gone = " no longer exists: its world was rebuilt, or the program is closing";
    EXPECT_EQ(Raised("m_entity.goal_reached()"), "ReferenceError: entity 7" + gone);
    EXPECT_EQ(Raised("m_entity.on_goal_reached()"), "ReferenceError: entity 7" + gone);
    EXPECT_EQ(Raised("l_entity.send_squad_to_random_poi()"), "ReferenceError: entity 8" + gone);
    EXPECT_EQ(Raised("l_entity.has_valid_path()"), "ReferenceError: entity 8" + gone);
    EXPECT_EQ(Raised("m_state.entity()"), "ReferenceError: the entity of state Keeping" + gone);
    EXPECT_EQ(Raised("Vantrel.SquadState(m_entity, 'x')"), "ReferenceError: entity 7" + gone);
    EXPECT_EQ(Raised("m_state.value"), "no error");  // the state itself is the script's now

    // A new world's entities, wherever they are placed, are live, also through a kept object.
    auto again = std::make_unique<cSquadMemberEntity>(&world, 9, 20, 1, 5, 2, 1, 1, 0);
    MachineLoadResult fresh = LoadMachine(again.get(), "member.stm", KeepingMachine("f"), true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Raised("f_entity.goal_reached()"), "no error");
    EXPECT_EQ(Raised("f_state.entity().has_valid_path()"), "no error");
    fresh.machine.reset();
    RunCode("use", "del m_entity, m_state, l_entity, l_state, f_entity, f_state, raised\n");
}

// A kept entity stays refused when a later entity is made at the very address of the dead one: the later
// one gets an object of its own, and the kept one does not come back to life through it.
TEST(ScriptHandles, AKeptEntityStaysRefusedWhenItsAddressIsReused) {
    cWorld world;
    alignas(cSquadMemberEntity) unsigned char storage[sizeof(cSquadMemberEntity)];
    auto* first = new (storage) cSquadMemberEntity(&world, 7, 20, 1, 5, 2, 1, 1, 0);
    MachineLoadResult machine = LoadMachine(first, "member.stm", KeepingMachine("old"), true);
    ASSERT_TRUE(machine);
    machine.machine.reset();
    first->~cSquadMemberEntity();

    auto* second = new (storage) cSquadMemberEntity(&world, 9, 20, 1, 5, 2, 1, 1, 0);
    MachineLoadResult again = LoadMachine(second, "member.stm", KeepingMachine("new"), true);
    ASSERT_TRUE(again);
    EXPECT_EQ(Raised("new_entity.goal_reached()"), "no error");
    EXPECT_EQ(Raised("old_entity.goal_reached()"),
              "ReferenceError: entity 7 no longer exists: its world was rebuilt, or the program is closing");
    EXPECT_EQ(Raised("assert old_entity is not new_entity and old_entity is not new_state.entity()"),
              "no error");
    again.machine.reset();
    second->~cSquadMemberEntity();
    RunCode("use", "del old_entity, old_state, new_entity, new_state, raised\n");
}

}  // namespace

namespace {

// Handlers registered with atexit run when the program asks, under the watchdog, each once; one that
// fails does not keep the next from running.
TEST(ScriptExit, ExitHandlersRunOnceWhenAsked) {
    RunCode("exits",
            "import atexit\n"
            "exit_calls = []\n"
            "def failing_exit():\n"
            "    raise RuntimeError('at exit')\n"
            "atexit.register(exit_calls.append, 'second')\n"
            "atexit.register(failing_exit)\n"
            "atexit.register(exit_calls.append, 'first')\n");
    GetScriptEngine().RunExitHandlers();
    GetScriptEngine().RunExitHandlers();
    EXPECT_EQ(GetScriptEngine().LookupName("exit_calls").cast<std::vector<std::string>>(),
              (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    RunCode("exits", "del exit_calls, failing_exit\n");
}

// A thread a script started that does not end is waited for a moment, not for ever.
TEST(ScriptExit, AThreadThatDoesNotEndDoesNotHoldTheStop) {
    RunCode("threads",
            "import threading, time\n"
            "thread_stop = threading.Event()\n"
            "busy_thread = threading.Thread(target=thread_stop.wait)\n"
            "busy_thread.start()\n"
            "kept_shutdown = threading._shutdown\n");
    GetScriptEngine().ReleaseScriptThreads();
    RunCode("threads",
            "assert busy_thread.is_alive()\n"
            "thread_stop.set()\n"
            "busy_thread.join()\n"
            "threading._shutdown = kept_shutdown\n"
            "del thread_stop, busy_thread, kept_shutdown\n");
}

}  // namespace
