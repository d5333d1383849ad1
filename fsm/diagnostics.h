#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class DiagnosticSeverity { Error, Warning };

// One finding of the state-machine reader, as data, so that each front end (the window, a headless run, a
// checker) words and places it as it likes. An error is why a load failed; a warning is something that loads
// but cannot work as written, and never changes what loads.
struct Diagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    int line = 0;         // 1-based line of the file; 0 when not known
    int column = 0;       // 1-based byte column of `token` in its line; 0 when not known
    std::string token;    // the token where reading stopped, shortened for showing; empty when there was none
    std::string message;  // what is wrong and what was expected there, without file or line
    std::string state;    // the state whose block was being read, empty outside a block
    std::string element;  // the element within it: "transition 2 (Python class Nothing)"; empty outside one
    int codeLine = 0;     // for a script element: the file line that line 1 of its code text is on, so that
                          // the interpreter's line numbers map onto the file (file line = codeLine + n - 1)

    bool operator==(const Diagnostic&) const = default;
};

using DiagnosticList = std::vector<Diagnostic>;

// "error" or "warning".
const char* GetSeverityName(DiagnosticSeverity severity);

// "FILE:LINE: error: message" (without ":LINE" when the line is not known), the form compilers use.
std::string FormatDiagnostic(std::string_view file, const Diagnostic& diagnostic);

// Where in the machine the finding is: "state Walking, transition 2 (Python class Nothing)", "state Walking",
// or empty.
std::string DescribePlace(const Diagnostic& diagnostic);

bool HasErrors(const DiagnosticList& diagnostics);

// A token as a message shows it in quotes: bytes that are not printable text come out as \xNN, and a very
// long token is cut (at a character boundary) with "..." after it.
std::string ShowToken(std::string_view token);
// The same in single quotes, as messages show a token: 'Add1'.
std::string QuoteToken(std::string_view token);

// The candidate closest to `word` by edit distance (letter case aside), when it is close enough to be what
// was meant ("Walkng" gives "Walking"); empty otherwise. Long words and long lists are looked at only in
// part, so the answer comes quickly for any input.
std::string NearestName(std::string_view word, const std::vector<std::string_view>& candidates);
