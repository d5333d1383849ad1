#pragma once

#include "fsm/state_machine.h"

#include <functional>
#include <string>

class cState;

// What sets the two diagram texts apart; the order of their pieces is the same.
struct DiagramStyle {
    const char* header;          // the first line, line feed included
    bool valuesInLabel;          // node labels carry "\nInit: " and "\nValue: " after the name
    const char* nodeAttributes;  // written after each node's label
    const char* edgeEnd;         // written after each edge's label, closing the statement
};

inline constexpr DiagramStyle kPlainDiagram{"digraph StateMachine {\n", true, "", ";\n"};
inline constexpr DiagramStyle kSquadDiagram{"digraph StateMachine { \n", false, "[fontsize=8][fontname=Courier]",
                                            "[minlen=2][fontname=Courier][fontsize=8]\n;"};

// Appends the DOT text of `states`: one node per state in list order (red when it is `current`), then one
// edge per transition, grouped by state and in each state's own order, then "};" and a line feed. With
// `keepEdgeTo`, only the transitions to a state it keeps are written (a part of a machine, drawn alone).
void AppendDiagram(std::string& out, const StateList& states, const cState* current,
                   const DiagramStyle& style, const std::function<bool(const cState&)>& keepEdgeTo = {});

// Appends the DOT text of the part of `states` around `centre`: the states at most `depth` transitions away
// from it, whichever way the transitions go, nearest first and at most `maxStates` of them (a hub's
// neighbours may be the whole machine), in list order, with the transitions among them. Nothing but the
// header and "};" when `centre` is not in the list.
void AppendNeighbourhood(std::string& out, const StateList& states, const cState* centre, int depth,
                         std::size_t maxStates, const DiagramStyle& style);
