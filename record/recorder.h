#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/recording.h"
#include "record/world_state.h"

class cState;
class cStateMachine;
class cWorld;

// Records a running world into a cRecording, one tick per Capture, and sees the state changes between
// two captures, transitions back into the same state included.
class cRecorder {
public:
    explicit cRecorder(cRecording& recording) : m_recording(recording) {}

    // The world after `tick` ticks; `scriptError` is the report of the error that cut the tick short, if
    // one did. A tick that does not follow the last one recorded starts the recording afresh.
    void Capture(const cWorld& world, std::uint64_t tick, const std::string* scriptError = nullptr);
    // The world changed without a tick (a network opened, machines reloaded) after the last tick recorded:
    // that tick is recorded again as it stands now, keeping its events.
    void Recapture(const cWorld& world);
    // Takes note of the world as it is without recording it, so that the next Capture compares against it:
    // after the world has been rebuilt in place of the one that was recorded.
    void Rebind(const cWorld& world);

    cRecording& GetRecording() const { return m_recording; }

private:
    struct Seen {
        const cStateMachine* machine = nullptr;
        const cState* state = nullptr;
        std::uint64_t transitions = 0;
        std::string stateName;
    };

    void Take(const cWorld& world, std::uint64_t tick);
    // Remembers what Take read; with `report`, records the changes since the last time.
    void Note(bool report);

    cRecording& m_recording;
    WorldState m_scratch;
    std::vector<const cStateMachine*> m_machines;
    std::vector<Seen> m_seen;
};
