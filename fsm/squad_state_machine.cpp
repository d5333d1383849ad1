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
    AppendDiagram(out, m_states, m_currentState.get(), kSquadDiagram);
    return out;
}
