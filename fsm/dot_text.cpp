#include "fsm/dot_text.h"

#include "fsm/number_text.h"
#include "fsm/state.h"
#include "fsm/transition.h"

#include <memory>

void AppendDiagram(std::string& out, const StateList& states, const cState* current,
                   const DiagramStyle& style) {
    out += style.header;
    for (const std::shared_ptr<cState>& state : states) {
        out += '\t';
        out += state->GetName();
        out += "[label = \"";
        out += state->GetName();
        if (style.valuesInLabel) {
            out += "\\nInit: ";
            out += FormatNumber(state->GetInitialValue());
            out += "\\nValue: ";
            out += FormatNumber(state->GetValue());
        }
        out += "\"]";
        out += style.nodeAttributes;
        if (state.get() == current) {
            out += "[color=red]";
        }
        out += ";\n";
    }
    for (const std::shared_ptr<cState>& state : states) {
        for (const std::shared_ptr<cTransition>& transition : state->GetTransitions()) {
            const std::shared_ptr<cState> source = transition->GetSource();
            const std::shared_ptr<cState> target = transition->GetTarget();
            if (!source || !target) {
                continue;  // an edge needs both ends; a dangling name would make the text unreadable for the
                           // layout
            }
            out += '\t';
            out += source->GetName();
            out += "->";
            out += target->GetName();
            out += "[label = \"";
            out += transition->GetDescription();
            out += "\"]";
            out += style.edgeEnd;
        }
    }
    out += "};\n";
}
