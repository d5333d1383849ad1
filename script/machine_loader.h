#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fsm/diagnostics.h"
#include "script/script_report.h"

class cSquadEntity;
class cSquadStateMachine;

// Why a state-machine file gave no machine, in as much detail as is known. New kinds of detail (a reader's
// own diagnostics, a second layer of reports) go in as further fields; callers read only what they show.
struct MachineLoadFailure {
    enum class Kind {
        kUnreadable,  // the file could not be opened or read
        kTooLarge,    // the file is larger than any machine a person writes
        kRefused,     // the reader refused the text: a malformed file, or a script that would not run
        kScript,      // a script raised while the machine was read or started
        kError,       // anything else that was thrown
    };
    Kind kind = Kind::kRefused;
    bool whileStarting = false;  // the failure came from the first state's enter actions
    std::string file;            // the file as it was looked up; empty for a text loaded on its own
    int line = 0;                // line of the file the failure is on, 1 for the first; 0 when not known
    std::string place;   // where in the machine: "state Walking, transition 2 (...)"; empty if unknown
    std::string reason;  // what went wrong, in our own words or the exception's
    std::string report;  // the interpreter's report: its pending error, else the failed scripts' output
    std::string raised;  // the first line of what a script raised, when it raised
    DiagnosticList diagnostics;  // the reader's findings, errors and warnings, in file order
    // A script's failure in two layers: `script.text` is `report`, the rest names the file, line, state,
    // element, call and reason (cScriptReport). Empty when no script failed.
    cScriptReport script;

    // What went wrong for someone who reads one text: the interpreter's words where it had any.
    std::string Explain() const;
    // Whether every entity that reads the same text would fail alike, so that one failure is enough: the
    // file itself was refused (or could not be read), or a script was cut off by its time limit or a
    // signal. A script that raised may have raised for this entity only.
    bool FailsForEveryReader() const {
        return kind == Kind::kUnreadable || kind == Kind::kTooLarge || kind == Kind::kRefused ||
               script.interrupted;
    }
};

// A machine, or why there is none.
struct MachineLoadResult {
    std::unique_ptr<cSquadStateMachine> machine;
    std::optional<MachineLoadFailure> failure;
    DiagnosticList diagnostics;  // the reader's findings: warnings of a machine that loaded, or the errors
    std::vector<cScriptWarning> scriptWarnings;  // script classes that lack the method their role needs

    explicit operator bool() const { return machine != nullptr; }
};

// Reads a whole state-machine file. Nullopt when `text` holds it; the failure otherwise.
std::optional<MachineLoadFailure> ReadMachineFile(const std::string& path, std::string& text);

// A machine for `entity` from `text` (read from `file`, which only names it in a failure), loaded and, with
// `start`, started. Script failures are caught here and never escape; the interpreter's reports are taken,
// so the next load begins with none.
MachineLoadResult LoadMachine(cSquadEntity* entity, const std::string& file, const std::string& text,
                              bool start);
// The same from the file at `path`.
MachineLoadResult LoadMachineFile(cSquadEntity* entity, const std::string& path, bool start);

// Starts a loaded machine: the first state's enter actions run, and may fail like any script. Nullopt when
// it started.
std::optional<MachineLoadFailure> StartMachine(cSquadStateMachine& machine);
