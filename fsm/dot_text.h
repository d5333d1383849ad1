#pragma once

#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/transition.h"

#include <memory>

// Calls `edge(source, target, transition)` for every transition in diagram order: grouped by state in list
// order, then in each state's own order. A transition whose source or target no longer exists has no edge to
// draw and is left out, since a dangling name would make the text unreadable for the layout.
template <typename EdgeFn>
void ForEachDiagramEdge(const StateList& states, EdgeFn edge) {
    for (const std::shared_ptr<cState>& state : states) {
        for (const std::shared_ptr<cTransition>& transition : state->GetTransitions()) {
            const std::shared_ptr<cState> source = transition->GetSource();
            const std::shared_ptr<cState> target = transition->GetTarget();
            if (source && target) {
                edge(*source, *target, *transition);
            }
        }
    }
}
