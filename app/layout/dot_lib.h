#pragma once

#include <string>

namespace layout {
class LayoutService;
}

// The graph-layout component: hands DOT text to Graphviz's "dot" layout and keeps the laid-out graph as DOT
// text with the xdot drawing attributes ("bb", "_draw_", "_ldraw_", ...). Graphviz runs in the layout helper
// (trellwick-layout), one for the whole process, so that a layout that crashes, stalls or runs out of memory
// costs a diagram and not the program; Execute waits for the helper's answer, at most the time limit.
class CDotLib {
public:
    CDotLib();
    ~CDotLib();
    CDotLib(const CDotLib&) = delete;
    CDotLib& operator=(const CDotLib&) = delete;

    // Lays out the graph the text describes. Text after the graph's closing brace is ignored: the state
    // machine's text ends with "};", which Graphviz's reader would reject. Returns false, and keeps no
    // result, when there is nothing to lay out, Graphviz refuses it or the helper fails; GetError() then says
    // why ("the layout took longer than 5 s", Graphviz's own message, ...).
    bool Execute(std::string& dot);

    // The laid-out text, NUL-terminated, owned by this object; empty until a successful Execute.
    const char* GetResult() const { return m_result.c_str(); }
    std::size_t GetResultLength() const { return m_result.size(); }
    const std::string& GetError() const { return m_error; }

    // The part of `dot` that makes up its first graph: everything up to the brace that closes the graph's
    // body, with strings, HTML labels and comments skipped. A text without a complete body is returned whole.
    static std::string FirstGraphText(const std::string& dot);

    // The helper the process's synchronous layouts share, started on first use.
    static layout::LayoutService& GetSharedService();

private:
    std::string m_result;
    std::string m_error;
};
