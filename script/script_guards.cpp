#include "script/script_guards.h"

#include "script/script_engine.h"
#include "script/script_watchdog.h"

#include <Python.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

bool g_ownChange = false;
std::vector<int> g_protected{SIGINT, SIGTERM, SIGHUP};

// The signal module's own functions behind the guarded ones; owned.
PyObject* g_signal = nullptr;
PyObject* g_getsignal = nullptr;
PyObject* g_sigmask = nullptr;

bool IsProtected(long signalNumber) {
    return std::find(g_protected.begin(), g_protected.end(), signalNumber) != g_protected.end();
}

// Warns, once for each line of a script and refusal, that `what` was refused: at the line of the
// state-machine file that holds the call, where the script's writer looks. -1 when the warning was turned
// into an error.
int WarnRefused(const std::string& what) {
    static std::set<std::pair<std::string, std::pair<std::string, int>>> warned;
    std::pair<std::string, int> place{"<unknown>", 0};
    if (PyFrameObject* frame = PyEval_GetFrame()) {
        PyCodeObject* code = PyFrame_GetCode(frame);
        const char* name = PyUnicode_AsUTF8(code->co_filename);
        if (name == nullptr) {
            PyErr_Clear();
        }
        place = GetScriptEngine().PlaceOfCodeLine(name != nullptr ? name : "<unknown>",
                                                  PyFrame_GetLineNumber(frame));
        Py_DECREF(code);
    }
    if (!warned.insert({what, place}).second) {
        return 0;
    }
    const std::string message =
        what + " is refused in scripts: the program keeps its own handling of that signal";
    return PyErr_WarnExplicit(PyExc_RuntimeWarning, message.c_str(), place.first.c_str(), place.second,
                              nullptr, nullptr);
}

PyObject* Refuse(const char* what, const char* why) {
    PyErr_Format(PyExc_RuntimeError, "%s is refused in scripts: %s", what, why);
    return nullptr;
}

constexpr const char* kCannotEnd = "a script cannot end the program (raise an exception to stop the run)";

// Whether a signal sent to `pid` (as kill(2) reads it) reaches this process.
bool ReachesThisProcess(long pid) {
    return pid == getpid() || pid == 0 || pid == -1 || (pid < -1 && -pid == getpgrp());
}

// The interpreter asks before it forks or sends a signal; a hook that sets an error refuses the operation.
int AuditHook(const char* event, PyObject* arguments, void*) {
    if (std::strncmp(event, "os.", 3) != 0 && std::strncmp(event, "signal.", 7) != 0) {
        return 0;
    }
    if (std::strcmp(event, "os.fork") == 0 || std::strcmp(event, "os.forkpty") == 0) {
        PyErr_Format(PyExc_RuntimeError,
                     "%s() is refused in scripts: a copy of the program would go on running the simulation "
                     "and writing its outputs",
                     event);
        return -1;
    }
    long target = 0;
    long signalNumber = 0;
    bool refused = false;
    if (std::strcmp(event, "os.kill") == 0) {
        refused = PyArg_ParseTuple(arguments, "ll", &target, &signalNumber) != 0 && signalNumber != 0 &&
                  ReachesThisProcess(target);
    } else if (std::strcmp(event, "os.killpg") == 0) {
        refused = PyArg_ParseTuple(arguments, "ll", &target, &signalNumber) != 0 && signalNumber != 0 &&
                  (target == 0 || target == getpgrp());
    } else if (std::strcmp(event, "signal.pthread_kill") == 0) {
        // Every thread it can reach is one of this process.
        unsigned long thread = 0;
        refused = PyArg_ParseTuple(arguments, "kl", &thread, &signalNumber) != 0 && signalNumber != 0;
    } else {
        return 0;
    }
    PyErr_Clear();
    if (refused) {
        const std::string what = std::string(event) + "() of the program itself";
        Refuse(what.c_str(), kCannotEnd);
        return -1;
    }
    return 0;
}

PyObject* RefuseExit(PyObject*, PyObject*) {
    return Refuse("os._exit()", kCannotEnd);
}

PyObject* RefuseAbort(PyObject*, PyObject*) {
    return Refuse("os.abort()", kCannotEnd);
}

PyObject* RefuseRaiseSignal(PyObject*, PyObject*) {
    return Refuse("signal.raise_signal()", kCannotEnd);
}

// A plain integer for an enumeration member (signal.SIGINT, signal.SIG_DFL), as the signal module's own
// wrappers hand its functions; anything else as it is. A new reference.
PyObject* PlainNumber(PyObject* value) {
    if (PyLong_Check(value) && !PyLong_CheckExact(value)) {
        return PyNumber_Index(value);
    }
    return Py_NewRef(value);
}

long NumberOf(PyObject* value) {
    if (!PyLong_Check(value)) {
        return -1;
    }
    const long number = PyLong_AsLong(value);
    if (number == -1 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
    }
    return number;
}

PyObject* CallWithPlainNumbers(PyObject* function, PyObject* first, PyObject* second) {
    PyObject* a = PlainNumber(first);
    PyObject* b = a != nullptr ? PlainNumber(second) : nullptr;
    PyObject* result = b != nullptr ? PyObject_CallFunctionObjArgs(function, a, b, nullptr) : nullptr;
    Py_XDECREF(a);
    Py_XDECREF(b);
    return result;
}

// signal.signal(number, handler): the program's own signals keep their handling, and the caller is told.
PyObject* GuardedSignal(PyObject*, PyObject* arguments) {
    PyObject* number = nullptr;
    PyObject* handler = nullptr;
    if (!PyArg_UnpackTuple(arguments, "signal", 2, 2, &number, &handler)) {
        return nullptr;
    }
    const long signalNumber = NumberOf(number);
    if (!g_ownChange && IsProtected(signalNumber)) {
        if (WarnRefused("signal.signal(" + script_detail::SignalText(static_cast<int>(signalNumber)) +
                        ", ...)") < 0) {
            return nullptr;
        }
        PyObject* plain = PlainNumber(number);
        PyObject* current = plain != nullptr ? PyObject_CallOneArg(g_getsignal, plain) : nullptr;
        Py_XDECREF(plain);
        return current;
    }
    return CallWithPlainNumbers(g_signal, number, handler);
}

// signal.pthread_sigmask(how, mask): the program's own signals are never blocked.
PyObject* GuardedSigmask(PyObject*, PyObject* arguments) {
    PyObject* how = nullptr;
    PyObject* mask = nullptr;
    if (!PyArg_UnpackTuple(arguments, "pthread_sigmask", 2, 2, &how, &mask)) {
        return nullptr;
    }
    const long way = NumberOf(how);
    if (way != SIG_BLOCK && way != SIG_SETMASK) {
        return CallWithPlainNumbers(g_sigmask, how, mask);
    }
    PyObject* iterator = PyObject_GetIter(mask);
    if (iterator == nullptr) {
        return nullptr;
    }
    PyObject* kept = PyList_New(0);
    std::vector<long> left;
    while (PyObject* item = kept != nullptr ? PyIter_Next(iterator) : nullptr) {
        const long signalNumber = NumberOf(item);
        if (IsProtected(signalNumber) && !g_ownChange) {
            left.push_back(signalNumber);
        } else if (PyList_Append(kept, item) != 0) {
            Py_CLEAR(kept);
        }
        Py_DECREF(item);
    }
    Py_DECREF(iterator);
    if (kept == nullptr || PyErr_Occurred() != nullptr) {
        Py_XDECREF(kept);
        return nullptr;
    }
    for (long signalNumber : left) {
        if (WarnRefused("blocking " + script_detail::SignalText(static_cast<int>(signalNumber)) +
                        " with signal.pthread_sigmask") < 0) {
            Py_DECREF(kept);
            return nullptr;
        }
    }
    PyObject* result = CallWithPlainNumbers(g_sigmask, how, kept);
    Py_DECREF(kept);
    return result;
}

PyMethodDef g_exitDefinition{"_exit", RefuseExit, METH_VARARGS, nullptr};
PyMethodDef g_abortDefinition{"abort", RefuseAbort, METH_VARARGS, nullptr};
PyMethodDef g_raiseDefinition{"raise_signal", RefuseRaiseSignal, METH_VARARGS, nullptr};
PyMethodDef g_signalDefinition{"signal", GuardedSignal, METH_VARARGS, nullptr};
PyMethodDef g_sigmaskDefinition{"pthread_sigmask", GuardedSigmask, METH_VARARGS, nullptr};

// Puts `definition` in place of the attribute of its name in each of `modules`.
void Replace(PyMethodDef& definition, std::initializer_list<const char*> modules) {
    PyObject* function = PyCFunction_New(&definition, nullptr);
    if (function == nullptr) {
        PyErr_Print();
        return;
    }
    for (const char* name : modules) {
        PyObject* module = PyImport_ImportModule(name);
        if (module == nullptr || PyObject_SetAttrString(module, definition.ml_name, function) != 0) {
            PyErr_Print();
        }
        Py_XDECREF(module);
    }
    Py_DECREF(function);
}

PyObject* Original(const char* name) {
    PyObject* module = PyImport_ImportModule("_signal");
    PyObject* function = module != nullptr ? PyObject_GetAttrString(module, name) : nullptr;
    Py_XDECREF(module);
    return function;
}

}  // namespace

namespace script_detail {

void InstallScriptGuards() {
    // The interpreter forgets its hooks when it stops, so every start adds this one anew.
    if (PySys_AddAuditHook(AuditHook, nullptr) != 0) {
        PyErr_Print();
    }
    if (g_signal == nullptr) {
        g_signal = Original("signal");
        g_getsignal = Original("getsignal");
        g_sigmask = Original("pthread_sigmask");
    }
    if (g_signal == nullptr || g_getsignal == nullptr || g_sigmask == nullptr) {
        PyErr_Print();
        return;
    }
    Replace(g_exitDefinition, {"posix", "os"});
    Replace(g_abortDefinition, {"posix", "os"});
    Replace(g_raiseDefinition, {"_signal", "signal"});
    Replace(g_signalDefinition, {"_signal", "signal"});
    Replace(g_sigmaskDefinition, {"_signal", "signal"});
}

void RemoveScriptGuards() {
    Py_CLEAR(g_signal);
    Py_CLEAR(g_getsignal);
    Py_CLEAR(g_sigmask);
}

cOwnSignalChange::cOwnSignalChange() {
    g_ownChange = true;
}

cOwnSignalChange::~cOwnSignalChange() {
    g_ownChange = false;
}

void ProtectSignal(int signalNumber) {
    if (!IsProtected(signalNumber)) {
        g_protected.push_back(signalNumber);
    }
}

}  // namespace script_detail
