#include "layout/graphviz_layout.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <system_error>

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

namespace {

// Width over height of the drawing from the xdot text's first "bb" (the root graph's comes before any
// cluster's); 1 when there is none to read.
double DrawingAspect(const std::string& xdot) {
    const std::size_t bb = xdot.find("bb=\"");
    if (bb == std::string::npos) {
        return 1;
    }
    // from_chars: Graphviz writes its numbers with a point whatever the locale.
    double corners[4] = {};
    const char* at = xdot.data() + bb + 4;
    const char* const end = xdot.data() + xdot.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, corners[i]);
        if (error != std::errc() || (i < 3 && (next == end || *next != ','))) {
            return 1;
        }
        at = next + 1;
    }
    const double width = corners[2] - corners[0];
    const double height = corners[3] - corners[1];
    return width > 0 && height > 0 ? width / height : 1;
}

// Lays `graph` out with `engine` and renders it as xdot; kRefused (text empty) when Graphviz fails.
LayoutOutcome LayOutWith(GVC_t* context, Agraph_t* graph, const char* engine) {
    LayoutOutcome outcome;
    if (std::string_view(engine) == "sfdp") {
        // Nodes kept apart, as the labels must stay readable; what the graph says for itself wins.
        const char* overlap = agget(graph, const_cast<char*>("overlap"));
        if (overlap == nullptr || *overlap == '\0') {
            agsafeset(graph, const_cast<char*>("overlap"), const_cast<char*>("prism"), const_cast<char*>(""));
        }
    }
    if (gvLayout(context, graph, engine) == 0) {
        char* data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(context, graph, "xdot", &data, &length) == 0 && data != nullptr) {
            outcome = Outcome(LayoutOutcome::Kind::kLaidOut, std::string(data, length));
        }
        gvFreeRenderData(data);
        gvFreeLayout(context, graph);
    }
    return outcome;
}

}  // namespace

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
    // Only the program's own diagrams (the graph its diagram text names StateMachine) are folded or handed to
    // sfdp; any other graph is laid out by dot, as Graphviz's own dot command would.
    const char* name = agnameof(graph.get());
    const bool diagram = name != nullptr && std::string_view(name) == "StateMachine";
    const bool layered =
        !diagram || (states <= bounds.maxDotStates && transitions <= bounds.maxDotTransitions);
    LayoutOutcome outcome = LayOutWith(context, graph.get(), layered ? "dot" : "sfdp");
    if (diagram && layered && outcome.kind == Kind::kLaidOut && states >= bounds.minStatesToFold) {
        const double aspect = DrawingAspect(outcome.text);
        if (aspect > bounds.maxAspect || aspect * bounds.maxAspect < 1) {
            // A fresh reading: the laid-out graph carries dot's positions, which sfdp would start from.
            graph.reset();
            PendingGraphvizErrors().clear();
            std::unique_ptr<Agraph_t, GraphCloser> again(agmemread(graphText.c_str()));
            LayoutOutcome folded = again ? LayOutWith(context, again.get(), "sfdp") : LayoutOutcome{};
            const double foldedAspect = DrawingAspect(folded.text);
            if (folded.kind == Kind::kLaidOut &&
                std::max(foldedAspect, 1 / foldedAspect) < std::max(aspect, 1 / aspect)) {
                outcome = std::move(folded);
            }
        }
    }
    if (outcome.kind != Kind::kLaidOut) {
        outcome =
            Outcome(Kind::kRefused, TakeGraphvizErrors("the layout engine could not lay out the graph"));
    }
    PendingGraphvizErrors().clear();
    return outcome;
}

}  // namespace layout
