#include "script/script_call.h"

#include "fsm/state.h"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

namespace py = pybind11;

pybind11::object CallScriptMethod(PyObject* self, const char* name, std::uint64_t session) {
    if (!cPythonScriptEngine::IsLiveSession(session)) {
        throw std::logic_error(std::string("script method ") + name +
                               " called outside the interpreter it was made in");
    }
    PyObject* result = PyObject_CallMethod(self, name, nullptr);
    if (result == nullptr) {
        ThrowPendingScriptError();
    }
    return py::reinterpret_steal<py::object>(result);
}

bool ScriptResultToBool(PyObject* result) {
    if (PyLong_Check(result)) {  // bool is an int subclass
        const int truth = PyObject_IsTrue(result);
        if (truth < 0) {
            ThrowPendingScriptError();
        }
        return truth != 0;
    }
    PyErr_Format(PyExc_TypeError, "should_transition() must return a truth value or an integer, not %.200s",
                 Py_TYPE(result)->tp_name);
    ThrowPendingScriptError();
}

pybind11::object StateToScript(const std::shared_ptr<cState>& state) {
    try {
        return py::cast(state);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
        ThrowPendingScriptError();
    }
}

void ReleaseScriptObject(pybind11::object& object, std::uint64_t session) {
    if (cPythonScriptEngine::IsLiveSession(session)) {
        object = py::object();
    } else {
        object.release();
    }
}
