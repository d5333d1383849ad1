#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class cRecording;

// Where the simulation should stop: after a tick in which an entity entered or left a state, made any
// transition, or a script failed.
struct cBreakpoint {
    enum class Kind { kEntering, kLeaving, kAnyTransition, kScriptError };
    // Whom an Entering or Leaving breakpoint watches: one entity (by its place in squad order), or every
    // entity of a kind ("Squad Member"), which is every entity that runs that kind's machine.
    enum class Scope { kEntity, kMachine };

    Kind kind = Kind::kScriptError;
    Scope scope = Scope::kEntity;
    std::uint32_t entity = 0;  // kEntity, and every kAnyTransition
    std::string machine;       // kMachine
    std::string state;         // kEntering and kLeaving
    bool enabled = true;

    // "Break on Entering Walking (Squad Member 2)", as the pane lists it. `entityName` names the entity.
    std::string Describe(const std::string& entityName) const;
    // One line of text that Parse reads back; what the scenario's settings keep.
    std::string Serialise() const;
    // Empty for a line that is not one Serialise wrote.
    static std::optional<cBreakpoint> Parse(std::string_view line);

    // Same condition, whether enabled or not.
    bool SameCondition(const cBreakpoint& other) const;
};

// A breakpoint that fired, and why.
struct FiredBreakpoint {
    std::size_t index = 0;     // in the list
    std::uint32_t entity = 0;  // the entity that made it fire (0 for a script error)
};

// The breakpoints of a scenario. Break on Script Error is there, enabled, from the start.
class cBreakpointList {
public:
    cBreakpointList();

    const std::vector<cBreakpoint>& Get() const { return m_breakpoints; }
    // Adds the breakpoint, or enables the one with the same condition; returns its index.
    std::size_t Add(const cBreakpoint& breakpoint);
    void Remove(std::size_t index);
    void SetEnabled(std::size_t index, bool enabled);
    void Clear() { m_breakpoints.clear(); }

    // The enabled breakpoints that fire at `tick` of the recording, in list order, each once.
    std::vector<FiredBreakpoint> Evaluate(const cRecording& recording, std::uint64_t tick) const;

    // One line per breakpoint; Load takes such lines back, skipping any it cannot read, and says how many.
    std::vector<std::string> Serialise() const;
    std::size_t Load(const std::vector<std::string>& lines);

private:
    std::vector<cBreakpoint> m_breakpoints;
};
