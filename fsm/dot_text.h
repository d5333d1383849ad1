#pragma once

#include "fsm/state_machine.h"

#include <string>

class cState;

// What sets the two diagram texts apart; the order of their pieces is the same.
struct DiagramStyle {
    const char* header;          // the first line, line feed included
    bool valuesInLabel;          // node labels carry "\nInit: " and "\nValue: " after the name
    const char* nodeAttributes;  // written after each node's label
    const char* edgeEnd;         // written after each edge's label, closing the statement
};

// Appends the DOT text of `states`: one node per state in list order (red when it is `current`), then one
// edge per transition, grouped by state and in each state's own order, then "};" and a line feed.
void AppendDiagram(std::string& out, const StateList& states, const cState* current,
                   const DiagramStyle& style);
