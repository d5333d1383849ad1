#pragma once

#include <string>
#include <string_view>

namespace layout {

// The part of `dot` that makes up its first graph: everything up to the brace that closes the graph's body,
// with strings, HTML labels and comments skipped. A text without a complete body is returned whole. The state
// machine's text ends with "};", which Graphviz's reader would refuse.
std::string FirstGraphText(std::string_view dot);

}  // namespace layout
