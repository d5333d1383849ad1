#include "script/scripted_action.h"

#include "fsm/state.h"
#include "script/script_call.h"

namespace py = pybind11;

cScriptedAction::cScriptedAction(const std::shared_ptr<cState>& state) : cAction(state) {}

cScriptedAction::~cScriptedAction() = default;

cPythonScriptedActionWrap::cPythonScriptedActionWrap(PyObject* self, const std::shared_ptr<cState>& state)
    : cScriptedAction(state), m_self(self) {}

cPythonScriptedActionWrap::~cPythonScriptedActionWrap() = default;

void cPythonScriptedActionWrap::Execute() {
    CallScriptMethod(m_self, "execute", cPythonScriptEngine::GetLiveSession());
}

std::string cPythonScriptedActionWrap::GetDescription() const {
    return "Python Scripted Action";
}

cPythonScriptedAction::cPythonScriptedAction(const std::shared_ptr<cState>& state,
                                             const std::string& className, const std::string& code)
    : cScriptedAction(state),
      m_instance(py::none()),
      m_className(className),
      m_code(code),
      m_session(cPythonScriptEngine::GetLiveSession()) {
    py::object scriptClass = GetScriptEngine().LookupName(className);
    py::object argument = StateToScript(state);
    PyObject* instance = PyObject_CallOneArg(scriptClass.ptr(), argument.ptr());
    if (instance == nullptr) {
        ThrowPendingScriptError();
    }
    m_instance = py::reinterpret_steal<py::object>(instance);
}

cPythonScriptedAction::~cPythonScriptedAction() {
    ReleaseScriptObject(m_instance, m_session);
}

void cPythonScriptedAction::Execute() {
    CallScriptMethod(m_instance.ptr(), "execute", m_session);
}

std::string cPythonScriptedAction::GetDescription() const {
    return m_className;
}
