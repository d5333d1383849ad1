#pragma once

#include "fsm/object.h"

#include <memory>
#include <string>

class cState;

// A way out of a state. Source and target are held weakly so a state and the transitions that point at it
// form no ownership cycle.
class cTransition : public cObject {
public:
    cTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target);
    ~cTransition() override;

    virtual bool ShouldTransition();
    virtual std::string GetDescription() const;

    // Empty when the state no longer exists (or, for the target, when the file named no existing state).
    std::shared_ptr<cState> GetSource() const { return m_source.lock(); }
    std::shared_ptr<cState> GetTarget() const { return m_target.lock(); }

protected:
    std::weak_ptr<cState> m_source;
    std::weak_ptr<cState> m_target;
};
