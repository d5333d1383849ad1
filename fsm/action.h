#pragma once

#include "fsm/object.h"

#include <memory>
#include <string>

class cState;

// Something a state does on entering, on every step, or on leaving. The owning state is held weakly: the
// state owns its actions, not the other way round.
class cAction : public cObject {
public:
    explicit cAction(const std::shared_ptr<cState>& state);
    ~cAction() override;

    virtual void Execute();
    virtual std::string GetDescription() const;

    // The state whose list holds this action; empty once that state is gone.
    std::shared_ptr<cState> GetState() const { return m_state.lock(); }

protected:
    std::weak_ptr<cState> m_state;
};
