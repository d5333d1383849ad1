/*
 * Decides whether a transition fires by comparing the source state's present value with a fixed
 * threshold through the owned comparitor, and words that test as text.
 */
#include "fsm/comparitor_transition.h"

#include "fsm/number_text.h"
#include "fsm/state.h"

cComparitorTransition::cComparitorTransition(const std::shared_ptr<cState>& source,
                                             const std::shared_ptr<cState>& target, float threshold,
                                             std::unique_ptr<cComparitor> comparitor)
    : cTransition(source, target), m_threshold(threshold), m_comparitor(std::move(comparitor)) {}

cComparitorTransition::~cComparitorTransition() = default;

bool cComparitorTransition::ShouldTransition() {
    // The lock keeps the source alive while its value is read; once that state is gone, the
    // transition does not fire.
    const std::shared_ptr<cState> source = m_source.lock();
    return source && m_comparitor->Compare(source->GetValue(), m_threshold);
}

std::string cComparitorTransition::GetDescription() const {
    return m_comparitor->GetSymbol() + " " + FormatNumber(m_threshold);
}
