#include "script/script_engine.h"

#include "fsm/script_factory.h"
#include "script/python_script_factory.h"
#include "script/vantrel_module.h"

#include <pybind11/embed.h>

#include <stdexcept>

namespace py = pybind11;

namespace {

cPythonScriptFactory& PythonFactory() {
    static cPythonScriptFactory factory;
    return factory;
}

// str(obj) as UTF-8; characters that do not encode are escaped rather than lose the whole text.
std::string ToText(py::handle object) {
    py::object text = py::reinterpret_steal<py::object>(PyObject_Str(object.ptr()));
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
        const PyStatus status = Py_InitializeFromConfig(&config);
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

    m_mainModule = std::move(mainModule);
    m_mainNamespace = std::move(mainNamespace);
    m_builtins = std::move(builtins);
    s_liveSession = ++s_sessionCount;
    SetScriptFactory(&PythonFactory());
    return true;
}

bool cPythonScriptEngine::Shutdown() {
    if (!IsRunning()) {
        return true;
    }
    if (GetScriptFactory() == &PythonFactory()) {
        SetScriptFactory(nullptr);
    }
    // Machines already destroyed may still be held in cycles between their states and the scripts that
    // keep them; collecting now releases those script objects while the interpreter still runs.
    PyGC_Collect();
    m_mainModule = py::object();
    m_mainNamespace = py::object();
    m_builtins = py::object();
    s_liveSession = 0;
    // pybind11's own finalisation: Py_Finalize plus the binding library's bookkeeping, so that a later
    // Initialize in the same process starts from a clean slate.
    py::finalize_interpreter();
    return true;
}

bool cPythonScriptEngine::RunScript(const std::string& name, const std::string& code) {
    if (!IsRunning()) {
        return false;
    }
    bool succeeded = false;
    if (code.find('\0') != std::string::npos) {
        // The compiler reads a C string; cutting the text short at the NUL would run a different program.
        PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
    } else if (PyObject* compiled = Py_CompileString(code.c_str(), name.c_str(), Py_file_input)) {
        PyObject* result = PyEval_EvalCode(compiled, m_mainNamespace.ptr(), m_mainNamespace.ptr());
        Py_DECREF(compiled);
        if (result != nullptr) {
            Py_DECREF(result);
            succeeded = true;
        }
    }
    if (succeeded) {
        return true;
    }

    // Print the standard report and clear the error. PyErr_Print would end the whole program on a
    // SystemExit, so the report is printed the way it prints it, without that step.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (type != nullptr) {
        if (value != nullptr && trace != nullptr) {
            PyException_SetTraceback(value, trace);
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
        PyErr_Display(type, value ? value : Py_None, trace);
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
            // A normalised syntax error is always an instance; the message, then the offending line.
            if (value && py::hasattr(value, "msg")) {
                text += ToText(value.attr("msg"));
            }
            if (value && py::hasattr(value, "text")) {
                py::object line = value.attr("text");
                if (!line.is_none()) {
                    text += ToText(line);
                }
            }
        } else if (trace && !trace.is_none()) {
            for (py::object entry = trace; !entry.is_none(); entry = entry.attr("tb_next")) {
                py::object frame = entry.attr("tb_frame");
                py::object line = GetTracebackLine(entry);
                py::object code = frame.attr("f_code");
                text += "\n";
                text += ToText(code.attr("co_filename"));
                text += ": line ";
                text += ToText(str ? str(line) : line);
                text += " (";
                text += ToText(code.attr("co_name"));
                text += ")";
            }
        }
    } catch (const py::error_already_set&) {
        // Whatever could be built stays; the error state is cleared below all the same.
    } catch (const std::exception&) {
    }
    PyErr_Clear();
    return text;
}

std::string cPythonScriptEngine::TakeRunScriptReport() {
    std::string report;
    report.swap(m_runScriptReport);
    return report;
}
