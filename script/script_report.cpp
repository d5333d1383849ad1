#include "script/script_report.h"

#include <pybind11/pybind11.h>
// After Python.h, which the line above brings in.
#include <frameobject.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "script/script_watchdog.h"

namespace py = pybind11;

// The cursor, its line and the counters describe the same stretch of text and have to move
// together, or later elements get wrong lines and numbers.
struct cScriptLoadScope::Data {
    std::string file;
    std::string text;  // CR LF folded into LF, as the reader sees the file
    Data* outer = nullptr;
    // Reading position: everything before `cursor` belongs to elements already located.
    std::size_t cursor = 0;
    int cursorLine = 1;
    bool stateListRead = false;
    // In list order; the index of a state block picks its name from here.
    std::vector<std::string> stateNames;
    int stateBlock = -1;  // index of the state block being read
    std::string blockName;
    int enterActions = 0, iterateActions = 0, exitActions = 0, transitions = 0;
    std::vector<std::string> definedClasses;
};

namespace {

// The innermost scope, returned by reference so that the constructor and destructor can relink the
// chain. The pointer has no lock, so scopes and lookups belong on one thread.
cScriptLoadScope::Data*& CurrentScope() {
    static cScriptLoadScope::Data* scope = nullptr;
    return scope;
}

// The cast matters: std::isspace is undefined for negative values, which bytes above 127 become
// where char is signed.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A CR with no LF after it stays. Later line counts look at LF alone.
std::string FoldLineEnds(std::string text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        folded += text[i];
    }
    return folded;
}

// The token that ends right before `end` (whitespace skipped first), and where it begins.
std::string TokenBefore(const std::string& text, std::size_t end, std::size_t& begin) {
    while (end > 0 && IsSpace(text[end - 1])) {
        --end;
    }
    // `end` is a copy, so a caller may pass one variable as both `end` and `begin` and step
    // backwards token by token. At the start of the text the token is empty.
    begin = end;
    while (begin > 0 && !IsSpace(text[begin - 1])) {
        --begin;
    }
    return text.substr(begin, end - begin);
}

// Counts the element keywords and state blocks between the last located element and `until`; the text there
// holds only tokens, since the code texts that could look like keywords all lie before the cursor.
void Advance(cScriptLoadScope::Data& scope, std::size_t until) {
    std::size_t i = scope.cursor;
    std::string previous;
    while (i < until) {
        while (i < until && IsSpace(scope.text[i])) {
            scope.cursorLine += scope.text[i] == '\n' ? 1 : 0;
            ++i;
        }
        const std::size_t begin = i;
        while (i < until && !IsSpace(scope.text[i])) {
            ++i;
        }
        if (begin == i) {
            break;
        }
        const std::string token = scope.text.substr(begin, i - begin);
        // Until the list's closing tag, each token other than its opening tag is taken as a state
        // name.
        if (!scope.stateListRead) {
            if (token == "</states>") {
                scope.stateListRead = true;
            } else if (token != "<states>") {
                scope.stateNames.push_back(token);
            }
        } else if (token == "<state>") {
            ++scope.stateBlock;
            scope.blockName.clear();
            // Numbers restart with each block, so "transition 2" means the second one of its own
            // state.
            scope.enterActions = scope.iterateActions = scope.exitActions = scope.transitions = 0;
        } else if (previous == "<state>") {
            scope.blockName = token;
        } else if (token == "<enter_action>") {
            ++scope.enterActions;
        } else if (token == "<iterate_action>") {
            ++scope.iterateActions;
        } else if (token == "<exit_action>") {
            ++scope.exitActions;
        } else if (token == "<trans>") {
            ++scope.transitions;
        }
        previous = token;
    }
    // An `until` that lies behind the cursor leaves it in place, so located text is not counted
    // again.
    scope.cursor = std::max(scope.cursor, until);
}

// `to` itself is not counted, so for two adjoining ranges a line end on their border counts once.
void CountLines(cScriptLoadScope::Data& scope, std::size_t from, std::size_t to) {
    scope.cursorLine +=
        static_cast<int>(std::count(scope.text.begin() + static_cast<std::ptrdiff_t>(from),
                                    scope.text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

// Where the element "name LENGTH<code>" of this class starts its code, searched from the cursor: the name as
// a whole token, its length token, and exactly the code after it.
std::size_t FindElementCode(const cScriptLoadScope::Data& scope, const std::string& name,
                            const std::string& code, std::size_t& nameBegin) {
    const std::string& text = scope.text;
    // An empty name would match at every position, so it ends the loop and nothing is found.
    for (std::size_t at = text.find(name, scope.cursor); at != std::string::npos && !name.empty();
         at = text.find(name, at + 1)) {
        const std::size_t nameEnd = at + name.size();
        // Drops a hit inside a longer word, such as Spin in SpinFast, and a name with nothing
        // after it.
        if ((at > 0 && !IsSpace(text[at - 1])) || nameEnd >= text.size() || !IsSpace(text[nameEnd])) {
            continue;
        }
        std::size_t lengthBegin = nameEnd;
        while (lengthBegin < text.size() && IsSpace(text[lengthBegin])) {
            ++lengthBegin;
        }
        std::size_t lengthEnd = lengthBegin;
        while (lengthEnd < text.size() && !IsSpace(text[lengthEnd])) {
            ++lengthEnd;
        }
        // The length is not read as a number; the exact code after it decides the match. The code
        // has to include the whitespace that ends the length token, because the comparison starts
        // there.
        if (lengthEnd == lengthBegin || text.compare(lengthEnd, code.size(), code) != 0) {
            continue;
        }
        nameBegin = at;
        return lengthEnd;
    }
    return std::string::npos;
}

// "state S, element" with whichever of the two is there: how a report and a site both begin.
std::string StateAndElement(const std::string& state, const std::string& element) {
    std::string text;
    if (!state.empty()) {
        text += "state " + state;
    }
    if (!element.empty()) {
        text += (text.empty() ? "" : ", ") + element;
    }
    return text;
}

}  // namespace

int cScriptSite::FileLine(int scriptLine) const {
    if (codeLine <= 0 || scriptLine <= 0) {
        return 0;
    }
    return codeLine + scriptLine - 1;
}

std::string cScriptSite::Describe() const {
    std::string text = StateAndElement(state, element);
    if (!className.empty()) {
        text += element.empty() ? (text.empty() ? "" : ", ") + std::string("Python class ") + className
                                : " (Python class " + className + ")";
    }
    return text;
}

std::string cScriptReport::Location() const {
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

std::string cScriptReport::Message() const {
    std::string out = StateAndElement(state, element);
    if (!call.empty()) {
        out += (out.empty() ? "" : ", ") + call;
    }
    if (!reason.empty()) {
        out += (out.empty() ? "" : ": ") + reason;
    }
    return out;
}

std::string cScriptReport::Details() const {
    std::string out;
    // With no file name the location and its colon are dropped, and the text starts at "error: ".
    if (!file.empty()) {
        out += Location() + ": ";
    }
    out += "error: " + Message();
    if (!frames.empty()) {
        out += "\nTraceback, outermost call first:";
        for (const std::string& frame : frames) {
            out += "\n  " + frame;
        }
    }
    return out;
}

std::string cScriptReport::Key() const {
    // Frames are not in the key, so reports that differ in nothing else count as one.
    return Location() + '\n' + Message() + '\n' + text;
}

std::string cScriptReport::ForStandardError(const std::string& caption) const {
    std::string out = caption;
    if (!text.empty()) {
        // The line end is added only where the caption lacks one, so "Script Error!" gives the
        // same output with or without its own.
        out += (out.empty() || out.back() == '\n' ? "" : "\n") + text;
    }
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return out + Details() + '\n';
}

std::string cScriptWarning::Text() const {
    return (line > 0 ? file + ":" + std::to_string(line) : file) + ": warning: " + message;
}

bool cScriptReportFilter::IsNew(const cScriptReport& report) {
    // Reports and warnings share one list; the leading E or W keeps a warning from hiding a report
    // with the same text.
    std::string key = "E" + report.Key();
    if (std::find(m_seen.begin(), m_seen.end(), key) != m_seen.end()) {
        return false;
    }
    m_seen.push_back(std::move(key));
    return true;
}

bool cScriptReportFilter::IsNew(const cScriptWarning& warning) {
    std::string key = "W" + warning.Text();
    if (std::find(m_seen.begin(), m_seen.end(), key) != m_seen.end()) {
        return false;
    }
    m_seen.push_back(std::move(key));
    return true;
}

cScriptLoadScope::cScriptLoadScope(std::string file, std::string text) : m_data(std::make_unique<Data>()) {
    m_data->file = std::move(file);
    m_data->text = FoldLineEnds(std::move(text));
    // The old innermost scope has to be saved before it is replaced; the other way round this
    // scope would point to itself and the outer one would be lost.
    m_data->outer = CurrentScope();
    CurrentScope() = m_data.get();
}

cScriptLoadScope::~cScriptLoadScope() {
    // Scopes end in the reverse order of their start; one that does not is taken out wherever it is.
    for (Data** link = &CurrentScope(); *link != nullptr; link = &(*link)->outer) {
        // `link` is the address of the pointer that leads to a scope, so the innermost one and one
        // further out are unlinked by the same assignment.
        if (*link == m_data.get()) {
            *link = m_data->outer;
            break;
        }
    }
}

std::string ReadScriptSourceFile(const std::string& path) {
    // Only a regular file is read, and only one a state-machine file could plausibly be; a FIFO or a
    // device would never end.
    constexpr off_t kLargest = 64 * 1024 * 1024;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is read as well. A file of exactly
    // the largest size still passes.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargest) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The file may have grown between stat and the read, so the limit is checked again on the
    // bytes read.
    if (text.size() > static_cast<std::size_t>(kLargest)) {
        text.clear();
    }
    return text;
}

namespace script_detail {

cScriptSite LocateScript(const std::string& name, const std::string& code) {
    cScriptSite site;
    site.className = name;
    cScriptLoadScope::Data* scope = CurrentScope();
    if (scope == nullptr) {
        return site;
    }
    site.file = scope->file;
    std::size_t nameBegin = 0;
    const std::size_t codeBegin = FindElementCode(*scope, name, code, nameBegin);
    // The cursor has not moved yet, so after a miss the next lookup starts from the same place.
    // The site then holds just the class and the file.
    if (codeBegin == std::string::npos) {
        return site;
    }
    // The tokens before the name say what the element is: "<trans> Python TARGET NAME" or
    // "<iterate_action> Python NAME".
    std::size_t begin = nameBegin;
    // For a transition the first token read is TARGET, so one more step back reaches "Python"; for
    // an action the first token is "Python" already. In both cases the next token back is the
    // element's tag.
    if (TokenBefore(scope->text, begin, begin) != "Python") {
        TokenBefore(scope->text, begin, begin);  // the word before a transition's target
    }
    const std::string kind = TokenBefore(scope->text, begin, begin);
    // Stopping at the name means this element's own tag has been counted, so the first transition
    // of a state is number 1.
    Advance(*scope, nameBegin);
    CountLines(*scope, nameBegin, codeBegin);
    scope->cursor = codeBegin;
    // The code's first character is the one that ends the length token, normally the line end, so its line
    // 1 is the line of the length token.
    site.codeLine = scope->cursorLine;
    CountLines(*scope, codeBegin, codeBegin + code.size());
    scope->cursor = codeBegin + code.size();

    if (scope->stateBlock >= 0) {
        const auto block = static_cast<std::size_t>(scope->stateBlock);
        // Blocks are matched to the list by order: the second block has index 1 and gets the
        // second name. A block beyond the list uses the name written in the block itself.
        site.state = block < scope->stateNames.size() ? scope->stateNames[block] : scope->blockName;
    }
    // Any other tag leaves the element empty.
    if (kind == "<trans>") {
        site.element = "transition " + std::to_string(scope->transitions);
    } else if (kind == "<enter_action>") {
        site.element = "enter action " + std::to_string(scope->enterActions);
    } else if (kind == "<iterate_action>") {
        site.element = "iterate action " + std::to_string(scope->iterateActions);
    } else if (kind == "<exit_action>") {
        site.element = "exit action " + std::to_string(scope->exitActions);
    }
    return site;
}

std::string CurrentScriptFile() {
    const cScriptLoadScope::Data* scope = CurrentScope();
    return scope != nullptr ? scope->file : std::string();
}

bool IsInLoadScope() {
    return CurrentScope() != nullptr;
}

void NoteDefinedClasses(const std::vector<std::string>& classes) {
    cScriptLoadScope::Data* scope = CurrentScope();
    if (scope == nullptr) {
        return;
    }
    for (const std::string& name : classes) {
        // A class defined again keeps its first place in the order.
        if (std::find(scope->definedClasses.begin(), scope->definedClasses.end(), name) ==
            scope->definedClasses.end()) {
            scope->definedClasses.push_back(name);
        }
    }
}

std::vector<std::string> DefinedClasses() {
    const cScriptLoadScope::Data* scope = CurrentScope();
    return scope != nullptr ? scope->definedClasses : std::vector<std::string>();
}

// With head 2 and tail 3, lines a to g go like this: a and b fill the head, c, d and e the ring,
// then f overwrites c in slot (5 - 2) % 3 = 0 and g overwrites d in slot 1.
void cBoundedLines::Add(std::string line) {
    if (m_first.size() < m_head) {
        m_first.push_back(std::move(line));
    } else if (m_tail > 0) {
        const std::size_t slot = (m_total - m_head) % m_tail;
        if (m_last.size() < m_tail) {
            m_last.push_back(std::move(line));
        } else {
            m_last[slot] = std::move(line);
        }
    }
    ++m_total;
}

std::vector<std::string> cBoundedLines::Take() {
    std::vector<std::string> lines = std::move(m_first);
    // For a to g with head 2 and tail 3 this is 7 - 2 = 5 lines, of which the ring kept 3, so 2
    // are reported as left out.
    const std::size_t beyondHead = m_total - lines.size();
    const std::size_t kept = std::min(beyondHead, m_last.size());
    if (beyondHead > kept) {
        lines.push_back("... " + std::to_string(beyondHead - kept) + " frames left out");
    }
    // The ring's oldest entry sits where the next one would have gone.
    const std::size_t start = m_last.size() < m_tail ? 0 : (beyondHead % m_tail);
    // In that example the ring holds f, g, e and reading starts at 5 % 3 = 2, which restores the
    // order e, f, g. A ring not yet full is in order from slot 0.
    for (std::size_t i = 0; i < m_last.size(); ++i) {
        lines.push_back(std::move(m_last[(start + i) % m_last.size()]));
    }
    // A moved-from vector has unspecified contents, so it is cleared explicitly. The total has to
    // return to 0 as well, or the next list would get wrong slots and a wrong count.
    m_first.clear();
    m_last.clear();
    m_total = 0;
    return lines;
}

namespace {

// "ZeroDivisionError: division by zero"; just the type when the message is empty.
std::string ExceptionText(py::handle type, py::handle value) {
    std::string name =
        PyType_Check(type.ptr()) ? reinterpret_cast<PyTypeObject*>(type.ptr())->tp_name : "error";
    std::string message;
    try {
        message = ObjectText(value.ptr());
    } catch (const py::error_already_set&) {
        PyErr_Clear();
    }
    constexpr std::size_t kLongest = 2000;
    if (message.size() > kLongest) {
        message = message.substr(0, kLongest) + "...";
    }
    return message.empty() ? name : name + ": " + message;
}

const char* RoleOf(const std::string& call) {
    return call == "execute" ? "an action" : "a transition";
}

}  // namespace

// str(obj) as UTF-8; characters that do not encode are escaped rather than lose the whole text.
std::string ObjectText(PyObject* object) {
    py::object text = py::reinterpret_steal<py::object>(PyObject_Str(object));
    if (!text) {
        throw py::error_already_set();
    }
    py::object bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    if (!bytes) {
        throw py::error_already_set();
    }
    return std::string(PyBytes_AS_STRING(bytes.ptr()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

std::string CodeText(PyObject* object) {
    if (object == nullptr || !PyUnicode_Check(object)) {
        return {};
    }
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(object, &size);
    if (bytes == nullptr) {
        PyErr_Clear();
        return {};
    }
    return std::string(bytes, static_cast<std::size_t>(size));
}

cScriptReport BuildReport(PyObject* rawType, PyObject* rawValue, PyObject* rawTrace, const cScriptSite& site,
                          const ScriptOrigins& origins, const char* call, std::string reason, int line) {
    const py::handle type(rawType), value(rawValue), trace(rawTrace);
    cScriptReport report;
    report.file = site.file.empty() ? site.className : site.file;
    report.state = site.state;
    if (!site.className.empty()) {
        report.element = site.element.empty() ? "Python class " + site.className
                                              : site.element + " (Python class " + site.className + ")";
    } else {
        report.element = site.element;
    }
    report.call = call != nullptr ? call : "";

    // The frames, each at its line of the file its code came from.
    cBoundedLines frames(10, 10);
    int innermost = 0;
    if (trace && PyTraceBack_Check(trace.ptr())) {
        for (auto* entry = reinterpret_cast<PyTracebackObject*>(trace.ptr()); entry != nullptr;
             entry = entry->tb_next) {
            PyCodeObject* code = PyFrame_GetCode(entry->tb_frame);
            const std::string fileName = CodeText(code->co_filename);
            const std::string function = CodeText(code->co_name);
            Py_DECREF(code);
            const cScriptSite* origin = nullptr;
            if (!site.file.empty() && fileName == site.className) {
                origin = &site;
            } else if (auto found = origins.find(fileName); found != origins.end()) {
                origin = &found->second;
            }
            const int scriptLine = entry->tb_lineno;
            if (origin != nullptr && origin->FileLine(scriptLine) > 0) {
                innermost = origin->FileLine(scriptLine);
                frames.Add(origin->file + ":" + std::to_string(innermost) + ", in " + function);
            } else {
                frames.Add(fileName + ":" + std::to_string(scriptLine) + ", in " + function);
            }
        }
    }
    report.frames = frames.Take();

    const bool syntaxError = PyErr_GivenExceptionMatches(type.ptr(), PyExc_SyntaxError) != 0;
    if (syntaxError && line == 0) {
        // The line of the code where the parser stopped, which for code of this site is a line of the file;
        // a text the script compiled itself (exec, compile) has lines of its own, and the script's frame
        // says where it was compiled.
        py::object at = py::reinterpret_steal<py::object>(PyObject_GetAttrString(value.ptr(), "lineno"));
        py::object in = py::reinterpret_steal<py::object>(PyObject_GetAttrString(value.ptr(), "filename"));
        PyErr_Clear();
        if (at && PyLong_Check(at.ptr()) && in && CodeText(in.ptr()) == site.className) {
            line = site.FileLine(static_cast<int>(PyLong_AsLong(at.ptr())));
            PyErr_Clear();
        }
    }
    // Without a frame of its own (a result of the wrong kind, a missing method) the failure is the class's.
    report.line = line > 0             ? line
                  : innermost > 0      ? innermost
                  : site.classLine > 0 ? site.classLine
                                       : site.codeLine;

    if (reason.empty()) {
        reason = InterruptReason(value.ptr());
    }
    report.interrupted = !InterruptReason(value.ptr()).empty();
    if (reason.empty() && PyErr_GivenExceptionMatches(type.ptr(), PyExc_AttributeError) &&
        (!trace || trace.is_none()) && (report.call == "execute" || report.call == "should_transition")) {
        // The method was looked up outside any frame of the script: the class has none.
        reason = "class " + site.className + " has no method " + report.call + "; " + RoleOf(report.call) +
                 " class needs " + report.call + "(self)";
    }
    if (reason.empty() && syntaxError) {
        py::object message = py::reinterpret_steal<py::object>(PyObject_GetAttrString(value.ptr(), "msg"));
        PyErr_Clear();
        reason = "SyntaxError: " + (message ? CodeText(message.ptr()) : std::string("invalid syntax"));
        if (PyErr_GivenExceptionMatches(type.ptr(), PyExc_IndentationError)) {
            reason = "IndentationError" + reason.substr(11);
        }
    }
    if (reason.empty()) {
        reason = ExceptionText(type, value);
    }
    report.reason = std::move(reason);
    PyErr_Clear();
    return report;
}

}  // namespace script_detail
