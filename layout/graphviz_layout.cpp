/*
 * Turns DOT text into xdot text through one process-wide Graphviz context, created at first use.
 * LayOutWithGraphviz cuts the text to its first graph, parses it, holds its node and edge counts
 * against the bounds, then lays it out and renders it. Graphviz's messages gather in one shared
 * string, emptied before parsing and on each way out after it, so calls must run one at a time.
 */
#include "layout/graphviz_layout.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <memory>

namespace layout {

namespace {

// Graphviz reports through a process-wide callback; collect what it says for the call in progress rather than
// letting it pour onto the error stream.
std::string& PendingGraphvizErrors() {
    static std::string errors;
    return errors;
}

int CollectGraphvizError(char* message) {
    constexpr std::size_t kMaxKept = 4096;
    std::string& errors = PendingGraphvizErrors();
    if (message != nullptr && errors.size() < kMaxKept) {
        // Keeps what still fits: with 4,090 bytes held, a 20-byte message adds its first 6.
        errors.append(message, std::min(std::char_traits<char>::length(message), kMaxKept - errors.size()));
    }
    return 0;
}

struct ContextDeleter {
    void operator()(GVC_t* context) const { gvFreeContext(context); }
};

// The callback is set first, so that messages from creating the context are collected too. The
// static is filled once: a null context stays null, and later calls are refused without another
// try.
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

std::string TakeGraphvizErrors(const char* otherwise) {
    std::string errors = std::move(PendingGraphvizErrors());
    // A moved-from string may still hold text, so it is emptied explicitly.
    PendingGraphvizErrors().clear();
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) {
        errors.pop_back();
    }
    return errors.empty() ? std::string(otherwise) : errors;
}

LayoutOutcome Outcome(LayoutOutcome::Kind kind, std::string text) {
    return LayoutOutcome{kind, std::move(text)};
}

}  // namespace

void PrepareGraphviz() {
    SharedContext();
}

LayoutOutcome LayOutWithGraphviz(std::string_view dot, const GraphBounds& bounds) {
    using Kind = LayoutOutcome::Kind;
    GVC_t* context = SharedContext();
    if (context == nullptr) {
        return Outcome(Kind::kRefused, "the layout engine could not be started");
    }
    const std::string graphText = FirstGraphText(dot);
    PendingGraphvizErrors().clear();
    agreseterrors();
    std::unique_ptr<Agraph_t, GraphCloser> graph(agmemread(graphText.c_str()));
    if (!graph) {
        return Outcome(Kind::kRefused, TakeGraphvizErrors("no graph to lay out"));
    }
    // Reading is linear and cheap; the layout is not, so the size is judged between the two.
    const auto states = static_cast<std::size_t>(std::max(agnnodes(graph.get()), 0));
    const auto transitions = static_cast<std::size_t>(std::max(agnedges(graph.get()), 0));
    if (states > bounds.maxStates) {
        PendingGraphvizErrors().clear();
        return Outcome(Kind::kTooLarge, std::to_string(states) + " states");
    }
    if (transitions > bounds.maxTransitions) {
        PendingGraphvizErrors().clear();
        return Outcome(Kind::kTooLarge, std::to_string(transitions) + " transitions");
    }
    // Starts as kRefused, so a failed layout and a failed rendering both end in the one error
    // branch below.
    LayoutOutcome outcome;
    if (gvLayout(context, graph.get(), "dot") == 0) {
        char* data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(context, graph.get(), "xdot", &data, &length) == 0 && data != nullptr) {
            outcome = Outcome(Kind::kLaidOut, std::string(data, length));
        }
        // The text was copied out above, so the buffer can go. The layout must be freed while the
        // graph is still open; the graph closes when the function returns.
        gvFreeRenderData(data);
        gvFreeLayout(context, graph.get());
    }
    if (outcome.kind != Kind::kLaidOut) {
        outcome =
            Outcome(Kind::kRefused, TakeGraphvizErrors("the layout engine could not lay out the graph"));
    }
    PendingGraphvizErrors().clear();
    return outcome;
}

}  // namespace layout
