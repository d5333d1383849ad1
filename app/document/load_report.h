#pragma once

#include <string>
#include <vector>

#include "fsm/diagnostics.h"
#include "sim/point_of_interest.h"

class cWaypointNetwork;
#include "script/machine_loader.h"

// The second layer of a state-machine file that gave no machine: what a person needs to mend it, as
// "FILE:LINE: error: message" lines (a script's traceback after them). Never empty.
std::string LoadFailureDetails(const MachineLoadFailure& failure);

// Equal for the same failure of the same file, whichever entity's machine met it, so the failure is shown
// once however many entities load the file.
std::string LoadFailureKey(const MachineLoadFailure& failure);

// Everything a load found that loads but cannot work, "FILE:LINE: warning: message", in file order: the
// reader's warnings, then the script classes that lack their method.
std::vector<std::string> LoadWarnings(const std::string& file, const DiagnosticList& diagnostics,
                                      const std::vector<cScriptWarning>& scriptWarnings);

// What a warning box shows under its fixed text, seen without a click: the details' "FILE:LINE: error: ..."
// lines (not the traceback after them), and for a syntax error the offending line of the file with the
// caret under the place the interpreter pointed at, both as the interpreter's report in `text` has them.
// Empty when the details name no line.
struct ProblemReason {
    std::string lines;    // the FILE:LINE lines
    std::string source;   // the offending source line, without its indentation; empty if none
    std::string caret;    // spaces and a "^" under the place in `source`
    bool IsEmpty() const { return lines.empty(); }
};
ProblemReason ReasonOfProblem(const std::string& text, const std::string& details);

// "FILE: warning: some point of interest cannot be reached from another" when it is so (--check's words),
// empty otherwise: the squad would walk straight across the gap.
std::string UnreachablePointsWarning(const std::string& file, const cWaypointNetwork& network,
                                     const PointOfInterestMap& points);

// The reports already shown while one action lasts (a start-up, a reload, a check).
class CShownReports {
public:
    // True the first time `key` is seen.
    bool IsNew(const std::string& key);

private:
    std::vector<std::string> m_seen;
};
