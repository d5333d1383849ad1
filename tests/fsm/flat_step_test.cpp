// The flat step of built-in states against the step through the elements themselves: two copies of one
// random machine, one stepped each way, with the same random changes between steps, must stay the same to
// the last bit.

#include "fsm/comparitor_transition.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/value_based_action.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A built-in class with a further class below it: the step must not take it for the built-in one.
class cDoublingAddAction : public cAddAction {
public:
    using cAddAction::cAddAction;
    void Execute() override {
        if (const std::shared_ptr<cState> state = GetState()) {
            state->SetValue(state->GetValue() * 2.0f);
        }
    }
};

// A transition of another class, which fires whenever its source's value is below zero.
class cBelowZeroTransition : public cTransition {
public:
    using cTransition::cTransition;
    bool ShouldTransition() override {
        const std::shared_ptr<cState> source = GetSource();
        return source && source->GetValue() < 0.0f;
    }
};

constexpr int kOutsider = -1;  // a state no machine holds, which may go while elements still name it
constexpr int kNoState = -2;

// One element, described so that it can be made the same in two machines.
struct ElementPlan {
    int kind = 0;         // actions: 0..5 built in, 6 the doubling one; transitions: 0..5 built in, 6 other
    float number = 0.0f;  // operand or threshold
    int on = 0;           // the owner or source: a state's index, kOutsider or kNoState
    int target = 0;       // transitions only: a state's index, kOutsider or kNoState
};

// A machine with an outsider state, whose elements are made from their plans.
struct World {
    cStateMachine machine;
    std::shared_ptr<cState> outsider = std::make_shared<cState>(5.0f, "Outsider");
    std::weak_ptr<cState> outsiderSeen = outsider;

    std::shared_ptr<cState> StateAt(int index) const {
        if (index == kOutsider) {
            return outsiderSeen.lock();
        }
        if (index == kNoState) {
            return nullptr;
        }
        return machine.GetStates()[static_cast<std::size_t>(index)];
    }

    std::shared_ptr<cAction> MakeAction(const ElementPlan& planned) const {
        const std::shared_ptr<cState> owner = StateAt(planned.on);
        static const char* const kKinds[] = {"Add",      "Subtract", "InverseSubtract",
                                             "Multiply", "Divide",   "InverseDivide"};
        if (planned.kind == 6) {
            return std::make_shared<cDoublingAddAction>(owner, planned.number);
        }
        // Made without make_shared too, so that an element's memory goes with it.
        if (planned.kind == 0 && planned.number == 1.0f) {
            return std::shared_ptr<cAction>(new cAddAction(owner, planned.number));
        }
        return MakeValueBasedAction(kKinds[planned.kind], owner, planned.number);
    }

    std::shared_ptr<cTransition> MakeTransition(const ElementPlan& planned) const {
        const std::shared_ptr<cState> source = StateAt(planned.on), target = StateAt(planned.target);
        if (planned.kind == 6) {
            return std::make_shared<cBelowZeroTransition>(source, target);
        }
        static const char* const kSymbols[] = {"<", "<=", "==", "!=", ">=", ">"};
        return std::make_shared<cComparitorTransition>(source, target, planned.number,
                                                       MakeComparitor(kSymbols[planned.kind]));
    }
};

// Draws machines, elements and changes; the same seed gives the same sequence.
class Recipe {
public:
    explicit Recipe(std::uint32_t seed) : m_random(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    float Number() {
        static const float kNumbers[] = {0.0f,
                                         -0.0f,
                                         1.0f,
                                         -1.0f,
                                         0.5f,
                                         2.0f,
                                         3.0f,
                                         -2.5f,
                                         4.0f,
                                         1e-30f,
                                         7.25f,
                                         std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};
        if (Chance(0.3)) {
            return std::uniform_real_distribution<float>(-5.0f, 5.0f)(m_random);
        }
        return kNumbers[Below(static_cast<int>(std::size(kNumbers)))];
    }

    int StateRef(int states, int self) {
        if (Chance(0.1)) {
            return kOutsider;
        }
        if (Chance(0.05)) {
            return kNoState;
        }
        return self >= 0 && Chance(0.7) ? self : Below(states);
    }

    ElementPlan Action(int states, int self) {
        return {Chance(0.05) ? 6 : Below(6), Number(), StateRef(states, self), 0};
    }
    ElementPlan Transition(int states, int self) {
        return {Chance(0.05) ? 6 : Below(6), Number(), StateRef(states, self), StateRef(states, -1)};
    }

private:
    std::mt19937 m_random;
};

// What the two worlds are built from, and every change made to them.
struct Plan {
    struct StatePlan {
        float initial;
        std::vector<ElementPlan> enter, iterate, exit, transitions;
    };
    std::vector<StatePlan> states;
};

Plan DrawPlan(Recipe& recipe) {
    Plan plan;
    const int states = 1 + recipe.Below(4);
    for (int s = 0; s < states; ++s) {
        Plan::StatePlan planned{recipe.Number(), {}, {}, {}, {}};
        for (int n = recipe.Below(2); n > 0; --n) {
            planned.enter.push_back(recipe.Action(states, s));
        }
        for (int n = recipe.Below(6); n > 0; --n) {  // sometimes more than the flat form holds
            planned.iterate.push_back(recipe.Action(states, s));
        }
        for (int n = recipe.Below(2); n > 0; --n) {
            planned.exit.push_back(recipe.Action(states, s));
        }
        for (int n = recipe.Below(6); n > 0; --n) {
            planned.transitions.push_back(recipe.Transition(states, s));
        }
        plan.states.push_back(planned);
    }
    return plan;
}

void Build(World& world, const Plan& plan) {
    StateList& states = world.machine.GetStates();
    for (std::size_t s = 0; s < plan.states.size(); ++s) {
        states.push_back(std::make_shared<cState>(plan.states[s].initial, "S" + std::to_string(s)));
        states.back()->SetInitialValue(plan.states[s].initial);
    }
    for (std::size_t s = 0; s < plan.states.size(); ++s) {
        cState& state = *states[s];
        const Plan::StatePlan& planned = plan.states[s];
        for (const ElementPlan& e : planned.enter) {
            state.GetEnterActions().push_back(world.MakeAction(e));
        }
        for (const ElementPlan& e : planned.iterate) {
            state.GetIterateActions().push_back(world.MakeAction(e));
        }
        for (const ElementPlan& e : planned.exit) {
            state.GetExitActions().push_back(world.MakeAction(e));
        }
        for (const ElementPlan& e : planned.transitions) {
            state.GetTransitions().push_back(world.MakeTransition(e));
        }
    }
}

// One change between steps, drawn once and made in both worlds.
struct Change {
    int what = 0;
    int state = 0;
    int index = 0;
    float value = 0.0f;
    ElementPlan element;
};

Change DrawChange(Recipe& recipe, const Plan& plan) {
    const int states = static_cast<int>(plan.states.size());
    Change change;
    change.what = recipe.Below(10);
    change.state = recipe.Below(states);
    change.index = recipe.Below(6);
    change.value = recipe.Number();
    change.element = change.what == 3 || change.what == 5 ? recipe.Transition(states, change.state)
                                                          : recipe.Action(states, change.state);
    return change;
}

void Apply(World& world, const Change& change) {
    const StateList& states = world.machine.GetStates();
    cState& state = *states[static_cast<std::size_t>(change.state)];
    ActionList& actions = state.GetIterateActions();
    TransitionList& transitions = state.GetTransitions();
    const auto at = [&](const auto& list) { return static_cast<std::size_t>(change.index) % list.size(); };
    switch (change.what) {
        case 0:
            state.SetValue(change.value);
            break;
        case 1:
            if (!actions.empty()) {
                // A new element in an old one's place: the list keeps its length and its buffer.
                actions[at(actions)] = world.MakeAction(change.element);
            }
            break;
        case 2:
            actions.push_back(world.MakeAction(change.element));
            break;
        case 3:
            if (!transitions.empty()) {
                transitions[at(transitions)] = world.MakeTransition(change.element);
            }
            break;
        case 4:
            if (!actions.empty()) {
                actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(at(actions)));
            }
            break;
        case 5:
            transitions.insert(transitions.begin(), world.MakeTransition(change.element));
            break;
        case 6:
            if (transitions.size() > 1) {
                std::swap(transitions.front(), transitions.back());
            }
            break;
        case 7:
            world.machine.ShowCurrentState(states[static_cast<std::size_t>(change.state)]);
            break;
        case 8:
            world.outsider.reset();  // the elements that name it see it gone
            break;
        default:
            break;  // most steps change nothing
    }
}

std::uint32_t Bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Where the machine is and every value it holds, bit for bit.
std::vector<std::uint64_t> Look(const World& world) {
    std::vector<std::uint64_t> seen;
    const StateList& states = world.machine.GetStates();
    std::uint64_t current = states.size() + 1;
    const std::shared_ptr<cState> outsider = world.outsiderSeen.lock();
    for (std::size_t s = 0; s < states.size(); ++s) {
        if (world.machine.GetCurrentState() == states[s]) {
            current = s;
        }
        seen.push_back(Bits(states[s]->GetValue()));
    }
    if (outsider && world.machine.GetCurrentState() == outsider) {
        current = states.size();
    }
    seen.push_back(current);
    seen.push_back(world.machine.GetTransitionCount());
    seen.push_back(outsider ? Bits(outsider->GetValue()) : 0xFFFFFFFFFFull);
    return seen;
}

TEST(FlatStep, AgreesBitForBitWithTheStepThroughTheElements) {
    int steps = 0, transitions = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        Recipe recipe(seed);
        const Plan plan = DrawPlan(recipe);
        World flat, plain;
        Build(flat, plan);
        Build(plain, plan);
        flat.machine.Start();
        plain.machine.Start();
        for (int step = 0; step < 60; ++step) {
            const Change change = DrawChange(recipe, plan);
            Apply(flat, change);
            Apply(plain, change);
            flat.machine.Update();
            plain.machine.UpdateThroughElements();
            ++steps;
            ASSERT_EQ(Look(flat), Look(plain)) << "seed " << seed << ", step " << step;
        }
        transitions += static_cast<int>(flat.machine.GetTransitionCount());
    }
    // The runs went somewhere: many transitions fired.
    EXPECT_GT(transitions, steps / 20);
}

// An element put in the place of another between steps, even at the same address, is what the next step
// runs.
TEST(FlatStep, SeesAnElementReplacedInItsPlace) {
    cStateMachine machine;
    const auto a = std::make_shared<cState>(0.0f, "A");
    machine.GetStates().push_back(a);
    machine.Start();
    a->GetIterateActions().push_back(std::make_shared<cAddAction>(a, 1.0f));
    machine.Update();
    EXPECT_EQ(a->GetValue(), 1.0f);
    for (int round = 0; round < 50; ++round) {
        // The old one goes first, so the new one may well take its memory.
        a->GetIterateActions()[0].reset();
        a->GetIterateActions()[0] = std::shared_ptr<cAction>(new cMultiplyAction(a, 3.0f));
        machine.Update();
        a->GetIterateActions()[0].reset();
        a->GetIterateActions()[0] = std::shared_ptr<cAction>(new cAddAction(a, 1.0f));
        machine.Update();
    }
    float expected = 1.0f;
    for (int round = 0; round < 50; ++round) {
        expected = expected * 3.0f + 1.0f;
    }
    EXPECT_EQ(a->GetValue(), expected);
}

}  // namespace
