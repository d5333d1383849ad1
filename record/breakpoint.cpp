/*
 * Decides which stop conditions a recorded tick meets, and turns those conditions into
 * tab-separated text and back. A condition joins the list through Add or through Load, which
 * parses each line; both use SameCondition to keep one entry per condition. Evaluate then matches
 * the enabled entries against the recording's state changes and script errors, and reports them by
 * list index. Serialise and Parse share the key table and the field order, so a change to one
 * needs the same change in the other.
 */
#include "record/breakpoint.h"

#include <charconv>

#include "record/recording.h"

namespace {

struct KindName {
    cBreakpoint::Kind kind;
    const char* key;    // in settings
    const char* label;  // as the user reads it
};

// NameOf falls back on the entry at index 3, so the table must keep at least four. The keys are
// what Parse matches, so renaming one makes lines already written unreadable.
constexpr KindName kKinds[] = {
    {cBreakpoint::Kind::kEntering, "enter", "Break on Entering"},
    {cBreakpoint::Kind::kLeaving, "leave", "Break on Leaving"},
    {cBreakpoint::Kind::kAnyTransition, "transition", "Break on Any Transition"},
    {cBreakpoint::Kind::kScriptError, "error", "Break on Script Error"},
};

const KindName& NameOf(cBreakpoint::Kind kind) {
    for (const KindName& name : kKinds) {
        if (name.kind == kind) {
            return name;
        }
    }
    return kKinds[3];
}

bool NeedsState(cBreakpoint::Kind kind) {
    return kind == cBreakpoint::Kind::kEntering || kind == cBreakpoint::Kind::kLeaving;
}

// Fields are separated by tabs; a name holds no tab or line end, so none needs quoting.
bool IsPlainName(std::string_view text) {
    return text.find_first_of("\t\r\n") == std::string_view::npos;
}

// The result has at least one field, even for an empty line, so Parse can read fields[0]
// unchecked. A trailing tab yields a final empty field. The views point into the caller's text and
// must not outlive it.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

}  // namespace

std::string cBreakpoint::Describe(const std::string& entityName) const {
    std::string text = NameOf(kind).label;
    if (NeedsState(kind)) {
        text += ' ' + state;
    }
    if (kind == Kind::kScriptError) {
        return text;
    }
    // Any Transition goes by entity whatever its scope says, here as in SameCondition and
    // Serialise.
    if (kind != Kind::kAnyTransition && scope == Scope::kMachine) {
        return text + " (every " + machine + ")";
    }
    return text + " (" + entityName + ")";
}

// Compares just the fields that the kind uses, so leftover values in the others cannot make two
// equal conditions look different.
bool cBreakpoint::SameCondition(const cBreakpoint& other) const {
    if (kind != other.kind) {
        return false;
    }
    if (kind == Kind::kScriptError) {
        return true;
    }
    if (kind == Kind::kAnyTransition) {
        return entity == other.entity;
    }
    if (state != other.state || scope != other.scope) {
        return false;
    }
    return scope == Scope::kEntity ? entity == other.entity : machine == other.machine;
}

// The kind fixes the number of fields: "error on" has two, "transition on entity 2" four, and
// "enter on machine Squad Member Walking" five, with tabs between fields.
std::string cBreakpoint::Serialise() const {
    std::string line = NameOf(kind).key;
    line += enabled ? "\ton" : "\toff";
    if (kind == Kind::kScriptError) {
        return line;
    }
    if (kind == Kind::kAnyTransition || scope == Scope::kEntity) {
        line += "\tentity\t" + std::to_string(entity);
    } else {
        line += "\tmachine\t" + machine;
    }
    if (NeedsState(kind)) {
        line += "\t" + state;
    }
    return line;
}

std::optional<cBreakpoint> cBreakpoint::Parse(std::string_view line) {
    // The caller must strip the line end first; a line that still has one is refused whole.
    if (line.size() > 4096 || (!line.empty() && (line.back() == '\n' || line.back() == '\r'))) {
        return std::nullopt;
    }
    const std::vector<std::string_view> fields = SplitTabs(line);
    cBreakpoint breakpoint;
    const KindName* kind = nullptr;
    for (const KindName& name : kKinds) {
        if (fields[0] == name.key) {
            kind = &name;
        }
    }
    if (kind == nullptr || fields.size() < 2 || (fields[1] != "on" && fields[1] != "off")) {
        return std::nullopt;
    }
    breakpoint.kind = kind->kind;
    breakpoint.enabled = fields[1] == "on";
    if (breakpoint.kind == Kind::kScriptError) {
        return fields.size() == 2 ? std::optional(breakpoint) : std::nullopt;
    }
    const std::size_t expected = NeedsState(breakpoint.kind) ? 5 : 4;
    if (fields.size() != expected) {
        return std::nullopt;
    }
    if (fields[2] == "entity") {
        const std::string_view number = fields[3];
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), breakpoint.entity);
        // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only
        // the end check rejects it. A number too big for the entity's type comes back as an error.
        if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
            return std::nullopt;
        }
        breakpoint.scope = Scope::kEntity;
    } else if (fields[2] == "machine" && breakpoint.kind != Kind::kAnyTransition && !fields[3].empty()) {
        breakpoint.scope = Scope::kMachine;
        breakpoint.machine = fields[3];
    } else {
        return std::nullopt;
    }
    if (NeedsState(breakpoint.kind)) {
        if (fields[4].empty() || !IsPlainName(fields[4])) {
            return std::nullopt;
        }
        breakpoint.state = fields[4];
    }
    return breakpoint;
}

// A default cBreakpoint is an enabled Script Error one. Load clears it, so after loading it is
// there only if a line names it.
cBreakpointList::cBreakpointList() {
    m_breakpoints.push_back(cBreakpoint{});
}

// The entry ends up enabled in both cases, whatever the argument's own flag says.
std::size_t cBreakpointList::Add(const cBreakpoint& breakpoint) {
    for (std::size_t i = 0; i < m_breakpoints.size(); ++i) {
        if (m_breakpoints[i].SameCondition(breakpoint)) {
            m_breakpoints[i].enabled = true;
            return i;
        }
    }
    m_breakpoints.push_back(breakpoint);
    m_breakpoints.back().enabled = true;
    return m_breakpoints.size() - 1;
}

void cBreakpointList::Remove(std::size_t index) {
    if (index < m_breakpoints.size()) {
        // Later entries move down by one, so indices held from Add or Evaluate no longer match
        // them.
        m_breakpoints.erase(m_breakpoints.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void cBreakpointList::SetEnabled(std::size_t index, bool enabled) {
    if (index < m_breakpoints.size()) {
        m_breakpoints[index].enabled = enabled;
    }
}

std::vector<FiredBreakpoint> cBreakpointList::Evaluate(const cRecording& recording,
                                                       std::uint64_t tick) const {
    std::vector<FiredBreakpoint> fired;
    if (!recording.Holds(tick)) {
        return fired;
    }
    const auto changes = recording.StateChangesAt(tick);
    const bool scriptFailed = !recording.ScriptErrorsAt(tick).empty();
    for (std::size_t i = 0; i < m_breakpoints.size(); ++i) {
        const cBreakpoint& breakpoint = m_breakpoints[i];
        if (!breakpoint.enabled) {
            continue;
        }
        if (breakpoint.kind == cBreakpoint::Kind::kScriptError) {
            if (scriptFailed) {
                fired.push_back(FiredBreakpoint{i, 0});
            }
            continue;
        }
        for (const StateChange& change : changes) {
            bool fires = false;
            if (breakpoint.kind == cBreakpoint::Kind::kAnyTransition) {
                fires = change.entity == breakpoint.entity;
            } else {
                // An entity's kind is looked up at this tick, not taken from the present.
                const bool whom = breakpoint.scope == cBreakpoint::Scope::kEntity
                                      ? change.entity == breakpoint.entity
                                      : recording.KindAt(change.entity, tick) == breakpoint.machine;
                const std::uint32_t name =
                    breakpoint.kind == cBreakpoint::Kind::kEntering ? change.to : change.from;
                fires = whom && recording.Name(name) == breakpoint.state;
            }
            if (fires) {
                fired.push_back(FiredBreakpoint{i, change.entity});
                // One match is enough: if three entities enter the state in one tick, the
                // breakpoint is reported once, with the first of them in the recording's order.
                break;
            }
        }
    }
    return fired;
}

std::vector<std::string> cBreakpointList::Serialise() const {
    std::vector<std::string> lines;
    for (const cBreakpoint& breakpoint : m_breakpoints) {
        lines.push_back(breakpoint.Serialise());
    }
    return lines;
}

// Replaces the whole list. A repeated condition is dropped without counting as skipped, and the
// first line's enabled flag stands.
std::size_t cBreakpointList::Load(const std::vector<std::string>& lines) {
    m_breakpoints.clear();
    std::size_t skipped = 0;
    for (const std::string& line : lines) {
        if (const std::optional<cBreakpoint> breakpoint = cBreakpoint::Parse(line)) {
            bool known = false;
            for (const cBreakpoint& held : m_breakpoints) {
                known = known || held.SameCondition(*breakpoint);
            }
            if (!known) {
                m_breakpoints.push_back(*breakpoint);
            }
        } else {
            ++skipped;
        }
    }
    return skipped;
}
