#include "record/recorder.h"

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"

void cRecorder::Take(const cWorld& world, std::uint64_t tick) {
    const std::vector<cSquadEntity*> order = SquadOf(world);
    m_scratch.tick = tick;
    m_scratch.entities.resize(order.size());
    m_machines.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        TakeEntityState(*order[i], m_scratch.entities[i]);
        m_machines[i] = order[i]->m_stateMachine;
    }
}

void cRecorder::Note(bool report) {
    m_seen.resize(m_machines.size());
    for (std::size_t i = 0; i < m_machines.size(); ++i) {
        const cStateMachine* machine = m_machines[i];
        Seen& seen = m_seen[i];
        const cState* state = machine != nullptr ? machine->GetCurrentState().get() : nullptr;
        const std::uint64_t transitions = machine != nullptr ? machine->GetTransitionCount() : 0;
        // A machine put in place of another (a reload) starts afresh: that is no transition.
        if (report && machine != nullptr && machine == seen.machine && transitions != seen.transitions) {
            m_recording.AddStateChange(static_cast<std::uint32_t>(i), seen.stateName,
                                       m_scratch.entities[i].state);
        }
        seen.machine = machine;
        seen.state = state;
        seen.transitions = transitions;
        seen.stateName = m_scratch.entities[i].state;
    }
}

void cRecorder::Capture(const cWorld& world, std::uint64_t tick, const std::string* scriptError) {
    Take(world, tick);
    // The first tick of a recording is where it starts: no change leads to it. What was seen before belongs
    // to another run, whose machines may lie at the very addresses of this one's.
    const bool first = m_recording.IsEmpty();
    if (!m_recording.Append(m_scratch)) {
        m_recording.Clear();
        m_recording.Append(m_scratch);
        m_seen.clear();
    }
    if (first) {
        m_seen.clear();
    }
    Note(!first);
    if (scriptError != nullptr) {
        m_recording.AddScriptError(*scriptError);
    }
}

void cRecorder::Recapture(const cWorld& world) {
    Take(world, m_recording.GetLastTick());
    if (m_recording.ReplaceLast(m_scratch)) {
        Note(false);
    }
}

void cRecorder::Rebind(const cWorld& world) {
    Take(world, m_recording.GetLastTick());
    Note(false);
}
