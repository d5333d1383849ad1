#include "fsm/squad_state_machine.h"

#include "fsm/dot_text.h"
#include "fsm/squad_state.h"

cSquadStateMachine::cSquadStateMachine(cSquadEntity* entity) : m_entity(entity) {}

std::shared_ptr<cState> cSquadStateMachine::CreateState(const std::string& name) {
    return std::make_shared<cSquadState>(m_entity, name);
}

// The compact form the diagram view lays out: names only, small Courier text, edges two ranks long. Each
// edge's semicolon opens the next line, which the layout reads the same way.
std::string& cSquadStateMachine::WriteDot(std::string& out) const {
    out += "digraph StateMachine { \n";
    for (const std::shared_ptr<cState>& state : m_states) {
        out += '\t';
        out += state->GetName();
        out += "[label = \"";
        out += state->GetName();
        out += "\"][fontsize=8][fontname=Courier]";
        if (state == m_currentState) {
            out += "[color=red]";
        }
        out += ";\n";
    }
    ForEachDiagramEdge(m_states,
                       [&out](const cState& source, const cState& target, const cTransition& transition) {
                           out += '\t';
                           out += source.GetName();
                           out += "->";
                           out += target.GetName();
                           out += "[label = \"";
                           out += transition.GetDescription();
                           out += "\"][minlen=2][fontname=Courier][fontsize=8]\n;";
                       });
    out += "};\n";
    return out;
}
