#include "fsm/dot_text.h"

#include "fsm/number_text.h"
#include "fsm/state.h"
#include "fsm/transition.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace {

bool IsDotKeyword(std::string_view name) {
    static constexpr std::string_view kKeywords[] = {"node",    "edge",     "graph",
                                                     "digraph", "subgraph", "strict"};
    for (const std::string_view keyword : kKeywords) {
        if (name.size() == keyword.size() &&
            std::equal(name.begin(), name.end(), keyword.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            return true;
        }
    }
    return false;
}

// A name DOT reads as it stands: letters, digits and underscores, not starting with a digit, and none of the
// language's keywords (which DOT takes in any letter case).
bool IsPlainDotId(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || c == '_')) {
            return false;
        }
    }
    return !IsDotKeyword(name);
}

// Text inside a DOT double-quoted string: a quote or a backslash gets a backslash before it, so the string
// ends where it should and a label shows the character itself.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
}

// A state's name where DOT expects a node: as it is when DOT can read it so (the diagram text of every
// ordinary machine stays as it always was), quoted otherwise.
void AppendNodeId(std::string& out, const std::string& name) {
    if (IsPlainDotId(name)) {
        out += name;
        return;
    }
    out += '"';
    AppendEscaped(out, name);
    out += '"';
}

}  // namespace

void AppendDiagram(std::string& out, const StateList& states, const cState* current,
                   const DiagramStyle& style) {
    out += style.header;
    for (const std::shared_ptr<cState>& state : states) {
        out += '\t';
        AppendNodeId(out, state->GetName());
        out += "[label = \"";
        AppendEscaped(out, state->GetName());
        if (style.valuesInLabel) {
            out += "\\nInit: ";
            out += FormatNumber(state->GetInitialValue());
            out += "\\nValue: ";
            out += FormatNumber(state->GetValue());
        }
        out += "\"]";
        out += style.nodeAttributes;
        if (state.get() == current) {
            out += "[color=red]";
        }
        out += ";\n";
    }
    for (const std::shared_ptr<cState>& state : states) {
        for (const std::shared_ptr<cTransition>& transition : state->GetTransitions()) {
            const std::shared_ptr<cState> source = transition->GetSource();
            const std::shared_ptr<cState> target = transition->GetTarget();
            if (!source || !target) {
                continue;  // an edge needs both ends; a dangling name would make the text unreadable for the
                           // layout
            }
            out += '\t';
            AppendNodeId(out, source->GetName());
            out += "->";
            AppendNodeId(out, target->GetName());
            out += "[label = \"";
            AppendEscaped(out, transition->GetDescription());
            out += "\"]";
            out += style.edgeEnd;
        }
    }
    out += "};\n";
}
