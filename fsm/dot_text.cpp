#include "fsm/dot_text.h"

#include "fsm/number_text.h"
#include "fsm/state.h"
#include "fsm/transition.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// DOT's quoted strings (as Graphviz and our reader scan them) translate only an escaped quote: a backslash
// pair stays two characters, a backslash before a line break continues the line. So a name whose backslashes
// are written as they are reads back as itself, unless a backslash run of odd length ends right before a quote
// or at the end (it would escape the quote), or any run stands before a line break.
bool QuotedKeepsName(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] != '\\') {
            ++i;
            continue;
        }
        const std::size_t runStart = i;
        while (i < name.size() && name[i] == '\\') {
            ++i;
        }
        const bool odd = (i - runStart) % 2 == 1;
        if (i == name.size() || name[i] == '\n' || name[i] == '\r' || (odd && name[i] == '"')) {
            return false;
        }
    }
    return true;
}

// An HTML string keeps every character between its brackets, as long as the brackets inside pair up.
bool HtmlKeepsName(std::string_view name) {
    int depth = 0;
    for (const char c : name) {
        depth += (c == '<') - (c == '>');
        if (depth < 0 || c == '\r') {
            return false;
        }
    }
    return depth == 0;
}

void AppendQuoted(std::string& out, std::string_view text, bool doubleBackslashes) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || (doubleBackslashes && c == '\\')) {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// A state's name where DOT expects a node, written so that the node's name read back is the state's name
// (the diagram view finds the current state's node by it): as it is when DOT can read it so, which keeps the
// text of every ordinary machine; quoted; or as an HTML string when quoting cannot keep it. A name neither can
// keep is quoted with its backslashes doubled, so the diagram still draws.
void AppendNodeId(std::string& out, const std::string& name) {
    if (IsPlainDotId(name)) {
        out += name;
    } else if (QuotedKeepsName(name)) {
        AppendQuoted(out, name, false);
    } else if (HtmlKeepsName(name)) {
        out += '<';
        out += name;
        out += '>';
    } else {
        AppendQuoted(out, name, true);
    }
}

// Graphviz writes the text it draws without escaping its backslashes, so a drawn text with an odd backslash
// run right before a quote comes back unreadable. An HTML label lets the quote start a text span of its own,
// which Graphviz draws as a separate text.
bool NeedsSplitLabel(std::string_view text) {
    std::size_t run = 0;
    for (const char c : text) {
        if (c == '"' && run % 2 == 1) {
            return true;
        }
        run = (c == '\\') ? run + 1 : 0;
    }
    return false;
}

void AppendHtmlText(std::string& out, std::string_view text) {
    std::size_t run = 0;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\n': out += "<BR/>"; break;
            case '"': out += run % 2 == 1 ? "<FONT>&quot;</FONT>" : "&quot;"; break;
            default: out += c;
        }
        run = (c == '\\') ? run + 1 : 0;
    }
}

// A label that shows `text` exactly, followed (in the plain variant) by the state's values on lines of
// their own. Graphviz reads a quoted label's backslashes as escapes and its "&...;" as entities, so each
// backslash is doubled and each ampersand written as an entity.
void AppendLabel(std::string& out, std::string_view text, const std::string* valueLines) {
    out += "[label = ";
    if (NeedsSplitLabel(text)) {
        out += '<';
        AppendHtmlText(out, text);
        if (valueLines) {
            std::string lines = *valueLines;  // "\nInit: ...\nValue: ..." as DOT escapes
            for (std::size_t at; (at = lines.find("\\n")) != std::string::npos;) {
                lines.replace(at, 2, "<BR/>");
            }
            out += lines;
        }
        out += '>';
    } else {
        out += '"';
        for (const char c : text) {
            if (c == '&') {
                out += "&amp;";  // Graphviz reads entities in every label, not only in HTML ones
                continue;
            }
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        if (valueLines) {
            out += *valueLines;
        }
        out += '"';
    }
    out += ']';
}

}  // namespace

void AppendDiagram(std::string& out, const StateList& states, const cState* current,
                   const DiagramStyle& style, const std::function<bool(const cState&)>& keepEdgeTo) {
    out += style.header;
    for (const std::shared_ptr<cState>& state : states) {
        out += '\t';
        AppendNodeId(out, state->GetName());
        if (style.valuesInLabel) {
            const std::string values = "\\nInit: " + FormatNumber(state->GetInitialValue()) + "\\nValue: " +
                                       FormatNumber(state->GetValue());
            AppendLabel(out, state->GetName(), &values);
        } else {
            AppendLabel(out, state->GetName(), nullptr);
        }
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
            if (keepEdgeTo && !keepEdgeTo(*target)) {
                continue;
            }
            out += '\t';
            AppendNodeId(out, source->GetName());
            out += "->";
            AppendNodeId(out, target->GetName());
            AppendLabel(out, transition->GetDescription(), nullptr);
            out += style.edgeEnd;
        }
    }
    out += "};\n";
}

void AppendNeighbourhood(std::string& out, const StateList& states, const cState* centre, int depth,
                         std::size_t maxStates, const DiagramStyle& style) {
    std::unordered_map<const cState*, std::size_t> index;
    index.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        index.emplace(states[i].get(), i);
    }
    std::vector<std::vector<std::size_t>> neighbours(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        for (const std::shared_ptr<cTransition>& transition : states[i]->GetTransitions()) {
            const auto target = index.find(transition->GetTarget().get());
            if (target != index.end() && target->second != i) {
                neighbours[i].push_back(target->second);
                neighbours[target->second].push_back(i);
            }
        }
    }
    // Breadth first from the centre, so that a cut keeps the nearest states.
    std::vector<int> distance(states.size(), -1);
    std::vector<std::size_t> reached;
    const auto start = index.find(centre);
    if (start != index.end() && maxStates > 0) {
        distance[start->second] = 0;
        reached.push_back(start->second);
    }
    for (std::size_t next = 0; next < reached.size() && reached.size() < maxStates; ++next) {
        const std::size_t at = reached[next];
        if (distance[at] >= depth) {
            break;
        }
        for (const std::size_t neighbour : neighbours[at]) {
            if (distance[neighbour] < 0 && reached.size() < maxStates) {
                distance[neighbour] = distance[at] + 1;
                reached.push_back(neighbour);
            }
        }
    }
    std::sort(reached.begin(), reached.end());
    StateList part;
    part.reserve(reached.size());
    for (const std::size_t i : reached) {
        part.push_back(states[i]);
    }
    AppendDiagram(out, part, centre, style, [&](const cState& target) {
        const auto found = index.find(&target);
        return found != index.end() && distance[found->second] >= 0;
    });
}
