#include "fsm/comparitor.h"
#include "fsm/comparitor_transition.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

using fsm_test::LoadText;

namespace {

// Idle and Alert with one ">= 10" transition; Idle current with value 4 after Start.
const char* kIdleAlert =
    "<states> Idle Alert </states> <state> Idle 0 <enter_action> Add 4 <trans> >= Alert 10 </state> "
    "<state> Alert 3 </state>";

// WriteDot returns a reference to the string it was given, here a local one, so the result has to
// be returned by value. Returning the reference would leave the caller with a destroyed string.
template <typename Machine>
std::string Dot(const Machine& machine) {
    std::string out;
    return machine.WriteDot(out);
}

// Before Start no state is current, so neither node is red. Alert shows Init 3.000 but Value
// 0.000, since a state's value does not take its initial value until the state is entered.
TEST(WriteDot, PlainVariantOfTheExample) {
    cStateMachine machine;
    ASSERT_TRUE(LoadText(machine, kIdleAlert));
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine {\n"
              "\tIdle[label = \"Idle\\nInit: 0.000\\nValue: 0.000\"];\n"
              "\tAlert[label = \"Alert\\nInit: 3.000\\nValue: 0.000\"];\n"
              "\tIdle->Alert[label = \">= 10.000\"];\n"
              "};\n");
    // Entering Idle sets its value to 0 and the enter action adds 4, giving 4.000. Alert has not
    // been entered and keeps 0.000.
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
    // The squad layout differs in its whitespace too: a space follows the opening brace, and each
    // edge's semicolon stands on the line after it, so the closing brace shares a line with the
    // last one.
    EXPECT_EQ(Dot(base),
              "digraph StateMachine { \n"
              "\tIdle[label = \"Idle\"][fontsize=8][fontname=Courier][color=red];\n"
              "\tAlert[label = \"Alert\"][fontsize=8][fontname=Courier];\n"
              "\tIdle->Alert[label = \">= 10.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
              ";};\n");
}

// Text already in the string must survive, and the returned reference must be the same object, not
// a copy. A machine without states still gives a complete, empty graph.
TEST(WriteDot, AppendsToTheGivenStringAndReturnsIt) {
    cStateMachine machine;
    std::string out = "// before\n";
    std::string& result = machine.WriteDot(out);
    EXPECT_EQ(&result, &out);
    EXPECT_EQ(out, "// before\ndigraph StateMachine {\n};\n");
    cSquadStateMachine squad(nullptr);
    EXPECT_EQ(Dot(squad), "digraph StateMachine { \n};\n");
}

// The transition to Lost names no listed state: loading still succeeds, and the diagram has no
// edge for it. The remaining edges follow all the nodes, first those of A in their order, then
// those of B.
TEST(WriteDot, EdgesGroupedByStateSelfLoopsNegativeValuesAndMissingTargets) {
    cStateMachine machine;
    ASSERT_TRUE(
        LoadText(machine,
                 "<states> A B </states> <state> A -0.5 <trans> != A 0 <trans> >= Lost 1 <trans> < B -2 "
                 "</state> <state> B 0 <trans> == A 0.25 </state>"));
    // Start enters A without testing its transitions, so A stays current at -0.5 although its "!=
    // 0" condition would hold.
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

// The semicolon belongs to an edge, so with no edges the closing brace comes straight after the
// node lines.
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
    // A holds 0, which is neither above 1 nor below 0, so this step fires nothing and A remains
    // the red node.
    machine.Update();
    EXPECT_EQ(Dot(machine),
              "digraph StateMachine { \n"
              "\tA[label = \"A\"][fontsize=8][fontname=Courier][color=red];\n"
              "\tB[label = \"B\"][fontsize=8][fontname=Courier];\n"
              "\tA->B[label = \"> 1.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
              ";\tA->A[label = \"< 0.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
              ";};\n");
}

// The id carries its own quotes when it needs them, while the label is quoted in every case and
// differs from the name only by escapes. For Go-Home the id gains quotes and the label stays as it
// is.
struct NodeName {
    const char* name;
    const char* id;     // as the node statement and the edges write it
    const char* label;  // inside the label's quotes
};

// Names DOT reads as they stand keep their text; every other is quoted with '"' escaped (a backslash pair
// stays as it is in a quoted node name), or written as an HTML string where quoting would lose it. A label
// doubles its backslashes, which DOT reads as escapes there.
const NodeName kNodeNames[] = {
    {"Idle", "Idle", "Idle"},
    {"_walk_2", "_walk_2", "_walk_2"},
    {"nodes", "nodes", "nodes"},  // a keyword only as a whole word
    {"Go-Home", "\"Go-Home\"", "Go-Home"},
    {"two words", "\"two words\"", "two words"},
    {"2nd", "\"2nd\"", "2nd"},
    {"42", "\"42\"", "42"},
    {"a.b", "\"a.b\"", "a.b"},
    {"node", "\"node\"", "node"},
    {"EDGE", "\"EDGE\"", "EDGE"},
    {"Graph", "\"Graph\"", "Graph"},
    {"digraph", "\"digraph\"", "digraph"},
    {"SubGraph", "\"SubGraph\"", "SubGraph"},
    {"strict", "\"strict\"", "strict"},
    {"say\"hi\"", "\"say\\\"hi\\\"\"", "say\\\"hi\\\""},
    {"back\\slash", "\"back\\slash\"", "back\\\\slash"},
    {"back\\slash\\", "<back\\slash\\>", "back\\\\slash\\\\"},
    {"a&b", "\"a&b\"", "a&amp;b"},
    {"\xC3\xBC"
     "ber",
     "\"\xC3\xBC"
     "ber\"",
     "\xC3\xBC"
     "ber"},
};

// One state per name, each with a transition to the next and the last back to the first.
std::unique_ptr<cStateMachine> MachineOfNames(std::unique_ptr<cStateMachine> machine) {
    // All states must exist before the transitions are made, because each transition refers to the
    // state after its own.
    for (const NodeName& n : kNodeNames) {
        machine->GetStates().push_back(machine->CreateState(n.name));
    }
    const StateList& states = machine->GetStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        // The remainder closes the ring: at the last index, i + 1 equals the size and gives 0.
        // This makes exactly as many edges as nodes, which the Graphviz test relies on.
        states[i]->GetTransitions().push_back(std::make_shared<cComparitorTransition>(
            states[i], states[(i + 1) % states.size()], 1.0f, MakeComparitor(">")));
    }
    return machine;
}

TEST(WriteDot, NamesDotCannotReadAsTheyStandAreQuoted) {
    const auto machine = MachineOfNames(std::make_unique<cStateMachine>());
    const std::string dot = Dot(*machine);
    for (std::size_t i = 0; i < std::size(kNodeNames); ++i) {
        const NodeName& n = kNodeNames[i];
        const NodeName& next = kNodeNames[(i + 1) % std::size(kNodeNames)];
        // The leading tab and the closing newline tie the match to a whole line, so a name cannot
        // be found inside a longer one, such as node within nodes. The machine was never started,
        // hence the zero value and no colour.
        EXPECT_NE(dot.find(std::string("\t") + n.id + "[label = \"" + n.label +
                           "\\nInit: 0.000\\nValue: 0.000\"];\n"),
                  std::string::npos)
            << n.name << "\n"
            << dot;
        EXPECT_NE(dot.find(std::string("\t") + n.id + "->" + next.id + "[label = \"> 1.000\"];\n"),
                  std::string::npos)
            << n.name;
    }
}

// What Graphviz itself makes of a diagram text: the number of nodes and edges it laid out, or -1 each when it
// refused the text.
std::pair<int, int> LayOut(std::string dot) {
    // The final "};" ends the graph for the program's layout, which reads the first graph only; the dot
    // command wants nothing after the brace.
    if (dot.size() >= 3 && dot.compare(dot.size() - 3, 3, "};\n") == 0) {
        dot.replace(dot.size() - 3, 3, "}\n");
    }
    const std::string path = fsm_test::PrivateTempDir() + "names.dot";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before dot opens it.
    std::ofstream(path, std::ios::binary) << dot;
    FILE* pipe = popen(("dot -Tplain '" + path + "' 2>/dev/null").c_str(), "r");
    // This catches only a failure to start the pipe or the shell. A missing dot command shows up
    // later, as a non-zero status from pclose.
    if (!pipe) {
        return {-1, -1};
    }
    std::string out;
    char chunk[4096];
    // The output is read to its end before pclose, since closing early could cut dot off while it
    // is still writing and turn a good run into a failure.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        out.append(chunk, got);
    }
    if (pclose(pipe) != 0) {
        return {-1, -1};
    }
    std::istringstream lines(out);
    int nodes = 0, edges = 0;
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so the same
        // word inside a label is not counted. Each true result adds 1.
        nodes += line.rfind("node ", 0) == 0;
        edges += line.rfind("edge ", 0) == 0;
    }
    return {nodes, edges};
}

TEST(WriteDot, GraphvizLaysOutEveryNameInBothVariants) {
    const int n = static_cast<int>(std::size(kNodeNames));
    // A name that DOT misread would make dot refuse the text or change a count, so both numbers
    // must equal n.
    EXPECT_EQ(LayOut(Dot(*MachineOfNames(std::make_unique<cStateMachine>()))), std::make_pair(n, n));
    EXPECT_EQ(LayOut(Dot(*MachineOfNames(std::make_unique<cSquadStateMachine>(nullptr)))),
              std::make_pair(n, n));
}

}  // namespace
