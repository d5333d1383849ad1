#include "app/document/load_report.h"

#include <algorithm>
#include <sstream>

#include "network/waypoint_network.h"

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

ProblemReason ReasonOfProblem(const std::string& text, const std::string& details) {
    ProblemReason reason;
    std::istringstream in(details);
    for (std::string line; std::getline(in, line);) {
        // The traceback's heading ends the error lines.
        if (line.rfind("Traceback", 0) == 0) {
            break;
        }
        if (!line.empty() && line[0] != ' ') {
            reason.lines += (reason.lines.empty() ? "" : "\n") + line;
        }
    }
    // The interpreter reports a syntax error as `File "NAME", line N`, the source line, then a line of
    // spaces and carets under the place; both indented alike, so the indentation they share goes.
    std::vector<std::string> lines;
    std::istringstream report(text);
    for (std::string line; std::getline(report, line);) {
        lines.push_back(line);
    }
    for (std::size_t i = 0; !reason.lines.empty() && i + 2 < lines.size(); ++i) {
        const std::string& caret = lines[i + 2];
        const std::size_t mark = caret.find('^');
        if (lines[i].find("File \"") == std::string::npos || mark == std::string::npos ||
            caret.find_first_not_of(" ^~") != std::string::npos) {
            continue;
        }
        const std::string& source = lines[i + 1];
        const std::size_t indent = std::min(source.find_first_not_of(' '), mark);
        if (indent == std::string::npos || indent > source.size()) {
            continue;
        }
        reason.source = source.substr(indent);
        reason.caret = caret.substr(indent);
        break;
    }
    return reason;
}

std::string UnreachablePointsWarning(const std::string& file, const cWaypointNetwork& network,
                                     const PointOfInterestMap& points) {
    std::vector<Vector3> positions;
    for (const auto& entry : points) {
        if (entry.second) {
            positions.push_back(entry.second->m_position);
        }
    }
    if (positions.size() < 2 || network.AllReachEachOther(positions)) {
        return {};
    }
    return file + ": warning: some point of interest cannot be reached from another";
}
