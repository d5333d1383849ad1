// The methods that scripts call on every tick answer, hand back objects and fail exactly as pybind11's own
// functions did: through their quick path for the objects the program hands out, through pybind11 for
// everything else.
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "script/machine_loader.h"
#include "script/script_engine.h"
#include "script/scripted_transition.h"
#include "sim/squad_entity.h"
#include "sim/world.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;
using script_test::RunCode;

namespace {

// One state whose action and transition keep what the program gave them in module globals: the state,
// its entity, and the script objects themselves (which derive from the module's bases).
std::string KeepingMachine(const std::string& prefix) {
    const std::string code =
        "\nimport Vantrel\n"
        "class Act" +
        prefix +
        "(Vantrel.PythonScriptedAction):\n"
        "    def __init__(self, state):\n"
        "        Vantrel.PythonScriptedAction.__init__(self, state)\n"
        "        global " +
        prefix + "_action, " + prefix + "_state, " + prefix +
        "_entity\n"
        "        " +
        prefix +
        "_action = self\n"
        "        " +
        prefix +
        "_state = state\n"
        "        " +
        prefix +
        "_entity = state.entity()\n"
        "    def execute(self):\n"
        "        pass\n"
        "class Ask" +
        prefix +
        "(Vantrel.PythonScriptedTransition):\n"
        "    def __init__(self, source, target):\n"
        "        Vantrel.PythonScriptedTransition.__init__(self, source, target)\n"
        "        global " +
        prefix +
        "_transition\n"
        "        " +
        prefix +
        "_transition = self\n"
        "    def should_transition(self):\n"
        "        return False\n";
    const std::string act = "Act" + prefix;
    const std::string ask = "Ask" + prefix;
    return "<states>\nOnly\n</states>\n<state>\nOnly 0\n<iterate_action>\nPython " + act + " " +
           std::to_string(code.size()) + code + "<trans>\nPython Only " + ask + " 0\n</state>\n";
}

// What `expression` gives, run in the shared namespace: its repr, or "TypeName: first line of the error".
std::string Outcome(const std::string& expression) {
    RunCode("probe",
            "import Vantrel\n"
            "try:\n"
            "    outcome = repr(" +
                expression +
                ")\n"
                "except Exception as error:\n"
                "    outcome = type(error).__name__ + ': ' + str(error).splitlines()[0]\n");
    return GetScriptEngine().LookupName("outcome").cast<std::string>();
}

class TickCalls : public testing::Test {
protected:
    TickCalls()
        : leader(std::make_unique<cSquadLeaderEntity>(&world, 1, 20, 1, 5, 2, 1, 1, 0)),
          member(std::make_unique<cSquadMemberEntity>(&world, 2, 20, 1, 5, 2, 1, 1, 0)) {
        leader->AddMember(member.get());
        leaderMachine = LoadMachine(leader.get(), "leader.stm", KeepingMachine("l"), true);
        memberMachine = LoadMachine(member.get(), "member.stm", KeepingMachine("m"), true);
    }
    ~TickCalls() override {
        memberMachine.machine.reset();
        leaderMachine.machine.reset();
        RunCode("tidy",
                "for name in [n for n in globals() if n[:2] in ('l_', 'm_') or n == 'outcome']:\n"
                "    del globals()[name]\n");
    }

    cWorld world;
    std::unique_ptr<cSquadLeaderEntity> leader;
    std::unique_ptr<cSquadMemberEntity> member;
    MachineLoadResult leaderMachine;
    MachineLoadResult memberMachine;
};

// Each test of an entity answers the integer the entity's own test gives, for the member and the leader,
// whether or not the member stands at its goal; the leader's squad test follows the member.
TEST_F(TickCalls, EachTestAnswersWhatTheEntitySays) {
    ASSERT_TRUE(leaderMachine && memberMachine);
    for (const float x : {0.0f, 10.0f}) {
        member->m_goal = Vector3{x, 0, 0};
        for (const auto* entity : {static_cast<const cSquadEntity*>(member.get()),
                                   static_cast<const cSquadEntity*>(leader.get())}) {
            const std::string name = entity == member.get() ? "m_entity" : "l_entity";
            const auto as = [](bool value) { return std::to_string(value ? 1 : 0); };
            EXPECT_EQ(Outcome(name + ".goal_reached()"), as(entity->GoalReached())) << name << " " << x;
            EXPECT_EQ(Outcome(name + ".waypoint_reached()"), as(entity->WaypointReached())) << name;
            EXPECT_EQ(Outcome(name + ".has_valid_waypoint()"), as(entity->HasValidWaypoint())) << name;
            EXPECT_EQ(Outcome(name + ".has_valid_path()"), as(entity->HasValidPath())) << name;
        }
        EXPECT_EQ(Outcome("l_entity.squad_arrived_at_goal()"), x == 0.0f ? "1" : "0");
    }
    EXPECT_EQ(Outcome("type(m_entity.goal_reached()).__name__"), "'int'");
    EXPECT_EQ(Outcome("m_entity.on_goal_reached()"), "None");
    EXPECT_EQ(member->m_colour, MakeColour(255, 150, 150));
    EXPECT_EQ(Outcome("l_entity.send_squad_to_random_poi()"), "None");
}

// The entity, the action's state and the transition's states are the objects that already stand for them;
// once nothing keeps such an object, the next call makes one that stands for the same state.
TEST_F(TickCalls, TheObjectsHandedBackAreTheOnesThatStandForThem) {
    ASSERT_TRUE(leaderMachine && memberMachine);
    EXPECT_EQ(Outcome("[m_state.entity() is m_entity, l_state.entity() is l_entity,"
                      " m_action.state() is m_state, m_transition.source() is m_state,"
                      " m_transition.target() is m_state, l_transition.source() is l_state]"),
              "[True, True, True, True, True, True]");
    EXPECT_EQ(Outcome("[type(m_state.entity()).__name__, type(l_state.entity()).__name__,"
                      " type(l_transition.source()).__name__]"),
              "['SquadEntity', 'SquadLeaderEntity', 'SquadState']");
    RunCode("drop", "del m_state, m_entity\n");
    EXPECT_EQ(Outcome("[m_action.state() is m_transition.source(), m_action.state().value,"
                      " m_transition.source().entity().goal_reached()]"),
              "[True, 0.0, 1]");
}

// A state given to a wrapper that a script made, once nothing else keeps it, is gone: the wrapper's states
// are None, through the quick path as before.
TEST_F(TickCalls, AStateNothingKeepsIsNone) {
    EXPECT_EQ(
        Outcome("Vantrel.PythonScriptedTransition(Vantrel.State(0, 'a'), Vantrel.State(0, 'b')).source()"),
        "None");
}

// A plain state (not a squad state) that no object stands for gets a new object of its own class, which
// owns the state as pybind11's objects do.
TEST(TickCallsOfPlainStates, APlainStateGetsAnObjectOfItsClassThatOwnsIt) {
    RunCode("plain",
            "import Vantrel\n"
            "class AskPlain(Vantrel.PythonScriptedTransition):\n"
            "    def __init__(self, source, target):\n"
            "        Vantrel.PythonScriptedTransition.__init__(self, source, target)\n"
            "        global plain_transition\n"
            "        plain_transition = self\n"
            "    def should_transition(self):\n"
            "        return False\n");
    auto state = std::make_shared<cState>(2.5f, "Plain");
    const std::weak_ptr<cState> watch = state;
    {
        cPythonScriptedTransition transition(state, state, "AskPlain", "");
        EXPECT_EQ(Outcome("[type(plain_transition.source()).__name__, plain_transition.source().value,"
                          " plain_transition.target() is plain_transition.source()]"),
                  "['State', 2.5, True]");
        RunCode("keep", "plain_kept = plain_transition.source()\n");
    }
    state.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(Outcome("plain_kept.value"), "2.5");
    RunCode("drop", "del plain_kept, plain_transition, outcome\n");
    EXPECT_TRUE(watch.expired());
}

// Calls the quick path leaves to pybind11 fail as pybind11's functions fail: wrong arguments, an object of
// another class, an object whose native part was never built; a script's own subclass still works.
TEST_F(TickCalls, CallsOutsideTheQuickPathFailAsBefore) {
    ASSERT_TRUE(leaderMachine && memberMachine);
    const std::string incompatible =
        ": incompatible function arguments. The following argument types are supported:";
    const std::string notCalled =
        "TypeError: PythonScriptedTransition.__init__() was not called, so this Bare object has no states";
    RunCode("bare",
            "import Vantrel\n"
            "class Bare(Vantrel.PythonScriptedTransition):\n"
            "    def __init__(self):\n"
            "        pass\n"
            "class OwnEntity(Vantrel.SquadEntity):\n"
            "    pass\n"
            "m_world = Vantrel.World()\n");
    const struct {
        std::string expression;
        std::string outcome;
    } cases[] = {
        {"m_entity.goal_reached(1)", "TypeError: goal_reached()" + incompatible},
        {"m_entity.goal_reached(now=1)", "TypeError: goal_reached()" + incompatible},
        {"l_entity.squad_arrived_at_goal(0, 1)", "TypeError: squad_arrived_at_goal()" + incompatible},
        {"m_state.entity(m_state)", "TypeError: entity()" + incompatible},
        {"m_transition.source(1)", "TypeError: source()" + incompatible},
        {"m_action.state(None)", "TypeError: state()" + incompatible},
        {"Vantrel.SquadEntity.goal_reached(m_state)", "TypeError: goal_reached()" + incompatible},
        {"Vantrel.SquadLeaderEntity.squad_arrived_at_goal(m_entity)",
         "TypeError: squad_arrived_at_goal()" + incompatible},
        {"Vantrel.SquadState.entity(Vantrel.State(0, 'x'))", "TypeError: entity()" + incompatible},
        {"Vantrel.PythonScriptedAction.state(m_state)",
         "TypeError: descriptor requires a 'PythonScriptedAction' object"},
        {"Vantrel.PythonScriptedTransition.target(m_action)",
         "TypeError: descriptor requires a 'PythonScriptedTransition' object"},
        {"Bare().source()", notCalled},
        {"Bare().target()", notCalled},
        {"OwnEntity(m_world, 5, 20, 1, 5, 2, 1, 1, 0).goal_reached()", "1"},
        {"Vantrel.SquadState(OwnEntity(m_world, 6, 20, 1, 5, 2, 1, 1, 0), 'S').entity().has_valid_path()",
         "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome(c.expression), c.outcome) << c.expression;
    }
}

// Once the world is gone, the kept handles raise the ReferenceError that names the entity, through the quick
// path; a transition's state outlives nothing it should not.
TEST_F(TickCalls, KeptHandlesOfAGoneWorldRaiseReferenceErrors) {
    ASSERT_TRUE(leaderMachine && memberMachine);
    memberMachine.machine.reset();
    leaderMachine.machine.reset();
    member.reset();
    leader.reset();
    const std::string gone = " no longer exists: its world was rebuilt, or the program is closing";
    EXPECT_EQ(Outcome("m_entity.goal_reached()"), "ReferenceError: entity 2" + gone);
    EXPECT_EQ(Outcome("m_entity.on_waypoint_reached()"), "ReferenceError: entity 2" + gone);
    EXPECT_EQ(Outcome("l_entity.squad_arrived_at_goal()"), "ReferenceError: entity 1" + gone);
    EXPECT_EQ(Outcome("l_entity.waypoint_reached()"), "ReferenceError: entity 1" + gone);
    EXPECT_EQ(Outcome("m_state.entity()"), "ReferenceError: the entity of state Only" + gone);
    EXPECT_EQ(Outcome("l_transition.source().entity()"), "ReferenceError: the entity of state Only" + gone);
}

}  // namespace
