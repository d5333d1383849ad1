#include "script/debug_adapter.h"

#include "script/script_debugger.h"
#include "script/script_engine.h"
#include "script/script_watchdog.h"

#include <Python.h>
#include <time.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace py = pybind11;

namespace {

// The Python half, run in a namespace of its own: __main__ belongs to the scripts (and is emptied when a
// run is rebuilt). It reaches into pydevd, which debugpy carries, in three places, each said where.
constexpr const char* kAdapterCode = R"PY(
import os
import sys


def start(host, port, python, library):
    # The interpreter's path may not hold the system's packages (it takes its folders from the first
    # python3 on PATH, which may be another installation): debugpy's folder, as the build found it, is
    # looked in last.
    if library and library not in sys.path:
        sys.path.append(library)
    # pydevd warns on every start that the standard library is frozen; its breakpoints are in our own
    # code, which is not.
    os.environ.setdefault('PYDEVD_DISABLE_FILE_VALIDATION', '1')
    import debugpy
    # The adapter process is the system's interpreter, never sys.executable (this program); and nothing
    # of the scripts' child processes is followed: pydevd would take over fork and exec for that.
    debugpy.configure(python=python, subProcess=False)
    listening = debugpy.listen((host, port))
    import pydevd
    global _db
    _db = pydevd.get_global_debugger()
    return listening


def hook(pause, resume, stop_wanted, begin_call, end_call):
    import threading
    from _pydevd_bundle.pydevd_constants import STATE_RUN
    db = _db
    script_thread = threading.current_thread()
    # pydevd holds a stopped thread in do_wait_suspend, which its tracing looks up on the debugger object
    # each time: the stopped call's time does not count while it waits there.
    wait_suspend = db.do_wait_suspend

    def do_wait_suspend(*args, **kwargs):
        # A thread a script started may stop too; the time limit is the script thread's alone.
        if threading.current_thread() is not script_thread:
            return wait_suspend(*args, **kwargs)
        pause()
        try:
            return wait_suspend(*args, **kwargs)
        finally:
            resume()

    db.do_wait_suspend = do_wait_suspend
    # While it waits, it calls process_internal_commands every few milliseconds on the stopped thread, and
    # there runs what the editor asked of that thread (an evaluation, the variables): under the time limit
    # as a script call of its own, so an evaluation that never ends is interrupted. There too a program
    # that is being stopped lets the stopped call go on, so its outputs are completed.
    commands = db.process_internal_commands

    def process_internal_commands(*args, **kwargs):
        if threading.current_thread() is not script_thread:
            return commands(*args, **kwargs)
        begin_call()
        try:
            result = commands(*args, **kwargs)
        finally:
            end_call()
        if stop_wanted():
            info = getattr(script_thread, 'additional_info', None)
            if info is not None:
                info.pydev_step_cmd = -1
                info.pydev_state = STATE_RUN
        return result

    db.process_internal_commands = process_internal_commands


_mapped_files = set()


def map_sources(blocks):
    # blocks: (state-machine file, compile name, first line, last line) for each loaded block.
    import pydevd_file_utils
    from _pydevd_bundle.pydevd_api import PyDevdAPI
    api = PyDevdAPI()
    by_file = {}
    for path, name, first, last in blocks:
        # A frame's file is its code's compile name, the class name, which pydevd would take for a file
        # relative to a library folder (and refuse breakpoints in, as no such file exists). It keeps what it
        # made of a name in these two tables, by the name: told here, it takes the name for what it is, a
        # source of its own, mapped below onto the lines of the state-machine file.
        runtime = '<' + name + '>'
        pydevd_file_utils.NORM_PATHS_AND_BASE_CONTAINER[name] = (runtime, runtime, name)
        pydevd_file_utils.NORM_PATHS_CONTAINER[name] = (runtime, runtime)
        by_file.setdefault(path, []).append(api.SourceMappingEntry(first, last, 1, runtime))
    # A class that moved from one file to another may be mapped from one file only: every old mapping
    # goes first.
    for path in _mapped_files - set(by_file):
        api.set_source_mapping(_db, path, [])
    for path in by_file:
        api.set_source_mapping(_db, path, [])
    errors = []
    for path, entries in by_file.items():
        error = api.set_source_mapping(_db, path, entries)
        if error:
            errors.append(error)
    _mapped_files.clear()
    _mapped_files.update(by_file)
    return '; '.join(errors)


def stop():
    import pydevd
    pydevd.stoptrace()


def attached():
    import pydevd
    return pydevd._is_attached()
)PY";

struct AdapterState {
    // The namespace of kAdapterCode, owned while `session` runs. Never released by the static itself: it
    // outlives the interpreter, and a reference dropped into a stopped one is a use of freed memory.
    PyObject* functions = nullptr;
    std::uint64_t session = 0;
    std::uint64_t mappedVersion = ~std::uint64_t{0};
    cDebugAdapterStart started;
    std::function<bool()> stopRequested;
    int pausedDepth = 0;  // the call depth taken away while a thread waits stopped; -1: none taken
};

AdapterState& State() {
    static AdapterState state;
    return state;
}

bool Live() {
    const AdapterState& state = State();
    return state.started.ok && cPythonScriptEngine::IsLiveSession(state.session) && state.functions != nullptr;
}

// From the first try to start in this interpreter on, the thread's tracing is the adapter's.
bool Claimed() {
    return cPythonScriptEngine::IsLiveSession(State().session);
}

// "ValueError: ..." of the pending error, which is cleared.
std::string TakeErrorText() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    std::string text;
    if (value != nullptr) {
        if (PyObject* shown = PyObject_Str(value)) {
            const char* utf8 = PyUnicode_AsUTF8(shown);
            text = utf8 != nullptr ? utf8 : "";
            Py_DECREF(shown);
        }
        if (type != nullptr && PyType_Check(type)) {
            const std::string name = reinterpret_cast<PyTypeObject*>(type)->tp_name;
            text = text.empty() ? name : name + ": " + text;
        }
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    PyErr_Clear();
    return text.empty() ? std::string("no reason given") : text;
}

// The watchdog sees no call while a thread waits stopped (the counter even, the depth 0), and the stopped
// call's whole limit again once it goes on.
void StepCallCounter() {
    auto& calls = script_detail::g_scriptCalls;
    calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

PyObject* PauseWatchdog(PyObject*, PyObject*) {
    AdapterState& state = State();
    state.pausedDepth = script_detail::g_scriptCallDepth;
    if (state.pausedDepth > 0) {
        StepCallCounter();
    }
    script_detail::g_scriptCallDepth = 0;
    Py_RETURN_NONE;
}

PyObject* ResumeWatchdog(PyObject*, PyObject*) {
    AdapterState& state = State();
    if (state.pausedDepth >= 0) {
        script_detail::g_scriptCallDepth = state.pausedDepth;
        if (state.pausedDepth > 0) {
            StepCallCounter();
        }
    }
    state.pausedDepth = -1;
    Py_RETURN_NONE;
}

PyObject* StopWanted(PyObject*, PyObject*) {
    const auto& stop = State().stopRequested;
    return PyBool_FromLong(stop && stop() ? 1 : 0);
}

// What the editor has run on the script thread counts as a script call, as cScriptCallGuard counts one.
PyObject* BeginCall(PyObject*, PyObject*) {
    if (script_detail::g_scriptCallDepth++ == 0) {
        StepCallCounter();
    }
    Py_RETURN_NONE;
}

PyObject* EndCall(PyObject*, PyObject*) {
    if (--script_detail::g_scriptCallDepth == 0) {
        StepCallCounter();
    }
    Py_RETURN_NONE;
}

PyMethodDef g_beginCall{"begin_call", BeginCall, METH_NOARGS, nullptr};
PyMethodDef g_endCall{"end_call", EndCall, METH_NOARGS, nullptr};
PyMethodDef g_pause{"pause", PauseWatchdog, METH_NOARGS, nullptr};
PyMethodDef g_resume{"resume", ResumeWatchdog, METH_NOARGS, nullptr};
PyMethodDef g_stopWanted{"stop_wanted", StopWanted, METH_NOARGS, nullptr};

std::string AbsolutePath(const std::string& file) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(file, error);
    return error ? file : path.lexically_normal().string();
}

int LineCount(const std::string* code) {
    if (code == nullptr || code->empty()) {
        return 1;
    }
    int lines = 1;
    for (const char c : *code) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

py::object Function(const char* name) {
    PyObject* functions = State().functions;
    PyObject* function = functions != nullptr ? PyDict_GetItemString(functions, name) : nullptr;  // borrowed
    return py::reinterpret_borrow<py::object>(function);
}

// Maps the blocks loaded now; their list moves on with every load, reload and rebuild.
void MapSources() {
    AdapterState& state = State();
    cPythonScriptEngine& engine = GetScriptEngine();
    if (state.mappedVersion == engine.GetOriginsVersion()) {
        return;
    }
    state.mappedVersion = engine.GetOriginsVersion();
    py::list blocks;
    for (const auto& [name, site] : engine.GetScriptOrigins()) {
        if (site.file.empty() || site.codeLine <= 0) {
            continue;
        }
        const int lines = LineCount(engine.GetOriginCode(name));
        blocks.append(py::make_tuple(AbsolutePath(site.file), name, site.codeLine, site.codeLine + lines - 1));
    }
    py::object function = Function("map_sources");
    PyObject* mapped = function ? PyObject_CallFunctionObjArgs(function.ptr(), blocks.ptr(), nullptr) : nullptr;
    if (mapped == nullptr) {
        std::fprintf(stderr, "trellwick: the debug adapter could not map the scripts' lines: %s\n",
                     TakeErrorText().c_str());
    } else if (const char* text = PyUnicode_AsUTF8(mapped); text != nullptr && *text != '\0') {
        std::fprintf(stderr, "trellwick: the debug adapter could not map the scripts' lines: %s\n", text);
    }
    PyErr_Clear();
    Py_XDECREF(mapped);
}

}  // namespace

bool ParseDebugAdapterAddress(const std::string& text, cDebugAdapterAddress& address, std::string& error) {
    std::string host;
    std::string port = text;
    if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
    }
    if (!host.empty() || text.find(':') != std::string::npos) {
        if (host == "localhost") {
            // The name might stand for another address on a machine set up so; the number cannot.
            host = "127.0.0.1";
        } else if (host == "::1") {
            // debugpy's adapter makes IPv4 sockets only.
            error = "the debug adapter listens on IPv4 only: give 127.0.0.1 (or localhost) for the loopback, "
                    "not '::1'";
            return false;
        } else if (host != "127.0.0.1") {
            error = "the debug adapter listens on the loopback address only (127.0.0.1 or localhost), not '" +
                    host + "': whoever reaches the port can run code in the program";
            return false;
        }
    } else {
        host = "127.0.0.1";
    }
    int number = -1;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || failure != std::errc() || end != port.data() + port.size() || number < 0 ||
        number > 65535) {
        error = "the debug adapter needs a port from 1 to 65535 (0: any free one), not '" + port + "'";
        return false;
    }
    address.host = host;
    address.port = number;
    return true;
}

std::string DebugAdapterPython() {
    if (const char* chosen = std::getenv("TRELLWICK_DEBUGPY_PYTHON"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    return TRELLWICK_SYSTEM_PYTHON;
}

cDebugAdapterStart StartDebugAdapter(const cDebugAdapterAddress& address) {
    AdapterState& state = State();
    if (Live()) {
        return state.started;
    }
    cDebugAdapterStart result;
    result.host = address.host;
    if (!GetScriptEngine().IsRunning()) {
        result.error = "the script interpreter is not running";
        return result;
    }
    // The window's debugger traces the same thread as debugpy would: it goes quiet for this run, before
    // debugpy puts its tracing in place, and stays so (it asks IsDebugAdapterListening).
    state.session = cPythonScriptEngine::GetLiveSession();
    cScriptDebugger::Get().Detach();

    // What an earlier interpreter left is gone with it.
    state.functions = nullptr;
    py::dict functions;
    functions["__builtins__"] = py::reinterpret_borrow<py::object>(PyEval_GetBuiltins());
    PyObject* ran = PyRun_String(kAdapterCode, Py_file_input, functions.ptr(), functions.ptr());
    if (ran == nullptr) {
        result.error = TakeErrorText();
        return result;
    }
    Py_DECREF(ran);
    state.functions = functions.release().ptr();

    const std::string python = DebugAdapterPython();
    PyObject* listening = PyObject_CallFunction(Function("start").ptr(), "siss", address.host.c_str(),
                                                address.port, python.c_str(), TRELLWICK_DEBUGPY_FOLDER);
    int port = 0;
    const char* host = nullptr;
    if (listening == nullptr || !PyArg_ParseTuple(listening, "si", &host, &port)) {
        result.error = TakeErrorText();
        if (result.error.find("No module named 'debugpy'") != std::string::npos) {
            result.error += " (the debug adapter needs debugpy for this interpreter: Debian's python3-debugpy)";
        } else if (result.error.find("spawning debug adapter") != std::string::npos ||
                   result.error.find("waiting for adapter") != std::string::npos) {
            result.error += " (debugpy's adapter runs on " + python +
                            (std::getenv("TRELLWICK_DEBUGPY_PYTHON") != nullptr ? ", from TRELLWICK_DEBUGPY_PYTHON)"
                                                                                : ")");
        }
        Py_XDECREF(listening);
        Py_CLEAR(state.functions);
        return result;
    }
    result.host = host;
    result.port = port;
    Py_DECREF(listening);

    py::object pause = py::reinterpret_steal<py::object>(PyCFunction_New(&g_pause, nullptr));
    py::object resume = py::reinterpret_steal<py::object>(PyCFunction_New(&g_resume, nullptr));
    py::object stopWanted = py::reinterpret_steal<py::object>(PyCFunction_New(&g_stopWanted, nullptr));
    py::object beginCall = py::reinterpret_steal<py::object>(PyCFunction_New(&g_beginCall, nullptr));
    py::object endCall = py::reinterpret_steal<py::object>(PyCFunction_New(&g_endCall, nullptr));
    PyObject* hooked = pause && resume && stopWanted && beginCall && endCall
                           ? PyObject_CallFunctionObjArgs(Function("hook").ptr(), pause.ptr(), resume.ptr(),
                                                          stopWanted.ptr(), beginCall.ptr(), endCall.ptr(), nullptr)
                           : nullptr;
    if (hooked == nullptr) {
        // Stops would then count against the time limit, and a signal would wait for the editor: said, and
        // the adapter still serves.
        std::fprintf(stderr, "trellwick: the debug adapter runs without its watchdog pause: %s\n",
                     TakeErrorText().c_str());
    }
    Py_XDECREF(hooked);
    state.pausedDepth = -1;
    result.ok = true;
    state.started = result;
    state.mappedVersion = ~std::uint64_t{0};
    MapSources();
    return result;
}

bool IsDebugAdapterListening() {
    return Claimed();
}

void SetDebugAdapterStopRequest(std::function<bool()> stopRequested) {
    State().stopRequested = std::move(stopRequested);
}

bool WaitForDebugAdapterClient() {
    if (!Live()) {
        return false;
    }
    const auto stopped = [] {
        const auto& stop = State().stopRequested;
        return stop && stop();
    };
    while (!stopped()) {
        MapSources();
        PyObject* attached = PyObject_CallNoArgs(Function("attached").ptr());
        const int truth = attached != nullptr ? PyObject_IsTrue(attached) : -1;
        Py_XDECREF(attached);
        if (truth < 0) {
            PyErr_Clear();
            return false;
        }
        if (truth > 0) {
            return true;
        }
        // debugpy's threads answer the editor meanwhile.
        Py_BEGIN_ALLOW_THREADS;
        const timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
        Py_END_ALLOW_THREADS;
    }
    return false;
}

void ServeDebugAdapter(bool letThreadsRun) {
    if (!Live()) {
        return;
    }
    MapSources();
    if (!letThreadsRun) {
        return;
    }
    Py_BEGIN_ALLOW_THREADS;
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
    Py_END_ALLOW_THREADS;
}

void StopDebugAdapter() {
    if (!Live()) {
        return;
    }
    PyObject* stopped = PyObject_CallNoArgs(Function("stop").ptr());
    if (stopped == nullptr) {
        PyErr_Clear();
    }
    Py_XDECREF(stopped);
    AdapterState& state = State();
    state.started.ok = false;
    Py_CLEAR(state.functions);
}
