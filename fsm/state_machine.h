#pragma once

#include "fsm/diagnostics.h"
#include "fsm/flat_step.h"
#include "fsm/object.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class cState;
class cStmInput;

using StateList = std::vector<std::shared_ptr<cState>>;

// A finite state machine: an ordered list of states and the current one. Load, then Start once, then one
// Update per simulation step.
class cStateMachine : public cObject {
public:
    cStateMachine();
    ~cStateMachine() override;

    // Appends the machine's DOT text to `out` and returns it.
    virtual std::string& WriteDot(std::string& out) const;
    // Makes each state the loader reads; derived machines make their own kind of state.
    virtual std::shared_ptr<cState> CreateState(const std::string& name);

    // Fills the state list from a state-machine file; does not start the machine. False at the first
    // mismatch, keeping the states made so far.
    bool Load(std::istream& in);
    // The same load, with every finding added to `diagnostics`: the error that stopped it, with its line
    // and what was expected there, and warnings for what loads but cannot work (a transition to a name no
    // state has, a state that can never become current). Warnings never change what loads.
    bool Load(std::istream& in, DiagnosticList& diagnostics);
    void Start();
    // One step: the current state's iterate actions, then its first transition that fires. A state made only
    // of built-in elements is stepped through a flat copy of them kept in the machine (see cFlatStep), with
    // the very same result as UpdateThroughElements.
    void Update();
    // The same step through each element's own virtual calls, whatever the elements are: what Update always
    // agrees with, for tests and comparisons.
    void UpdateThroughElements();

    // The first state with exactly this name, or empty.
    std::shared_ptr<cState> FindState(const std::string& name) const;
    // The pointer in the state list that holds exactly this object, or empty.
    std::shared_ptr<cState> FindState(const cState& state) const;

    const std::shared_ptr<cState>& GetCurrentState() const { return m_currentState; }
    // Makes `state` current without running any action: for showing a recorded tick in the live machine,
    // which is put back the same way afterwards.
    void ShowCurrentState(std::shared_ptr<cState> state) { m_currentState = std::move(state); }
    // Transitions that fired since the machine was made. A transition back into the same state leaves the
    // current state as it was, so this is how an observer sees that one fired at all.
    std::uint64_t GetTransitionCount() const { return m_transitionCount; }
    const StateList& GetStates() const { return m_states; }
    StateList& GetStates() { return m_states; }

protected:
    // What a step reads comes first, so that it shares the object's first cache lines.
    std::shared_ptr<cState> m_currentState;

private:
    cFlatStep m_flatStep;

protected:
    StateList m_states;
    std::uint64_t m_transitionCount = 0;

private:
    bool Read(std::istream& text, cStmInput& input);
};
