#pragma once

#include <string>
#include <vector>

#include "fsm/diagnostics.h"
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

// The reports already shown while one action lasts (a start-up, a reload, a check).
class CShownReports {
public:
    // True the first time `key` is seen.
    bool IsNew(const std::string& key);

private:
    std::vector<std::string> m_seen;
};
