#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "layout/dot_text.h"
#include "layout/layout_outcome.h"

// Graphviz's "dot" layout in this process: DOT text in, the laid-out graph as xdot text out. The layout
// helper runs this for the program; tests and benchmarks run it directly to compare with what the helper
// returns.
namespace layout {

// Loads Graphviz and its plugins now rather than at the first layout.
void PrepareGraphviz();

LayoutOutcome LayOutWithGraphviz(std::string_view dot, const GraphBounds& bounds = {});

}  // namespace layout
