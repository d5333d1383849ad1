#pragma once

#include <iosfwd>

namespace plx {

class Graph;

// Replaces the graph's content with the graph read from DOT text: clears it, parses (every object comes from
// the graph's own Create* factories, so a derived graph gets its own kinds), then takes the identities from
// the _plx_uid attributes (Graph::ReassignUids). Returns true when the whole text was accepted. After a
// syntax error, a too deep nesting or a failing input stream the objects made so far stay in the graph,
// identities included; the message has gone to the debugger output and the standard error stream.
bool ReadDot(std::istream& input, Graph& graph);

}  // namespace plx
