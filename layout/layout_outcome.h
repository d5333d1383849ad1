#pragma once

#include <cstddef>
#include <string>

// What one layout request comes to, as the helper's serving loop hands it back, whichever layout engine made it.
namespace layout {

// Beyond maxStates or maxTransitions a diagram is not attempted. Up to the dot bounds Graphviz's layered "dot"
// lays the graph out, as it always has; above them "sfdp" does: dot's network simplex and crossing
// minimisation grow far faster than the graph (a labelled ring of 1,000 states takes dot about 8 s, one of
// 4,000 about 16 s, and with 8,000 labelled transitions over 200 s, or all memory with its options for large
// graphs), where sfdp lays out those 4,000 states and 8,000 transitions in about 4 s.
struct GraphBounds {
    std::size_t maxStates = 4000;
    std::size_t maxTransitions = 8000;
    std::size_t maxDotStates = 300;
    std::size_t maxDotTransitions = 600;
    // A layered drawing longer than this many times its width (or wider than its height) does not fit a
    // screen at a readable size (a ring or a chain comes out as one column); sfdp's folds it into a near
    // square. Machines smaller than minStatesToFold keep dot's drawing whatever its shape.
    double maxAspect = 3;
    std::size_t minStatesToFold = 12;
};

struct LayoutOutcome {
    enum class Kind { kLaidOut, kRefused, kTooLarge };
    Kind kind = Kind::kRefused;
    // The xdot text; why Graphviz refused the text; or what was too many ("4200 states").
    std::string text;
};

}  // namespace layout
