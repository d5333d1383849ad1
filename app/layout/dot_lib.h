#pragma once

#include <string>

// The graph-layout component: hands DOT text to Graphviz's "dot" layout and keeps the laid-out graph as DOT
// text with the xdot drawing attributes ("bb", "_draw_", "_ldraw_", ...). One Graphviz context serves the
// whole process; everything else is made and freed per object.
class CDotLib {
public:
    CDotLib();
    ~CDotLib();
    CDotLib(const CDotLib&) = delete;
    CDotLib& operator=(const CDotLib&) = delete;

    // Lays out the graph the text describes. Text after the graph's closing brace is ignored: the state
    // machine's text ends with "};", which Graphviz's reader would reject. Returns false, and keeps no
    // result, when there is nothing to lay out or Graphviz refuses it; GetError() then says why.
    bool Execute(std::string& dot);

    // The laid-out text, NUL-terminated, owned by this object; empty until a successful Execute.
    const char* GetResult() const { return m_result.c_str(); }
    std::size_t GetResultLength() const { return m_result.size(); }
    const std::string& GetError() const { return m_error; }

    // The part of `dot` that makes up its first graph: everything up to the brace that closes the graph's
    // body, with strings, HTML labels and comments skipped. A text without a complete body is returned whole.
    static std::string FirstGraphText(const std::string& dot);

private:
    std::string m_result;
    std::string m_error;
};
