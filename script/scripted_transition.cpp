#include "script/scripted_transition.h"

#include "fsm/state.h"
#include "script/script_call.h"

namespace py = pybind11;

cScriptedTransition::cScriptedTransition(const std::shared_ptr<cState>& source,
                                         const std::shared_ptr<cState>& target)
    : cTransition(source, target) {}

cScriptedTransition::~cScriptedTransition() = default;

cPythonScriptedTransitionWrap::cPythonScriptedTransitionWrap(PyObject* self,
                                                             const std::shared_ptr<cState>& source,
                                                             const std::shared_ptr<cState>& target)
    : cScriptedTransition(source, target), m_self(self) {}

cPythonScriptedTransitionWrap::~cPythonScriptedTransitionWrap() = default;

bool cPythonScriptedTransitionWrap::ShouldTransition() {
    py::object result = CallScriptMethod(m_self, "should_transition", cPythonScriptEngine::GetLiveSession());
    return ScriptResultToBool(result.ptr());
}

std::string cPythonScriptedTransitionWrap::GetDescription() const {
    return "Python Scripted Transition";
}

cPythonScriptedTransition::cPythonScriptedTransition(const std::shared_ptr<cState>& source,
                                                     const std::shared_ptr<cState>& target,
                                                     const std::string& className, const std::string& code)
    : cScriptedTransition(source, target),
      m_instance(py::none()),
      m_className(className),
      m_code(code),
      m_session(cPythonScriptEngine::GetLiveSession()) {
    py::object scriptClass = GetScriptEngine().LookupName(className);
    py::object sourceArgument = StateToScript(source);
    py::object targetArgument = StateToScript(target);
    PyObject* instance =
        PyObject_CallFunctionObjArgs(scriptClass.ptr(), sourceArgument.ptr(), targetArgument.ptr(), nullptr);
    if (instance == nullptr) {
        ThrowPendingScriptError();
    }
    m_instance = py::reinterpret_steal<py::object>(instance);
}

cPythonScriptedTransition::~cPythonScriptedTransition() {
    ReleaseScriptObject(m_instance, m_session);
}

bool cPythonScriptedTransition::ShouldTransition() {
    py::object result = CallScriptMethod(m_instance.ptr(), "should_transition", m_session);
    return ScriptResultToBool(result.ptr());
}

std::string cPythonScriptedTransition::GetDescription() const {
    return m_className;
}
