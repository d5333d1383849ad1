#pragma once

#include <cstddef>
#include <string>

// What one layout request comes to, as the helper's serving loop hands it back, whichever layout engine made it.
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

}  // namespace layout
