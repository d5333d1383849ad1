#include <istream>

#include "plx/dot_reader.h"
#include "plx/draw_graph.h"

namespace plx {

bool DrawGraph::Read(std::istream& in) {
    const bool accepted = ReadDot(in, *this);
    // Also after a failed read: what was built before the error is drawn.
    BuildDrawInfo();
    return accepted;
}

}  // namespace plx
