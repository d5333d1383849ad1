// The state-machine file with built-in elements only (no interpreter registered, so "Python" elements fail
// the load): read with its findings, start, a few steps, and the diagram text of both machine kinds; and the
// byte-count rewriter on the same text. A load fails exactly when it has an error, and has at most one; a text
// the rewriter leaves alone comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fsm/byte_count.h"
#include "fsm/diagnostics.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state_machine.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Exercise(cStateMachine& machine, const std::string& text) {
    std::istringstream in(text);
    DiagnosticList diagnostics;
    const bool loaded = machine.Load(in, diagnostics);
    std::size_t errors = 0;
    for (const Diagnostic& d : diagnostics) {
        errors += d.severity == DiagnosticSeverity::Error ? 1 : 0;
        Check(d.line >= 0 && !d.message.empty());
        FormatDiagnostic("fuzz.stm", d);
    }
    Check(errors == (loaded ? 0u : 1u));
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
    const FixedByteCounts fixed = FixByteCounts(text);
    Check(!fixed.fixes.empty() || fixed.text == text);
    return 0;
}
