#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using fsm_test::LoadText;

namespace {

// Idle and Alert with one ">= 10" transition; Idle current with value 4 after Start.
const char* kIdleAlert =
    "<states> Idle Alert </states> <state> Idle 0 <enter_action> Add 4 <trans> >= Alert 10 </state> "
    "<state> Alert 3 </state>";

template <typename Machine>
std::string Dot(const Machine& machine) {
    std::string out;
    return machine.WriteDot(out);
}

TEST(WriteDot, PlainVariantOfTheExample) {
    cStateMachine machine;
    ASSERT_TRUE(LoadText(machine, kIdleAlert));
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine {\n"
              "\tIdle[label = \"Idle\\nInit: 0.000\\nValue: 0.000\"];\n"
              "\tAlert[label = \"Alert\\nInit: 3.000\\nValue: 0.000\"];\n"
              "\tIdle->Alert[label = \">= 10.000\"];\n"
              "};\n");
    machine.Start();
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine {\n"
              "\tIdle[label = \"Idle\\nInit: 0.000\\nValue: 4.000\"][color=red];\n"
              "\tAlert[label = \"Alert\\nInit: 3.000\\nValue: 0.000\"];\n"
              "\tIdle->Alert[label = \">= 10.000\"];\n"
              "};\n");
}

TEST(WriteDot, SquadVariantOfTheExample) {
    cSquadStateMachine machine(nullptr);
    ASSERT_TRUE(LoadText(machine, kIdleAlert));
    machine.Start();
    // Through the base class: the squad text is the machine's own.
    const cStateMachine& base = machine;
    EXPECT_EQ(Dot(base),
              "digraph StateMachine { \n"
              "\tIdle[label = \"Idle\"][fontsize=8][fontname=Courier][color=red];\n"
              "\tAlert[label = \"Alert\"][fontsize=8][fontname=Courier];\n"
              "\tIdle->Alert[label = \">= 10.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
              ";};\n");
}

TEST(WriteDot, AppendsToTheGivenStringAndReturnsIt) {
    cStateMachine machine;
    std::string out = "// before\n";
    std::string& result = machine.WriteDot(out);
    EXPECT_EQ(&result, &out);
    EXPECT_EQ(out, "// before\ndigraph StateMachine {\n};\n");
    cSquadStateMachine squad(nullptr);
    EXPECT_EQ(Dot(squad), "digraph StateMachine { \n};\n");
}

TEST(WriteDot, EdgesGroupedByStateSelfLoopsNegativeValuesAndMissingTargets) {
    cStateMachine machine;
    ASSERT_TRUE(
        LoadText(machine,
                 "<states> A B </states> <state> A -0.5 <trans> != A 0 <trans> >= Lost 1 <trans> < B -2 "
                 "</state> <state> B 0 <trans> == A 0.25 </state>"));
    machine.Start();
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine {\n"
              "\tA[label = \"A\\nInit: -0.500\\nValue: -0.500\"][color=red];\n"
              "\tB[label = \"B\\nInit: 0.000\\nValue: 0.000\"];\n"
              "\tA->A[label = \"!= 0.000\"];\n"
              "\tA->B[label = \"< -2.000\"];\n"
              "\tB->A[label = \"== 0.250\"];\n"
              "};\n");
}

TEST(WriteDot, SquadMachineWithoutTransitionsHasNoStraySemicolon) {
    cSquadStateMachine machine(nullptr);
    ASSERT_TRUE(LoadText(machine, "<states> A B </states> <state> A 0 </state> <state> B 0 </state>"));
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine { \n"
              "\tA[label = \"A\"][fontsize=8][fontname=Courier];\n"
              "\tB[label = \"B\"][fontsize=8][fontname=Courier];\n"
              "};\n");
}

TEST(WriteDot, SquadEdgesEachEndWithSemicolonOnTheNextLine) {
    cSquadStateMachine machine(nullptr);
    ASSERT_TRUE(LoadText(machine,
                         "<states> A B </states> <state> A 0 <trans> > B 1 <trans> < A 0 </state> "
                         "<state> B 0 </state>"));
    machine.Start();
    machine.Update();
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine { \n"
              "\tA[label = \"A\"][fontsize=8][fontname=Courier][color=red];\n"
              "\tB[label = \"B\"][fontsize=8][fontname=Courier];\n"
              "\tA->B[label = \"> 1.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
              ";\tA->A[label = \"< 0.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
              ";};\n");
}

}  // namespace
