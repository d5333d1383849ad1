// The diagram text of machines with hostile state names, read back by our own DOT reader and laid out by
// Graphviz: every state keeps its node under its own name (the diagram view finds the current state by it),
// every transition its edge, and the drawn labels show the names exactly.
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/transition.h"
#include "layout/dot_text.h"
#include "layout/graphviz_layout.h"
#include "plx/draw_command.h"
#include "plx/draw_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kHostileNames[] = {
    "C\\\"",          // backslash, quote
    "\\\\\"",         // two backslashes, quote
    "say \"hi\"",     //
    "back\\slash",    //
    "ends\\",         // a backslash that would escape the closing quote
    "ends\\\\",       //
    "x\\n\\l",        // DOT's label escapes, as plain characters
    "two\nlines",     //
    "cr\rlf",         //
    "\\\nafter",      // backslash, line feed
    "\xC3\xBC" "ber \xE2\x86\x92 \xE6\x97\xA5",  // non-ASCII
    "node", "Graph", "STRICT", "subgraph",       // keywords in any case
    "2nd", "42", "-1.5",                         // leading digits, a number
    "",                                          //
    "<b>bold</b>",                               // HTML-like
    "a>b",                                       //
    "<",                                         //
    "&amp; {x}; ->y",                            //
};

// A transition whose description is chosen by the test, so edge labels get the same names.
class cNamedTransition : public cTransition {
public:
    cNamedTransition(const std::shared_ptr<cState>& from, const std::shared_ptr<cState>& to, std::string text)
        : cTransition(from, to), m_text(std::move(text)) {}
    std::string GetDescription() const override { return m_text; }

private:
    std::string m_text;
};

// One state per name, each with a transition to the next (described by the target's name).
template <typename Machine>
std::unique_ptr<Machine> MachineOfNames(std::unique_ptr<Machine> machine) {
    for (const char* name : kHostileNames) {
        machine->GetStates().push_back(machine->CreateState(name));
    }
    const StateList& states = machine->GetStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto& next = states[(i + 1) % states.size()];
        states[i]->GetTransitions().push_back(std::make_shared<cNamedTransition>(states[i], next, next->GetName()));
    }
    machine->Start();
    return machine;
}

std::set<std::string> Names() { return {std::begin(kHostileNames), std::end(kHostileNames)}; }

// The texts an object draws, one line of the label per distinct height, in the order drawn.
std::string DrawnText(const plx::DrawObject& object) {
    std::string text;
    bool first = true;
    int lastY = 0;
    for (const auto& [index, info] : object.m_drawInfos) {
        for (const auto& [type, command] : info.m_commands) {
            const auto* t = dynamic_cast<const plx::DrawCmdText*>(command.get());
            if (t == nullptr) {
                continue;
            }
            if (!first && t->m_y != lastY) {
                text += '\n';
            }
            text += t->m_text;
            first = false;
            lastY = t->m_y;
        }
    }
    return text;
}

// The lines a label shows: Graphviz draws nothing for an empty line.
std::string Shown(const std::string& label) {
    std::string shown;
    std::istringstream lines(label);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            shown += (shown.empty() ? "" : "\n") + line;
        }
    }
    return shown;
}

template <typename Machine>
void ExpectRoundTrip(const Machine& machine, bool withValues) {
    std::string dot;
    machine.WriteDot(dot);
    SCOPED_TRACE(dot);

    plx::DrawGraph direct;
    std::istringstream directIn(layout::FirstGraphText(dot));  // without the "};" that only the layout cuts
    ASSERT_TRUE(direct.Read(directIn));
    std::set<std::string> ids;
    for (const plx::Node* node : direct.GetNodes()) {
        ids.insert(node->GetAttributes().Get("_plx_id"));
    }
    EXPECT_EQ(ids, Names());
    EXPECT_EQ(direct.GetEdges().size(), std::size(kHostileNames));

    const layout::LayoutOutcome outcome = layout::LayOutWithGraphviz(dot);
    ASSERT_EQ(outcome.kind, layout::LayoutOutcome::Kind::kLaidOut) << outcome.text;
    plx::DrawGraph laidOut;
    std::istringstream laidOutIn(outcome.text);
    ASSERT_TRUE(laidOut.Read(laidOutIn)) << outcome.text;
    std::map<std::string, const plx::DrawNode*> byName;
    for (const plx::Node* node : laidOut.GetNodes()) {
        byName[node->GetAttributes().Get("_plx_id")] = dynamic_cast<const plx::DrawNode*>(node);
    }
    ASSERT_EQ(byName.size(), std::size(kHostileNames)) << outcome.text;
    for (const char* name : kHostileNames) {
        ASSERT_EQ(byName.count(name), 1u) << "no node named " << name;
        const std::string label = withValues ? name + std::string("\nInit: 0.000\nValue: 0.000") : name;
        EXPECT_EQ(DrawnText(*byName[name]), Shown(label));
    }
    ASSERT_EQ(laidOut.GetEdges().size(), std::size(kHostileNames));
    for (const plx::Edge* edge : laidOut.GetEdges()) {
        const std::string head = edge->GetHead()->GetAttributes().Get("_plx_id");
        EXPECT_EQ(DrawnText(*dynamic_cast<const plx::DrawEdge*>(edge)), Shown(head));
    }
}

TEST(DiagramRoundTrip, HostileNamesKeepTheirNodesEdgesAndLabels) {
    ExpectRoundTrip(*MachineOfNames(std::make_unique<cStateMachine>()), true);
    ExpectRoundTrip(*MachineOfNames(std::make_unique<cSquadStateMachine>(nullptr)), false);
}

}  // namespace
