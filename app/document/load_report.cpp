/*
 * Turns the outcome of loading a state-machine file into text for a person: the errors of a failed
 * load, the warnings found, and a key by which repeats are recognised. The key contains the same
 * details that are displayed, so a caller can pass it to CShownReports and drop a failure already
 * reported.
 */
#include "app/document/load_report.h"

#include <algorithm>

namespace {

std::string Located(const std::string& file, int line) {
    if (file.empty()) {
        return {};
    }
    return line > 0 ? file + ":" + std::to_string(line) + ": " : file + ": ";
}

}  // namespace

std::string LoadFailureDetails(const MachineLoadFailure& failure) {
    std::string out;
    // The reader's own words come first: they name the line and the token where reading stopped.
    for (const Diagnostic& diagnostic : failure.diagnostics) {
        if (diagnostic.severity == DiagnosticSeverity::Error) {
            out += (out.empty() ? "" : "\n") + FormatDiagnostic(failure.file, diagnostic);
        }
    }
    // A script report wins over `raised`. Either follows the reader's errors, so one failure can
    // fill several lines.
    if (!failure.script.IsEmpty()) {
        out += (out.empty() ? "" : "\n") + failure.script.Details();
    } else if (!failure.raised.empty()) {
        out += (out.empty() ? "" : "\n") + Located(failure.file, failure.line) +
               "error: " + (failure.place.empty() ? "" : failure.place + ": ") + failure.raised;
    }
    // Reached with no reader's error, no script text and nothing raised; the fallback wording
    // keeps the result from being empty.
    if (out.empty()) {
        std::string reason = failure.reason;
        if (failure.whileStarting && !reason.empty()) {
            reason = "while the machine started: " + reason;
        }
        out = Located(failure.file, failure.line) +
              "error: " + (reason.empty() ? std::string("the machine could not be loaded") : reason);
    }
    return out;
}

std::string LoadFailureKey(const MachineLoadFailure& failure) {
    return failure.file + '\n' + LoadFailureDetails(failure) + '\n' + failure.Explain();
}

std::vector<std::string> LoadWarnings(const std::string& file, const DiagnosticList& diagnostics,
                                      const std::vector<cScriptWarning>& scriptWarnings) {
    std::vector<std::string> lines;
    for (const Diagnostic& diagnostic : diagnostics) {
        if (diagnostic.severity == DiagnosticSeverity::Warning) {
            lines.push_back(FormatDiagnostic(file, diagnostic));
        }
    }
    for (const cScriptWarning& warning : scriptWarnings) {
        lines.push_back(warning.Text());
    }
    return lines;
}

// Remembers the key as it answers, so asking twice about one key gives true, then false.
bool CShownReports::IsNew(const std::string& key) {
    if (std::find(m_seen.begin(), m_seen.end(), key) != m_seen.end()) {
        return false;
    }
    m_seen.push_back(key);
    return true;
}
