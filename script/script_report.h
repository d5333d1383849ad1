#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _object PyObject;

// Where a scripted element of a state-machine file sits, so that a failure can name it the way the writer of
// the file sees it rather than the way the interpreter does (it only knows the class name it compiled the
// code under and the code's own line numbers).
struct cScriptSite {
    std::string file;       // the file as its loader named it; empty for code that came from no file
    int codeLine = 0;       // line of the file on which the code's own line 1 lies; 0 when unknown
    std::string state;      // the state whose block holds the element
    std::string element;    // "transition 2", "iterate action 1"; empty for a bare code text
    std::string className;  // the script class, also the name the code was compiled under
    int classLine = 0;      // line of the file (or of the code, without a file) of "class NAME"; 0 unknown

    // The line of the file that holds line `scriptLine` of the code; 0 when that cannot be known.
    int FileLine(int scriptLine) const;
    // "state Walking, transition 2 (Python class Nothing)", as much of it as is known.
    std::string Describe() const;
};

// One failure of a script, in two layers. `text` is the first: what the program has always shown after
// "Script Error!\n" (the interpreter's traceback text, or the interpreter's printed report when a file's
// code would not run). The rest is what a person needs to mend the file.
struct cScriptReport {
    std::string text;
    std::string file;     // the state-machine file; the compile name when the code came from no file
    int line = 0;         // line of `file`; 0 when unknown
    std::string state;    // state name, when the failure belongs to an element of a state
    std::string element;  // "transition 2 (Python class Nothing)"
    std::string call;     // "should_transition", "execute", "__init__", or "load" for the code's top level
    std::string reason;   // "ZeroDivisionError: division by zero", or the reason in words
    std::vector<std::string> frames;  // "SquadMember.stm:14, in helper", outermost first, bounded
    bool interrupted = false;         // the script was cut off: its time was up, or a signal stopped it

    bool IsEmpty() const { return text.empty() && reason.empty(); }
    // "SquadMember.stm:12", "SquadMember.stm" or the compile name.
    std::string Location() const;
    // "state Walking, transition 2 (Python class Spin), should_transition: still running after 2 s;
    // interrupted" — everything after the location.
    std::string Message() const;
    // The second layer: "FILE:LINE: error: message", then the frames.
    std::string Details() const;
    // Equal for the same failure of the same element, whichever entity's machine met it: four members that
    // load one broken file give one key, so the caller shows one report.
    std::string Key() const;
    // What a run without a window prints on the standard error stream: `caption` (the fixed message,
    // for example "Script Error!"), the first layer, then the details.
    std::string ForStandardError(const std::string& caption) const;
};

// Something that loads but cannot work as written (a script class without the method its role needs).
struct cScriptWarning {
    std::string file;
    int line = 0;
    std::string message;

    // "FILE:LINE: warning: message".
    std::string Text() const;
    bool operator==(const cScriptWarning&) const = default;
};

// Remembers the keys of the reports and warnings already shown, so a failure met by several machines
// loading the same file is shown once. The caller keeps one for as long as one action (a start-up, a
// reload) lasts.
class cScriptReportFilter {
public:
    // True the first time a report with this key is seen.
    bool IsNew(const cScriptReport& report);
    bool IsNew(const cScriptWarning& warning);

private:
    std::vector<std::string> m_seen;
};

// Tells the scripting layer which file the state-machine reader is reading, for as long as the scope lives:
// every "Python" element read meanwhile is located in `text` (the file's bytes) by its code, which gives its
// line, its state and its element. Scopes nest; the innermost counts. Loads outside any scope still work,
// their reports name the class instead of a file.
class cScriptLoadScope {
public:
    cScriptLoadScope(std::string file, std::string text);
    cScriptLoadScope(const cScriptLoadScope&) = delete;
    cScriptLoadScope& operator=(const cScriptLoadScope&) = delete;
    ~cScriptLoadScope();

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

// Reads a file for a cScriptLoadScope: its bytes when it is a regular file of bounded size, empty otherwise
// (the scope then names the file without lines).
std::string ReadScriptSourceFile(const std::string& path);

namespace script_detail {

// The site of the code text `code` of class `name`, looked up in the innermost load scope after the previous
// element found there; only the class is known outside a scope.
cScriptSite LocateScript(const std::string& name, const std::string& code);
// The scope's file name, empty outside a scope.
std::string CurrentScriptFile();
// Whether a load scope is open: its loader takes the reports of the code that fails to run.
bool IsInLoadScope();
// Records the classes a code text of the current scope defined, for "defined classes: …".
void NoteDefinedClasses(const std::vector<std::string>& classes);
// The classes defined by the current scope's code texts so far, in order.
std::vector<std::string> DefinedClasses();

// Where the code compiled under each class name came from, for the frames of later failures.
using ScriptOrigins = std::map<std::string, cScriptSite, std::less<>>;

// str(object) as UTF-8, characters that do not encode escaped; throws error_already_set when the object
// cannot be shown.
std::string ObjectText(PyObject* object);
// The text of a str object; empty for anything else.
std::string CodeText(PyObject* object);
// The report of the failure `type`, `value`, `trace` (None for no traceback) of the element at `site`, met in
// `call`, its frames placed by `origins`. A `reason` or `line` given wins over what the error says. Leaves no
// error pending.
cScriptReport BuildReport(PyObject* type, PyObject* value, PyObject* trace, const cScriptSite& site,
                          const ScriptOrigins& origins, const char* call, std::string reason, int line);

// Keeps the first and the last lines of a list that may be very long (a traceback of a recursion without
// end), and says how many were left out between them.
class cBoundedLines {
public:
    cBoundedLines(std::size_t head, std::size_t tail) : m_head(head), m_tail(tail) {}
    void Add(std::string line);
    // The kept lines, with "… N frames left out" between the first and the last ones when some were.
    std::vector<std::string> Take();

private:
    std::size_t m_head;
    std::size_t m_tail;
    std::size_t m_total = 0;
    std::vector<std::string> m_first;
    std::vector<std::string> m_last;  // a ring of the most recent m_tail lines
};

}  // namespace script_detail
