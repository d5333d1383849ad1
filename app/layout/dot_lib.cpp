#include "app/layout/dot_lib.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <memory>

namespace {

// Graphviz reports through a process-wide callback; collect what it says for the call in progress rather
// than letting it pour onto the error stream.
std::string& PendingGraphvizErrors() {
    static std::string errors;
    return errors;
}

int CollectGraphvizError(char* message) {
    constexpr std::size_t kMaxKept = 4096;
    std::string& errors = PendingGraphvizErrors();
    if (message != nullptr && errors.size() < kMaxKept) {
        errors.append(message, std::min(std::char_traits<char>::length(message), kMaxKept - errors.size()));
    }
    return 0;
}

struct ContextDeleter {
    void operator()(GVC_t* context) const { gvFreeContext(context); }
};

GVC_t* SharedContext() {
    static const std::unique_ptr<GVC_t, ContextDeleter> context = [] {
        agseterrf(CollectGraphvizError);
        return std::unique_ptr<GVC_t, ContextDeleter>(gvContext());
    }();
    return context.get();
}

struct GraphCloser {
    void operator()(Agraph_t* graph) const { agclose(graph); }
};

void TrimTrailingNewlines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
}

}  // namespace

CDotLib::CDotLib() {
    SharedContext();
}

CDotLib::~CDotLib() = default;

std::string CDotLib::FirstGraphText(const std::string& dot) {
    const std::size_t n = dot.size();
    int depth = 0;
    bool atLineStart = true;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = dot[i];
        if (atLineStart && c == '#') {  // preprocessor output lines are comments to DOT
            while (i < n && dot[i] != '\n') {
                ++i;
            }
            continue;
        }
        atLineStart = (c == '\n');
        if (c == '"') {
            for (++i; i < n && dot[i] != '"'; ++i) {
                if (dot[i] == '\\') {
                    ++i;
                }
            }
        } else if (c == '<' && depth > 0) {
            int angle = 1;
            for (++i; i < n && angle > 0; ++i) {
                angle += (dot[i] == '<') - (dot[i] == '>');
            }
            --i;
        } else if (c == '/' && i + 1 < n && dot[i + 1] == '/') {
            while (i < n && dot[i] != '\n') {
                ++i;
            }
            atLineStart = true;
        } else if (c == '/' && i + 1 < n && dot[i + 1] == '*') {
            const std::size_t end = dot.find("*/", i + 2);
            i = (end == std::string::npos) ? n : end + 1;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && depth > 0 && --depth == 0) {
            return dot.substr(0, i + 1);
        }
    }
    return dot;
}

bool CDotLib::Execute(std::string& dot) {
    m_result.clear();
    m_error.clear();
    GVC_t* context = SharedContext();
    if (context == nullptr) {
        m_error = "the layout engine could not be started";
        return false;
    }
    const std::string graphText = FirstGraphText(dot);
    PendingGraphvizErrors().clear();
    agreseterrors();
    std::unique_ptr<Agraph_t, GraphCloser> graph(agmemread(graphText.c_str()));
    if (!graph) {
        m_error = PendingGraphvizErrors();
        TrimTrailingNewlines(m_error);
        if (m_error.empty()) {
            m_error = "no graph to lay out";
        }
        return false;
    }
    bool laidOut = false;
    if (gvLayout(context, graph.get(), "dot") == 0) {
        char* data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(context, graph.get(), "xdot", &data, &length) == 0 && data != nullptr) {
            m_result.assign(data, length);
            laidOut = true;
        }
        gvFreeRenderData(data);
        gvFreeLayout(context, graph.get());
    }
    if (!laidOut) {
        m_result.clear();
        m_error = PendingGraphvizErrors();
        TrimTrailingNewlines(m_error);
        if (m_error.empty()) {
            m_error = "the layout engine could not lay out the graph";
        }
    }
    PendingGraphvizErrors().clear();
    return laidOut;
}
