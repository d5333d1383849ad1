#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "layout/dot_text.h"

// Graphviz's "dot" layout in this process: DOT text in, the laid-out graph as xdot text out. The layout
// helper runs this for the program; tests and benchmarks run it directly to compare with what the helper
// returns.
namespace layout {

// Beyond these a diagram is not worth trying within a layout's time: a plain ring of 1,000 states already
// takes Graphviz about 8 s, and every further transition with a label costs more than a state does.
struct GraphBounds {
    std::size_t maxStates = 1000;
    std::size_t maxTransitions = 2000;
};

struct LayoutOutcome {
    enum class Kind { kLaidOut, kRefused, kTooLarge };
    Kind kind = Kind::kRefused;
    // The xdot text; why Graphviz refused the text; or what was too many ("1200 states").
    std::string text;
};

// Loads Graphviz and its plugins now rather than at the first layout.
void PrepareGraphviz();

LayoutOutcome LayOutWithGraphviz(std::string_view dot, const GraphBounds& bounds = {});

}  // namespace layout
