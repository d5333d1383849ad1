#pragma once

#include <string>
#include <vector>

#include "script/machine_loader.h"

class CTrellwickDoc;
class CUserReporter;

// What a reload of the squad's state-machine files did.
struct StateMachineReloadReport {
    struct Failure {
        std::string file;           // the file as it was looked up
        std::string message;        // "Unable to Load SquadMember state machine."
        std::string reason;         // what went wrong, in the interpreter's words where it had any
        int entities = 0;           // entities that kept their old machine
        MachineLoadFailure detail;  // the loader's account of the first failure, `reason` its text
    };
    int replaced = 0;  // entities that got a new machine
    std::vector<Failure> failures;
    // What loaded but cannot work as written ("FILE:LINE: warning: ..."), once per file however many
    // entities share it; said again at every reload, as the file may have been edited since.
    std::vector<std::string> warnings;

    bool Succeeded() const { return failures.empty(); }
    // One warning text per failed file.
    std::vector<std::string> Describe() const;
};

// Reads the leader's and the members' state-machine files again (each file once, so every member gets the
// same machine even while an editor is still writing) and gives every entity a new, started machine. The
// entities keep their positions, routes and goals, and the watched entity stays watched. An entity whose
// machine fails to load or to start keeps the one it had. The old machines are released before this returns,
// while the interpreter runs. Then the tree is rebuilt (hint 1024) and the diagram redrawn (hint 1280).
// When every entity got a new machine, a simulation stopped by a script error goes on: the scripts that
// failed are gone.
StateMachineReloadReport ReloadStateMachines(CTrellwickDoc& document);

// Tells `reporter` what a reload did as the window's Reload State Machines does: each warning as a notice,
// each failure as a box captioned "Reload State Machines" with the loader's account as its details.
void ReportStateMachineReload(const StateMachineReloadReport& report, CUserReporter& reporter);
