#include "script/script_engine.h"

#include "fsm/script_factory.h"
#include "script/python_script_factory.h"
#include "script/script_guards.h"
#include "script/script_watchdog.h"
#include "script/vantrel_module.h"

#include <frameobject.h>
#include <pybind11/embed.h>

#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace {

// Frames of a traceback text kept at each end when there are more than twice as many.
constexpr std::size_t kShownFrames = 20;

cPythonScriptFactory& PythonFactory() {
    static cPythonScriptFactory factory;
    return factory;
}

// The text of an object as reports show it, for the handles this file holds.
std::string ToText(py::handle object) {
    return script_detail::ObjectText(object.ptr());
}

using script_detail::CodeText;

// A new reference from a borrowed one that must exist; the pending error is thrown otherwise.
py::object BorrowOrThrow(PyObject* object) {
    if (object == nullptr) {
        ThrowPendingScriptError();
    }
    return py::reinterpret_borrow<py::object>(object);
}

}  // namespace

void ThrowPendingScriptError() {
    py::error_already_set error;
    error.restore();
    throw error;
}

cPythonScriptEngine& GetScriptEngine() {
    static cPythonScriptEngine engine;
    return engine;
}

cPythonScriptEngine::~cPythonScriptEngine() {
    // Still running at exit means nobody called Shutdown; the interpreter may already be half torn down
    // by then, so let go of the handles without touching it.
    m_builtins.release();
    m_mainNamespace.release();
    m_mainModule.release();
}

bool cPythonScriptEngine::Initialize() {
    if (IsRunning()) {
        return true;
    }
    // The table of built-in modules outlives a stopped interpreter; one entry is enough for every start.
    static const bool registered = [] {
        PyImport_AppendInittab("Vantrel", initVantrel);
        return true;
    }();
    (void)registered;

    if (!Py_IsInitialized()) {
        // Py_Initialize ends the process when the interpreter cannot start (a standard library that is
        // not where it should be, say); starting from a configuration reports that instead. Without
        // signal handlers: the host program keeps its own handling of Ctrl+C and friends.
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        config.install_signal_handlers = 0;
        config.parse_argv = 0;
        // Left to itself the interpreter looks for "python3" on PATH and takes that one's standard
        // library, which under pyenv, conda or a virtual environment belongs to another Python than the
        // one this program is linked with (and may not start it at all). Name the interpreter the program
        // was built against; PYTHONHOME still chooses another on purpose.
        PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, TRELLWICK_SYSTEM_PYTHON);
        if (!PyStatus_Exception(status)) {
            status = Py_InitializeFromConfig(&config);
        }
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) {
            throw std::runtime_error(std::string("the Python interpreter did not start: ") +
                                     (status.err_msg != nullptr ? status.err_msg : "no reason given"));
        }
    }

    py::object mainModule = BorrowOrThrow(PyImport_AddModule("__main__"));
    py::object mainNamespace = BorrowOrThrow(PyModule_GetDict(mainModule.ptr()));
    py::object builtins = BorrowOrThrow(PyEval_GetBuiltins());
    // The proxies hand states to scripts as Vantrel objects, so its classes must exist before any file
    // loads, whether or not a script imports it. __main__ itself stays untouched.
    py::object vantrel = py::reinterpret_steal<py::object>(PyImport_ImportModule("Vantrel"));
    if (!vantrel) {
        ThrowPendingScriptError();
    }

    m_initialNamespace = py::reinterpret_steal<py::object>(PyDict_Copy(mainNamespace.ptr()));
    if (!m_initialNamespace) {
        ThrowPendingScriptError();
    }
    m_mainModule = std::move(mainModule);
    m_mainNamespace = std::move(mainNamespace);
    m_builtins = std::move(builtins);
    s_liveSession = ++s_sessionCount;
    SetScriptFactory(&PythonFactory());
    script_detail::StartWatchdog();
    script_detail::InstallScriptGuards();
    return true;
}

void cPythonScriptEngine::ResetMainNamespace(std::uint32_t seed) {
    if (!IsRunning()) {
        return;
    }
    PyDict_Clear(m_mainNamespace.ptr());
    if (PyDict_Update(m_mainNamespace.ptr(), m_initialNamespace.ptr()) != 0) {
        PyErr_Clear();
    }
    RunScript("seed", "import random\nrandom.seed(" + std::to_string(seed) + ")\ndel random\n");
}

bool cPythonScriptEngine::Shutdown() {
    if (!IsRunning()) {
        return true;
    }
    if (GetScriptFactory() == &PythonFactory()) {
        SetScriptFactory(nullptr);
    }
    RunExitHandlers();
    ReleaseScriptThreads();
    // Machines already destroyed may still be held in cycles between their states and the scripts that
    // keep them; collecting now releases those script objects while the interpreter still runs (and runs
    // their __del__, under the time limit).
    {
        cScriptCallGuard guard;
        PyGC_Collect();
    }
    script_detail::StopWatchdog();
    script_detail::RemoveScriptGuards();
    m_noted.reset();
    m_loadFailure.reset();
    m_origins.clear();
    m_originCodes.clear();
    ++m_originsVersion;
    m_mainModule = py::object();
    m_initialNamespace = py::object();
    m_mainNamespace = py::object();
    m_builtins = py::object();
    s_liveSession = 0;
    // pybind11's own finalisation: Py_Finalize plus the binding library's bookkeeping, so that a later
    // Initialize in the same process starts from a clean slate.
    py::finalize_interpreter();
    return true;
}

bool cPythonScriptEngine::RunScript(const std::string& name, const std::string& code) {
    cScriptSite site;
    site.className = name;
    return RunScriptAt(site, code);
}

bool cPythonScriptEngine::RunScriptAt(const cScriptSite& site, const std::string& code) {
    if (!IsRunning()) {
        return false;
    }
    const std::string& name = site.className;
    if (site.file.empty()) {
        m_origins.erase(name);
        m_originCodes.erase(name);
    } else {
        m_origins[name] = site;
        m_originCodes[name] = code;
    }
    ++m_originsVersion;
    bool succeeded = false;
    if (code.find('\0') != std::string::npos) {
        // The compiler reads a C string; cutting the text short at the NUL would run a different program.
        PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
    } else if (PyObject* compiled = Py_CompileString(code.c_str(), name.c_str(), Py_file_input)) {
        PyObject* result = nullptr;
        {
            cScriptCallGuard guard;
            result = PyEval_EvalCode(compiled, m_mainNamespace.ptr(), m_mainNamespace.ptr());
        }
        if (result != nullptr) {
            Py_DECREF(result);
            succeeded = true;
            NoteDefinedClasses(compiled);
        }
        Py_DECREF(compiled);
    }
    if (succeeded) {
        return true;
    }

    // Print the standard report and clear the error. PyErr_Print would end the whole program on a
    // SystemExit, so the report is printed the way it prints it, without that step.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    // The report's own calls (an exception's __str__, its class's constructor) are script code too.
    cScriptCallGuard guard;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (type != nullptr) {
        if (value != nullptr && trace != nullptr) {
            PyException_SetTraceback(value, trace);
        }
        if (!m_loadFailure) {
            m_loadFailure =
                script_detail::BuildReport(type, value ? value : Py_None, trace ? trace : Py_None, site,
                                           m_origins, "load", {}, 0);
        }
        try {
            py::object lines =
                py::module_::import("traceback")
                    .attr("format_exception")(py::handle(type), py::handle(value ? value : Py_None),
                                              py::handle(trace ? trace : Py_None));
            m_runScriptReport += ToText(py::str("").attr("join")(lines));
        } catch (const py::error_already_set&) {
            // The report then only goes to the error stream.
        }
        // A file's loader hands the same report on to whoever shows the failure, once for the file however
        // many machines read it; printed here as well, it would be shown once more for every one of them.
        if (!script_detail::IsInLoadScope()) {
            PyErr_Display(type, value ? value : Py_None, trace);
        }
        Py_DECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
    }
    PyErr_Clear();
    return false;
}

py::object cPythonScriptEngine::LookupName(const std::string& name) {
    if (!IsRunning()) {
        throw std::logic_error("script engine: LookupName while the interpreter is not running");
    }
    py::object key = py::reinterpret_steal<py::object>(
        PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!key) {
        ThrowPendingScriptError();
    }
    PyObject* value = PyDict_GetItemWithError(m_mainNamespace.ptr(), key.ptr());
    if (value == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_SetObject(PyExc_KeyError, key.ptr());
        }
        ThrowPendingScriptError();
    }
    return py::reinterpret_borrow<py::object>(value);
}

py::object cPythonScriptEngine::GetTracebackLine(py::handle entry) {
    // The interpreter's own answer. Python 3's line table has signed increments and another layout, so a
    // walk written for the old unsigned table would count the wrong lines.
    return entry.attr("tb_lineno");
}

std::string cPythonScriptEngine::GetErrorText() {
    std::string text;
    if (!IsRunning()) {
        return text;
    }
    // str() of the error and of its pieces runs script code, under the time limit like any other.
    cScriptCallGuard guard;
    PyObject* rawType = nullptr;
    PyObject* rawValue = nullptr;
    PyObject* rawTrace = nullptr;
    PyErr_Fetch(&rawType, &rawValue, &rawTrace);
    if (rawType == nullptr) {
        return text;
    }
    PyErr_NormalizeException(&rawType, &rawValue, &rawTrace);
    py::object type = py::reinterpret_steal<py::object>(rawType);
    py::object value = py::reinterpret_steal<py::object>(rawValue);
    py::object trace = py::reinterpret_steal<py::object>(rawTrace);

    try {
        py::handle str = PyDict_GetItemString(m_builtins.ptr(), "str");
        if (PyErr_GivenExceptionMatches(type.ptr(), PyExc_SyntaxError)) {
            // A normalised syntax error is always an instance; the message, then the offending line. The
            // line goes on a line of its own: glued to the message, its first characters would read as the
            // message's last words.
            if (value && py::hasattr(value, "msg")) {
                text += ToText(value.attr("msg"));
            }
            if (value && py::hasattr(value, "text")) {
                py::object line = value.attr("text");
                if (!line.is_none()) {
                    const std::string source = ToText(line);
                    if (!text.empty() && text.back() != '\n' && !source.empty() && source.front() != '\n') {
                        text += '\n';
                    }
                    text += source;
                }
            }
        } else if (trace && !trace.is_none()) {
            // One line per frame, but a recursion without end keeps only its first and last frames: a
            // script may raise the recursion limit far enough for millions of them.
            script_detail::cBoundedLines lines(kShownFrames, kShownFrames);
            for (py::object entry = trace; !entry.is_none(); entry = entry.attr("tb_next")) {
                py::object frame = entry.attr("tb_frame");
                py::object line = GetTracebackLine(entry);
                py::object code = frame.attr("f_code");
                lines.Add(ToText(code.attr("co_filename")) + ": line " + ToText(str ? str(line) : line) +
                          " (" + ToText(code.attr("co_name")) + ")");
            }
            for (const std::string& line : lines.Take()) {
                text += "\n" + line;
            }
        }
    } catch (const py::error_already_set&) {
        // Whatever could be built stays; the error state is cleared below all the same.
    } catch (const std::exception&) {
    }
    PyErr_Clear();
    m_noted.reset();
    return text;
}

namespace {

// Runs `code` in a namespace of its own, under the watchdog; what it raises is printed and cleared.
void RunPrivately(const char* code) {
    py::object globals = py::reinterpret_steal<py::object>(PyDict_New());
    if (!globals || PyDict_SetItemString(globals.ptr(), "__builtins__", PyEval_GetBuiltins()) != 0) {
        PyErr_Clear();
        return;
    }
    PyObject* result = nullptr;
    {
        cScriptCallGuard guard;
        result = PyRun_String(code, Py_file_input, globals.ptr(), globals.ptr());
    }
    if (result == nullptr) {
        PyErr_Print();
    }
    Py_XDECREF(result);
    PyErr_Clear();
}

}  // namespace

void cPythonScriptEngine::RunExitHandlers() {
    if (!IsRunning()) {
        return;
    }
    // The interpreter would run them while it stops, unwatched and after the world is gone. Run now they
    // are watched, and once only: running them empties the list. A handler that fails is reported by the
    // interpreter and the next one runs.
    RunPrivately(R"(
import sys
if 'atexit' in sys.modules:
    sys.modules['atexit']._run_exitfuncs()
)");
}

void cPythonScriptEngine::ReleaseScriptThreads() {
    // The interpreter waits at its end for every thread a script started that is not a daemon; one that
    // never ends would keep the program from ever exiting. They get a second to finish; then the
    // interpreter stops without them, and a thread that tries to run on is stopped by the interpreter.
    // What such a thread does with the simulation meanwhile is refused, since its entities are handles.
    RunPrivately(R"(
import sys, time
threading = sys.modules.get('threading')
if threading is not None:
    deadline = time.monotonic() + 1.0
    others = [t for t in threading.enumerate() if t is not threading.main_thread() and not t.daemon]
    for thread in others:
        thread.join(max(0.0, deadline - time.monotonic()))
    if any(thread.is_alive() for thread in others):
        print('Trellwick: a thread a script started is still running; the interpreter stops without it',
              file=sys.stderr)
        threading._shutdown = lambda: None
)");
}

std::string cPythonScriptEngine::TakeRunScriptReport() {
    std::string report;
    report.swap(m_runScriptReport);
    m_loadFailure.reset();
    return report;
}

namespace {

// The attribute that ties a pending exception to the report noted for it, without a reference that would
// keep its frames (and the script objects in them) alive.
constexpr const char* kNoteAttribute = "_trellwick_report";

}  // namespace

void cPythonScriptEngine::NoteScriptFailure(const cScriptSite& site, const char* call, std::string reason,
                                            int line) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    if (type == nullptr) {
        return;
    }
    // Building the report calls the exception's own methods, which are script code.
    cScriptCallGuard guard;
    PyErr_NormalizeException(&type, &value, &trace);
    if (value != nullptr && trace != nullptr) {
        PyException_SetTraceback(value, trace);
    }
    static std::uint64_t serial = 0;
    try {
        cScriptReport report = script_detail::BuildReport(type, value ? value : Py_None, trace ? trace : Py_None,
                                                          site, m_origins, call, std::move(reason), line);
        py::object mark = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(++serial));
        if (value != nullptr && mark && PyObject_SetAttrString(value, kNoteAttribute, mark.ptr()) == 0) {
            m_noted = NotedFailure{std::move(mark), std::move(report)};
        }
    } catch (const std::exception&) {
        // The report then has only what the error itself says.
    }
    PyErr_Clear();
    PyErr_Restore(type, value, trace);
}

cScriptReport cPythonScriptEngine::TakeScriptReport() {
    cScriptReport report;
    if (!IsRunning()) {
        return report;
    }
    cScriptCallGuard guard;
    if (PyErr_Occurred() != nullptr) {
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* trace = nullptr;
        PyErr_Fetch(&type, &value, &trace);
        PyErr_NormalizeException(&type, &value, &trace);
        bool noted = false;
        if (m_noted && value != nullptr) {
            py::object mark =
                py::reinterpret_steal<py::object>(PyObject_GetAttrString(value, kNoteAttribute));
            PyErr_Clear();
            noted = mark && PyObject_RichCompareBool(mark.ptr(), m_noted->value.ptr(), Py_EQ) == 1;
            PyErr_Clear();
        }
        if (noted) {
            report = std::move(m_noted->report);
        } else {
            cScriptSite site;
            if (trace != nullptr && PyTraceBack_Check(trace)) {
                auto* entry = reinterpret_cast<PyTracebackObject*>(trace);
                PyCodeObject* code = PyFrame_GetCode(entry->tb_frame);
                site.className = CodeText(code->co_filename);
                Py_DECREF(code);
                if (auto found = m_origins.find(site.className); found != m_origins.end()) {
                    site = found->second;
                }
            }
            report = script_detail::BuildReport(type, value ? value : Py_None, trace ? trace : Py_None, site,
                                                m_origins, "", {}, 0);
        }
        PyErr_Restore(type, value, trace);
        report.text = GetErrorText();
        m_runScriptReport.clear();
        m_loadFailure.reset();
    } else if (m_loadFailure) {
        report = std::move(*m_loadFailure);
        report.text = TakeRunScriptReport();
    }
    m_noted.reset();
    return report;
}

std::pair<std::string, int> cPythonScriptEngine::PlaceOfCodeLine(const std::string& compileName,
                                                                 int line) const {
    if (auto found = m_origins.find(compileName);
        found != m_origins.end() && found->second.FileLine(line) > 0) {
        return {found->second.file, found->second.FileLine(line)};
    }
    return {compileName, line};
}

const std::string* cPythonScriptEngine::GetOriginCode(const std::string& compileName) const {
    const auto found = m_originCodes.find(compileName);
    return found != m_originCodes.end() ? &found->second : nullptr;
}

std::vector<cScriptWarning> cPythonScriptEngine::TakeScriptWarnings() {
    std::vector<cScriptWarning> warnings;
    warnings.swap(m_warnings);
    return warnings;
}

void cPythonScriptEngine::AddScriptWarning(cScriptWarning warning) {
    constexpr std::size_t kMostKept = 1000;  // a file read in a loop by nobody who collects them
    if (m_warnings.size() < kMostKept) {
        m_warnings.push_back(std::move(warning));
    }
}

void cPythonScriptEngine::NoteDefinedClasses(PyObject* code) {
    // The classes a code text defined at its top level: each class body is a code object among the
    // constants, named as the class, and after the run the name is bound to a class.
    if (!PyCode_Check(code)) {
        return;
    }
    std::vector<std::string> classes;
    PyObject* constants = reinterpret_cast<PyCodeObject*>(code)->co_consts;
    for (Py_ssize_t i = 0; constants != nullptr && i < PyTuple_GET_SIZE(constants); ++i) {
        PyObject* constant = PyTuple_GET_ITEM(constants, i);
        if (!PyCode_Check(constant)) {
            continue;
        }
        PyObject* name = reinterpret_cast<PyCodeObject*>(constant)->co_name;
        PyObject* bound = PyDict_GetItemWithError(m_mainNamespace.ptr(), name);
        if (bound != nullptr && PyType_Check(bound)) {
            classes.push_back(CodeText(name));
        }
        PyErr_Clear();
    }
    script_detail::NoteDefinedClasses(classes);
}
