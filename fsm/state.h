#pragma once

#include "fsm/object.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class cAction;
class cTransition;
class cStateMachine;

using ActionList = std::vector<std::shared_ptr<cAction>>;
using TransitionList = std::vector<std::shared_ptr<cTransition>>;

// One state of a machine: a working value, three action lists and the transitions out of it.
class cState : public cObject {
public:
    explicit cState(std::string name);
    cState(float initialValue, std::string name);
    // A copy shares the very same action and transition objects.
    cState(const cState&) = default;
    cState& operator=(const cState&) = default;
    ~cState() override;

    // A hook for derived states; nothing calls it.
    virtual bool CustomHook(void* argument);
    // Called by the reader for an element keyword it does not know; a plain state knows no further elements.
    virtual bool ReadTag(const std::string& tag, std::istream& in, cStateMachine& machine);
    // Writes one action list in file form; false when an action of an unknown class had to be left out.
    virtual bool WriteActions(std::ostream& out, const ActionList& actions, const std::string& tag);
    // Reads one action and appends it to `actions`, owned by `owner`.
    virtual bool ReadAction(std::istream& in, ActionList& actions, const std::shared_ptr<cState>& owner);

    const std::string& GetName() const { return m_name; }
    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }
    float GetInitialValue() const { return m_initialValue; }
    void SetInitialValue(float value) { m_initialValue = value; }

    const TransitionList& GetTransitions() const { return m_transitions; }
    TransitionList& GetTransitions() { return m_transitions; }
    const ActionList& GetIterateActions() const { return m_iterateActions; }
    ActionList& GetIterateActions() { return m_iterateActions; }
    const ActionList& GetEnterActions() const { return m_enterActions; }
    ActionList& GetEnterActions() { return m_enterActions; }
    const ActionList& GetExitActions() const { return m_exitActions; }
    ActionList& GetExitActions() { return m_exitActions; }

    // Value := initial value, then the enter actions.
    void Start();
    void Enter();
    void Iterate();
    void Exit();

    // Reads this state's block of a state-machine file; the machine must already hold this state.
    bool Read(std::istream& in, cStateMachine& machine);

protected:
    float m_value = 0.0f;
    float m_initialValue = 0.0f;
    TransitionList m_transitions;
    ActionList m_iterateActions;
    ActionList m_enterActions;
    ActionList m_exitActions;
    std::string m_name;

private:
    bool ReadTransition(std::istream& in, cStateMachine& machine, const std::shared_ptr<cState>& owner);
};
