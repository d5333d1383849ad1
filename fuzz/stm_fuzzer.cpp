// The state-machine file with built-in elements only (no interpreter registered, so "Python" elements fail
// the load): read, start, a few steps, and the diagram text of both machine kinds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fsm/squad_state_machine.h"
#include "fsm/state_machine.h"

namespace {

void Exercise(cStateMachine& machine, const std::string& text) {
    std::istringstream in(text);
    machine.Load(in);
    std::string dot;
    machine.WriteDot(dot);
    machine.Start();
    for (int i = 0; i < 16; ++i) {
        machine.Update();
    }
    dot.clear();
    machine.WriteDot(dot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        cStateMachine machine;
        Exercise(machine, text);
    }
    {
        // Built-in elements never ask for the entity, so a machine without one reads and runs like the
        // squad's.
        cSquadStateMachine machine(nullptr);
        Exercise(machine, text);
    }
    return 0;
}
