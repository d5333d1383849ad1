#pragma once

#include <string>
#include <vector>

#include "fsm/diagnostics.h"

// One finding of a check of a file's text, placed for marking it where it is.
struct TextFinding {
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    int line = 0;    // 1-based; 0 when the finding is about the whole file
    int column = 0;  // 1-based byte column in the line; 0 when only the line is known
    std::string message;

    bool operator==(const TextFinding&) const = default;
};

// Checks the text of a state-machine file as the loader reads it, for an entity of the leader's role or a
// member's: the reader's errors and warnings, and every Python block compiled (not run, so nothing in the
// interpreter's namespace changes and no script object is made). Compiling needs the interpreter; while it
// does not run, only the file's structure is checked. `file` names the text in messages.
std::vector<TextFinding> CheckMachineText(const std::string& file, const std::string& text, bool leader);

// Checks the text of a network file as File / Open reads it: the network and its points of interest.
std::vector<TextFinding> CheckNetworkText(const std::string& text);
