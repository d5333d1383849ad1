#include "fsm/state_machine.h"

#include "fsm/dot_text.h"
#include "fsm/state.h"
#include "fsm/text_input.h"
#include "fsm/transition.h"

#include <istream>
#include <locale>

cStateMachine::cStateMachine() = default;

cStateMachine::~cStateMachine() {
    // States go from the last to the first, then the current-state pointer, so script objects are released in
    // the order a reader of the file would expect.
    while (!m_states.empty()) {
        m_states.pop_back();
    }
    m_currentState.reset();
}

std::shared_ptr<cState> cStateMachine::CreateState(const std::string& name) {
    return std::make_shared<cState>(name);
}

bool cStateMachine::Load(std::istream& in) {
    cTextInputBuffer buffer(in.rdbuf());
    std::istream text(&buffer);
    text.imbue(std::locale::classic());

    std::string token;
    if (!ReadToken(text, token) || token != "<states>") {
        return false;
    }
    for (;;) {
        if (!ReadToken(text, token)) {
            return false;
        }
        if (token == "</states>") {
            break;
        }
        m_states.push_back(CreateState(token));
    }
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        const std::shared_ptr<cState> state = m_states[i];
        if (!state->Read(text, *this)) {
            return false;
        }
    }
    return true;
}

void cStateMachine::Start() {
    if (!m_states.empty()) {
        m_currentState = m_states.front();
    }
    if (m_currentState) {
        m_currentState->Start();
    }
}

void cStateMachine::Update() {
    if (!m_currentState) {
        return;
    }
    cState& state = *m_currentState;
    state.Iterate();
    const TransitionList& transitions = state.GetTransitions();
    for (std::size_t i = 0; i < transitions.size(); ++i) {
        if (!transitions[i]->ShouldTransition()) {
            continue;
        }
        std::shared_ptr<cState> target = transitions[i]->GetTarget();
        if (!target) {
            // The target is gone or never existed: there is nowhere to go, so the transition does not fire
            // and the state is not left.
            continue;
        }
        state.Exit();
        ++m_transitionCount;
        m_currentState = std::move(target);
        m_currentState->Enter();
        return;
    }
}

std::shared_ptr<cState> cStateMachine::FindState(const std::string& name) const {
    for (const std::shared_ptr<cState>& state : m_states) {
        if (state->GetName() == name) {
            return state;
        }
    }
    return nullptr;
}

std::shared_ptr<cState> cStateMachine::FindState(const cState& state) const {
    for (const std::shared_ptr<cState>& candidate : m_states) {
        if (candidate.get() == &state) {
            return candidate;
        }
    }
    return nullptr;
}

std::string& cStateMachine::WriteDot(std::string& out) const {
    static constexpr DiagramStyle kPlain{"digraph StateMachine {\n", true, "", ";\n"};
    AppendDiagram(out, m_states, m_currentState.get(), kPlain);
    return out;
}
