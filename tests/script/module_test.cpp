/*
 * Checks the Vantrel module from both sides: what a script sees of its classes, and how C++
 * objects look after a script has worked on them. The first tests run a short text through
 * Evaluate, which hands the script variable `result` back to C++ to cast and compare. The
 * SquadScripts tests instead load Python classes into two squad state machines and step them, so
 * the scripts meet entities and states that C++ owns. Names a text defines outlive its run, so a
 * text that needs its objects gone deletes them itself.
 */
#include "fsm/squad_state.h"
#include "fsm/squad_state_machine.h"
#include "script/script_engine.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>
#include <pybind11/stl.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace py = pybind11;
using script_test::ErrorTextOf;
using script_test::RunCode;

namespace {

// Runs `code` and returns the value it left in `result`.
py::object Evaluate(const std::string& code) {
    RunCode("Probe", "import Vantrel\n" + code);
    return GetScriptEngine().LookupName("result");
}

TEST(VantrelModule, ExposesExactlyTheTenClasses) {
    // The whole sorted list is compared, so a class added to the module fails this test just as a
    // missing one does. Names with a leading underscore, such as `__name__`, are left out first.
    EXPECT_EQ(Evaluate("result = sorted(n for n in dir(Vantrel) if not n.startswith('_'))\n")
                  .cast<std::vector<std::string>>(),
              (std::vector<std::string>{"Action", "Entity", "PythonScriptedAction",
                                        "PythonScriptedTransition", "SquadEntity", "SquadLeaderEntity",
                                        "SquadState", "State", "Transition", "World"}));
}

// Each script-visible class with what it declares beyond its bases.
TEST(VantrelModule, ClassesDeclareTheirMembersAndBases) {
    // `vars(c)` holds what the class itself declares, while `dir(c)` would add inherited names.
    // That is why `value` appears under State but not again under SquadState, which derives from
    // it.
    const char* code =
        "def own(c):\n"
        "    return sorted(n for n in vars(c) if not n.startswith('_'))\n"
        "V = Vantrel\n"
        "result = [own(V.State), own(V.SquadEntity), own(V.SquadLeaderEntity), own(V.SquadState),\n"
        "          own(V.PythonScriptedAction), own(V.PythonScriptedTransition),\n"
        "          own(V.World) + own(V.Entity) + own(V.Action) + own(V.Transition),\n"
        "          [issubclass(V.SquadLeaderEntity, V.SquadEntity), issubclass(V.SquadEntity, V.Entity),\n"
        "           issubclass(V.SquadState, V.State), issubclass(V.PythonScriptedAction, V.Action),\n"
        "           issubclass(V.PythonScriptedTransition, V.Transition)]]\n";
    using Names = std::vector<std::string>;
    const auto members = Evaluate(code).cast<py::list>();
    EXPECT_EQ(members[0].cast<Names>(), (Names{"initial_value", "value"}));
    EXPECT_EQ(members[1].cast<Names>(),
              (Names{"goal_reached", "has_valid_path", "has_valid_waypoint", "on_goal_reached",
                     "on_waiting_for_command", "on_waypoint_reached", "waypoint_reached"}));
    EXPECT_EQ(members[2].cast<Names>(), (Names{"send_squad_to_random_poi", "squad_arrived_at_goal"}));
    EXPECT_EQ(members[3].cast<Names>(), (Names{"entity"}));
    EXPECT_EQ(members[4].cast<Names>(), (Names{"state"}));
    EXPECT_EQ(members[5].cast<Names>(), (Names{"source", "target"}));
    // Four lists were joined for this entry, so an empty result shows that World, Entity, Action
    // and Transition each declare no public name.
    EXPECT_EQ(members[6].cast<Names>(), Names{});
    // The two false entries are a rule of the module: PythonScriptedAction does not derive from
    // Action in Python, nor PythonScriptedTransition from Transition, so `isinstance` against
    // those bases is no test for a scripted object.
    EXPECT_EQ(members[7].cast<std::vector<bool>>(), (std::vector<bool>{true, true, true, false, false}));
}

TEST(VantrelModule, ConstructorsMakeObjectsOfTheirOwn) {
    // `before` is taken ahead of the assignments so that both readings can be compared. `result`
    // keeps numbers, names and truth values but none of the objects, so the final `del` drops the
    // script's own names for them.
    const char* code =
        "from Vantrel import *\n"
        "s = State(1.5, 'Idle')\n"
        "w = World()\n"
        "e = SquadEntity(w, 7, 20, 1, 5, 2, 1, 1, 0)\n"
        "q = SquadState(e, 'Q')\n"
        "before = [s.value, s.initial_value, q.value, q.initial_value]\n"
        "s.value = 4\n"
        "q.initial_value = 2\n"
        "result = before + [s.value, s.initial_value, q.value, q.initial_value,\n"
        "                   q.entity() is e, type(SquadLeaderEntity(w, 1, 0, 0, 0, 0, 0, 0, 0)).__name__,\n"
        "                   type(e.goal_reached()).__name__, e.has_valid_path()]\n"
        "del s, w, e, q\n";
    const auto values = Evaluate(code).cast<py::list>();
    const std::vector<float> numbers = py::list(values[py::slice(0, 8, 1)]).cast<std::vector<float>>();
    // Four values before the assignments, then the same four after. Setting `s.value` to 4 leaves
    // `s.initial_value` at 1.5, and setting `q.initial_value` to 2 leaves `q.value` at 0: neither
    // property writes through to the other.
    EXPECT_EQ(numbers, (std::vector<float>{1.5f, 1.5f, 0, 0, 4, 1.5f, 0, 2}));
    EXPECT_TRUE(values[8].cast<bool>());
    EXPECT_EQ(values[9].cast<std::string>(), "SquadLeaderEntity");
    EXPECT_EQ(values[10].cast<std::string>(), "int");  // 1 and 0, not True and False
    EXPECT_EQ(values[11].cast<int>(), 0);
}

// Wrong argument counts and types are script errors, raised where the script made the call.
TEST(VantrelModule, BadArgumentsRaiseTypeErrors) {
    // Each call sits in a lambda so that it runs inside the `try`, not while the tuple is built.
    // Only TypeError is caught; another exception would escape the text and fail the load in
    // RunCode.
    const char* code =
        "from Vantrel import *\n"
        "result = []\n"
        "for make in (lambda: State('one', 1.0), lambda: Entity(World(), -1, 0, 0, 0, 0, 0, 0, 0),\n"
        "             lambda: SquadState(State(0, 's'), 'x'), lambda: Action(), lambda: Transition(State(0, "
        "'a')),\n"
        "             lambda: PythonScriptedAction.state(State(0, 'x'))):\n"
        "    try:\n"
        "        make()\n"
        "        result.append('made')\n"
        "    except TypeError:\n"
        "        result.append('TypeError')\n";
    EXPECT_EQ(Evaluate(code).cast<std::vector<std::string>>(), std::vector<std::string>(6, "TypeError"));
}

// A wrapper made by a script reaches the state object its constructor was given for as long as that
// state lives, and None after.
TEST(VantrelModule, WrapperMadeByAScriptReachesTheLiveState) {
    // The target state is a temporary that nothing else holds, so it is gone by the time
    // `t.target()` is asked. `del s` then does the same to the first state, which shows that
    // neither wrapper keeps its states alive.
    const char* code =
        "class Mine(Vantrel.PythonScriptedAction):\n"
        "    def __init__(self, state):\n"
        "        super().__init__(state)\n"
        "s = Vantrel.State(2, 'S')\n"
        "a = Mine(s)\n"
        "t = Vantrel.PythonScriptedTransition(s, Vantrel.State(0, 'Gone'))\n"
        "result = [a.state() is s, t.source() is s, t.target() is None,\n"
        "          isinstance(a, Vantrel.Action), isinstance(a, Vantrel.PythonScriptedAction)]\n"
        "del s\n"
        "result.append(a.state() is None)\n"
        "del a, t\n";
    EXPECT_EQ(Evaluate(code).cast<std::vector<bool>>(),
              (std::vector<bool>{true, true, true, false, true, true}));
}

// A leader with one member, each driven by a squad machine whose one state runs `code`.
class SquadScripts : public testing::Test {
protected:
    // The goal is set on the member alone, which makes the two entities answer differently:
    // `goal_reached()` gives 0 for the member and 1 for the leader, whose goal stays as
    // constructed.
    SquadScripts()
        : leader(&world, 1, 20, 1, 5, 2, 1, 1, 0),
          member(&world, 1, 20, 1, 5, 2, 1, 1, 0),
          leaderMachine(&leader),
          memberMachine(&member) {
        leader.AddMember(&member);
        member.m_goal = Vector3{10, 0, 0};
    }

    // Builds a one-state machine file around the class and starts the machine. The length written
    // before the code counts the line end in front of it, so a code of 5 characters is announced
    // as 6. A failed load returns from here before Start.
    static void Load(cSquadStateMachine& machine, const std::string& className, const std::string& code) {
        const std::string text = "\n" + code;
        std::istringstream in("<states> Only </states> <state> Only 0.5 <iterate_action> Python " +
                              className + " " + std::to_string(text.size()) + text + " </state>");
        ASSERT_TRUE(machine.Load(in));
        machine.Start();
    }

    // Declaration order matters. Members are built from top to bottom and destroyed in reverse, so
    // the world exists before the entities that take its address, and the machines are gone before
    // the entities they were given.
    cWorld world;
    cSquadLeaderEntity leader;
    cSquadMemberEntity member;
    cSquadStateMachine leaderMachine;
    cSquadStateMachine memberMachine;
};

TEST_F(SquadScripts, EntityOfTheStateIsTheMostDerivedClassOfTheLiveEntity) {
    const std::string code =
        "import Vantrel\n"
        "seen = []\n"
        "class Look:\n"
        "    def __init__(self, state):\n"
        "        self.state = state\n"
        "    def execute(self):\n"
        "        entity = self.state.entity()\n"
        "        seen.append((type(self.state).__name__, type(entity).__name__,\n"
        "                     hasattr(entity, 'send_squad_to_random_poi'), entity.goal_reached()))\n"
        "        entity.on_goal_reached()\n"
        "        self.state.value += 1\n";
    // Both loads come before either update because each one runs `seen = []` again. An update
    // between them would have its entry thrown away, and the size check below would find one
    // entry.
    Load(leaderMachine, "Look", code);
    Load(memberMachine, "Look", code);
    leaderMachine.Update();
    memberMachine.Update();
    const auto seen = GetScriptEngine().LookupName("seen").cast<py::list>();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(py::repr(seen[0]).cast<std::string>(), "('SquadState', 'SquadLeaderEntity', True, 1)");
    EXPECT_EQ(py::repr(seen[1]).cast<std::string>(), "('SquadState', 'SquadEntity', False, 0)");
    // The script worked on the running entities and states, not on copies.
    EXPECT_EQ(leader.m_colour, MakeColour(255, 150, 150));
    EXPECT_EQ(member.m_colour, MakeColour(255, 150, 150));
    // The state starts at 0.5 and the single update adds 1. Both numbers are exact as floats, so a
    // plain comparison is enough.
    EXPECT_EQ(leaderMachine.GetCurrentState()->GetValue(), 1.5f);
}

TEST_F(SquadScripts, LeaderCommandsThroughItsState) {
    Load(leaderMachine, "Command",
         "class Command:\n"
         "    def __init__(self, state):\n"
         "        self.leader = state.entity()\n"
         "    def execute(self):\n"
         "        if not self.leader.squad_arrived_at_goal():\n"
         "            self.leader.send_squad_to_random_poi()\n");
    // The member's entity arrives as SquadEntity, which lacks the leader's command. The class
    // therefore loads without trouble, and the attribute lookup fails only when `execute` runs.
    Load(memberMachine, "Misuse",
         "class Misuse:\n"
         "    def __init__(self, state):\n"
         "        self.state = state\n"
         "    def execute(self):\n"
         "        self.state.entity().send_squad_to_random_poi()\n");
    // No points of interest: the command does nothing, and the member keeps its goal.
    leaderMachine.Update();
    EXPECT_EQ(member.m_goal.x, 10.0f);
    EXPECT_EQ(ErrorTextOf([&] { memberMachine.Update(); }), "\nMisuse: line 6 (execute)");
}

}  // namespace
