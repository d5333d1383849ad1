#include "app/layout/dot_lib.h"

#include <limits>

#include "layout/graphviz_layout.h"

CDotLib::CDotLib() {
    layout::PrepareGraphviz();
}

CDotLib::~CDotLib() = default;

std::string CDotLib::FirstGraphText(const std::string& dot) {
    return layout::FirstGraphText(dot);
}

bool CDotLib::Execute(std::string& dot) {
    m_result.clear();
    m_error.clear();
    // In the program's own process every graph is tried, however large; only the helper process, which a
    // stuck layout cannot take down with it, has bounds.
    constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
    layout::LayoutOutcome outcome = layout::LayOutWithGraphviz(dot, {kUnbounded, kUnbounded});
    if (outcome.kind != layout::LayoutOutcome::Kind::kLaidOut) {
        m_error = std::move(outcome.text);
        return false;
    }
    m_result = std::move(outcome.text);
    return true;
}
