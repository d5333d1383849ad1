#pragma once

#include "fsm/comparitor.h"
#include "fsm/transition.h"

#include <memory>
#include <string>

// Built-in transition: fires when the source state's value compares true against a constant threshold.
class cComparitorTransition : public cTransition {
public:
    cComparitorTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                          float threshold, std::unique_ptr<cComparitor> comparitor);
    ~cComparitorTransition() override;

    bool ShouldTransition() override;
    // Symbol, one blank, threshold: "< 5.000".
    std::string GetDescription() const override;

    float GetThreshold() const { return m_threshold; }
    const cComparitor& GetComparitor() const { return *m_comparitor; }
    // Null for a transition made without one.
    const cComparitor* FindComparitor() const { return m_comparitor.get(); }

protected:
    float m_threshold;
    std::unique_ptr<cComparitor> m_comparitor;
};
