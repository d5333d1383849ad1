#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class cState;
class cTransition;

// What one step of a machine reads of its current state, when every iterate action and transition of that
// state is one of the built-in kinds: operands, thresholds and the states they work on, side by side in one
// object instead of a heap object per element, each reached through a shared pointer, a virtual call and a
// weak pointer to lock.
//
// It remembers the very elements it was made from and answers only while the state's lists still hold
// exactly those, in the same places. It keeps a weak reference to each, so that no other element can take
// the place of one that has gone while it still looks like the same pointer; weak references keep only the
// bookkeeping of an element, never the element itself, alive. Built-in elements never change once made, so
// what was copied from them stays true. The machine checks it before every step and makes it anew, or steps
// through the elements themselves, when it does not describe the current state.
class cFlatStep {
public:
    // Longer lists are stepped through their elements.
    static constexpr std::size_t kMostActions = 4;
    static constexpr std::size_t kMostTransitions = 4;

    // Whether this is the form of `state` as its lists stand now.
    bool Describes(const std::shared_ptr<cState>& state) const;
    // Makes the form of `state`; false, leaving the form empty, when an iterate action or a transition is not
    // built in or a list is longer than the form holds.
    bool Make(const std::shared_ptr<cState>& state);
    void Clear();
    cFlatStep() = default;
    cFlatStep(const cFlatStep&) = default;
    cFlatStep& operator=(const cFlatStep&) = default;

    // The state's iterate actions, in order; for a form that Describes the current state.
    void RunIterateActions() const;
    std::size_t TransitionCount() const { return m_transitionCount; }
    // Whether transition `i` would say it should fire, as its ShouldTransition would.
    bool Passes(std::size_t i) const;
    cTransition& Transition(std::size_t i) const {
        return *static_cast<cTransition*>(TransitionEntry(i).element);
    }

private:
    // The iterate actions, then the transitions: what a step reads, a few to a cache line.
    struct Entry {
        void* element = nullptr;  // the cAction or cTransition
        std::weak_ptr<const void> held;
        float number = 0.0f;    // the operand or threshold
        // The action's row in kValueBasedActionKinds counted from 1, or the outcomes a test holds for; 0 when
        // its state was gone.
        std::uint8_t kind = 0;
        bool onState = false;   // it works on the state itself, not on the one in m_others
    };
    // The state an element works on, when that is some other state; read only then.
    struct Other {
        cState* state = nullptr;
        std::weak_ptr<const void> held;
    };

    const Entry& TransitionEntry(std::size_t i) const { return m_entries[m_actionCount + i]; }
    cState& StateOf(std::size_t k) const { return m_entries[k].onState ? *m_state : *m_others[k].state; }
    bool StateAlive(std::size_t k) const {
        return m_entries[k].kind != 0 && (m_entries[k].onState || !m_others[k].held.expired());
    }

    cState* m_state = nullptr;
    std::weak_ptr<const void> m_stateHeld;
    std::uint8_t m_actionCount = 0;
    std::uint8_t m_transitionCount = 0;
    Entry m_entries[kMostActions + kMostTransitions];
    Other m_others[kMostActions + kMostTransitions];
};
