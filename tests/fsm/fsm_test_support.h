#pragma once

#include "fsm/action.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/transition.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fsm_test {

// Loads `text` into `machine`; the result of Load.
inline bool LoadText(cStateMachine& machine, const std::string& text) {
    std::istringstream in(text);
    return machine.Load(in);
}

// The current state's name and value, for comparing whole runs.
struct Snapshot {
    std::string state;
    float value;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Current(const cStateMachine& machine) {
    const auto& state = machine.GetCurrentState();
    return {state ? state->GetName() : "", state ? state->GetValue() : 0.0f};
}

// Appends its label to a shared log when run; shows what ran in which order.
class cLoggingAction : public cAction {
public:
    cLoggingAction(const std::shared_ptr<cState>& state, std::vector<std::string>& log, std::string label)
        : cAction(state), m_log(log), m_label(std::move(label)) {}
    void Execute() override { m_log.push_back(m_label); }

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

// Logs each test and answers with `passes`, which a test may change between steps.
class cLoggingTransition : public cTransition {
public:
    cLoggingTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                       std::vector<std::string>& log, std::string label, bool initiallyPasses)
        : cTransition(source, target), passes(initiallyPasses), m_log(log), m_label(std::move(label)) {}
    bool ShouldTransition() override {
        m_log.push_back(m_label);
        return passes;
    }

    bool passes;

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

}  // namespace fsm_test
