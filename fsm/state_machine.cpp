#include "fsm/state_machine.h"

#include "fsm/dot_text.h"
#include "fsm/state.h"
#include "fsm/text_input.h"
#include "fsm/transition.h"

#include <algorithm>
#include <istream>
#include <locale>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

cStateMachine::cStateMachine() = default;

cStateMachine::~cStateMachine() {
    // States go from the last to the first, then the current-state pointer, so script objects are released in
    // the order a reader of the file would expect.
    while (!m_states.empty()) {
        // The vector's own clear() promises no order, so states are popped one by one. The current
        // state outlives its list entry until the reset below.
        m_states.pop_back();
    }
    m_currentState.reset();
}

// Called by Read with the name alone; the block's content comes later through cState::Read. An
// override must not return empty, since Read uses the pointer unchecked.
std::shared_ptr<cState> cStateMachine::CreateState(const std::string& name) {
    return std::make_shared<cState>(name);
}

bool cStateMachine::Load(std::istream& in) {
    DiagnosticList ignored;
    return Load(in, ignored);
}

namespace {

// States that can never become current: nothing leads to them from the start state, directly or not.
void ReportUnreachableStates(cStmInput& input, const StateList& states,
                             const std::vector<std::pair<std::size_t, std::size_t>>& names) {
    if (states.empty()) {
        return;
    }
    // Leads from a target's address back to its list position; targets outside the list are not
    // found and are skipped.
    std::unordered_map<const cState*, std::size_t> index;
    for (std::size_t i = 0; i < states.size(); ++i) {
        index.emplace(states[i].get(), i);
    }
    std::vector<bool> reached(states.size()), targeted(states.size());
    auto targets = [&](std::size_t i, auto&& visit) {
        for (const std::shared_ptr<cTransition>& transition : states[i]->GetTransitions()) {
            const std::shared_ptr<cState> target = transition ? transition->GetTarget() : nullptr;
            const auto found = target ? index.find(target.get()) : index.end();
            if (found != index.end()) {
                visit(found->second);
            }
        }
    };
    // Breadth-first walk from state 0. The queue grows while it is walked, so it is indexed:
    // push_back could invalidate an iterator.
    std::vector<std::size_t> queue{0};
    reached[0] = true;
    for (std::size_t k = 0; k < queue.size(); ++k) {
        targets(queue[k], [&](std::size_t j) {
            if (!reached[j]) {
                reached[j] = true;
                queue.push_back(j);
            }
        });
    }
    // Counts transitions from every state, reached or not. With A to B and C to D, B and D are
    // targeted but only A and B are reached: C gets "no transition leads to it", D the other
    // reason. A state that only targets itself also counts as targeted.
    for (std::size_t i = 0; i < states.size(); ++i) {
        targets(i, [&](std::size_t j) { targeted[j] = true; });
    }
    static const std::string kKind = "states that can never become current";
    const std::string& start = states[0]->GetName();
    for (std::size_t i = 1; i < states.size() && i < names.size(); ++i) {
        if (reached[i]) {
            continue;
        }
        // Warning copies the state and element from the input, which would otherwise still
        // describe what was read last.
        input.state = states[i]->GetName();
        input.ClearElement();
        const std::string why =
            targeted[i] ? "only states the start state " + QuoteToken(start) + " cannot reach lead to it"
                        : "no transition leads to it";
        input.Warning(kKind, "state " + QuoteToken(input.state) + " can never become current: " + why,
                      names[i].first, names[i].second);
    }
}

// A second state of the same name is one no transition can reach: lookups take the first.
void ReportNamesListedTwice(cStmInput& input, const StateList& states,
                            const std::vector<std::pair<std::size_t, std::size_t>>& listed) {
    static const std::string kKind = "names listed twice";
    // The keys are views, so the names must stay in place while the map lives.
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto [found, added] = first.emplace(states[i]->GetName(), i);
        // Past the limit per kind, Warning still counts the call but drops the text, so the
        // message and its line lookup are not built.
        if (!added && !input.WantsWarning(kKind)) {
            input.Warning(kKind, {}, listed[i].first, listed[i].second);  // counted only
        } else if (!added) {
            input.Warning(kKind,
                          "state " + QuoteToken(states[i]->GetName()) + " is listed twice (first on line " +
                              std::to_string(input.GetText().LineOf(listed[found->second].first)) +
                              "); transitions to it reach only the first",
                          listed[i].first, listed[i].second);
        }
    }
}

}  // namespace

bool cStateMachine::Load(std::istream& in, DiagnosticList& diagnostics) {
    cStmInput input(cStmText::ReadAll(in), &diagnostics);
    std::istream text(&input);
    // Numbers must parse the same whatever the program's global locale is.
    text.imbue(std::locale::classic());
    // Lets ReadToken and the other readers find the input from the stream alone, and so record
    // token positions for the diagnostics.
    input.Attach(text);
    // Findings the caller already had in the list stay in front, outside the sort.
    const std::size_t before = diagnostics.size();
    const bool loaded = Read(text, input);
    // Must come before the sort: each "more warnings" entry carries the line of the last warning
    // shown of its kind, and the stable sort keeps it behind that one.
    input.FinishWarnings();
    // In the order of the file, as a person reads it and a compiler reports.
    std::stable_sort(diagnostics.begin() + static_cast<std::ptrdiff_t>(before), diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return loaded;
}

bool cStateMachine::Read(std::istream& text, cStmInput& input) {
    std::string token;
    if (!ReadToken(text, token)) {
        input.ErrorAtEnd("the file holds no text; expected '<states>'");
        return false;
    }
    if (token != "<states>") {
        const std::string nearest = NearestName(token, {"<states>"});
        input.ErrorAtLastToken("expected '<states>' at the start of the file, found " + QuoteToken(token) +
                               (nearest.empty() ? "" : " (keywords are written exactly as shown)"));
        return false;
    }
    // Where each name lies; and the first name that looks like a keyword, the likely place of a missing
    // "</states>".
    std::vector<std::pair<std::size_t, std::size_t>> listed;
    std::size_t keywordLike = std::string::npos;
    for (;;) {
        if (!ReadToken(text, token)) {
            std::string message =
                "the file ends inside the list of states; expected a state name or '</states>'";
            if (keywordLike != std::string::npos) {
                message += " (is it missing before " + QuoteToken(m_states[keywordLike]->GetName()) +
                           " on line " + std::to_string(input.GetText().LineOf(listed[keywordLike].first)) +
                           "?)";
            }
            input.ErrorAtEnd(message);
            return false;
        }
        if (token == "</states>") {
            break;
        }
        // The index is taken before the push, so it is the position this name is about to get. The
        // token is still accepted as a name; the index only serves the hint if the text runs out.
        if (keywordLike == std::string::npos && token.front() == '<') {
            keywordLike = m_states.size();
        }
        // The next ReadToken overwrites these offsets, so they are copied now.
        listed.emplace_back(input.tokenBegin, input.tokenEnd);
        m_states.push_back(CreateState(token));
    }
    ReportNamesListedTwice(input, m_states, listed);
    std::vector<std::pair<std::size_t, std::size_t>> names;  // where each block's name lies
    // All states exist before the first block is read, so a block can look up states listed after
    // its own.
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        const std::shared_ptr<cState> state = m_states[i];
        if (!state->Read(text, *this)) {
            // A block that failed without recording an error gets this general one.
            if (!input.HasError()) {
                input.ErrorAtEnd("the block of state " + QuoteToken(state->GetName()) + " could not be read");
            }
            return false;
        }
        names.emplace_back(input.stateBegin, input.stateEnd);
    }
    // Needs the transitions of all blocks, so it runs only after a complete read.
    ReportUnreachableStates(input, m_states, names);
    return true;
}

void cStateMachine::Start() {
    // With an empty list the current pointer is left alone, and a state set through
    // ShowCurrentState is still started.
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
    if (!m_flatStep.Describes(m_currentState) && !m_flatStep.Make(m_currentState)) {
        UpdateThroughElements();
        return;
    }
    // Built-in elements change nothing but state values, so the lists stay as checked until a transition
    // fires; what runs then (exit and enter actions) goes through the elements as always.
    cState& state = *m_currentState;
    // Runs before the conditions, so they test the values these actions leave.
    m_flatStep.RunIterateActions();
    for (std::size_t i = 0; i < m_flatStep.TransitionCount(); ++i) {
        if (!m_flatStep.Passes(i)) {
            continue;
        }
        std::shared_ptr<cState> target = m_flatStep.Transition(i).GetTarget();
        if (!target) {
            continue;  // as below: nowhere to go
        }
        // The old state is still current during Exit, which also keeps the reference valid; the
        // assignment below may release it. Enter then runs with the new state current and the
        // count raised.
        state.Exit();
        ++m_transitionCount;
        m_currentState = std::move(target);
        m_currentState->Enter();
        // At most one transition fires per step; the new state's own wait for the next Update.
        return;
    }
}

void cStateMachine::UpdateThroughElements() {
    if (!m_currentState) {
        return;
    }
    cState& state = *m_currentState;
    state.Iterate();
    const TransitionList& transitions = state.GetTransitions();
    // The size is read again each round, as a condition is a virtual call that may do anything.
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
    // The first match wins, so a later state with the same name is never returned here.
    for (const std::shared_ptr<cState>& state : m_states) {
        if (state->GetName() == name) {
            return state;
        }
    }
    return nullptr;
}

std::shared_ptr<cState> cStateMachine::FindState(const cState& state) const {
    for (const std::shared_ptr<cState>& candidate : m_states) {
        // Compares addresses, not names, so it also finds the second of two states with equal
        // names.
        if (candidate.get() == &state) {
            return candidate;
        }
    }
    return nullptr;
}

std::string& cStateMachine::WriteDot(std::string& out) const {
    AppendDiagram(out, m_states, m_currentState.get(), kPlainDiagram);
    return out;
}
