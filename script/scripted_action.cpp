#include "script/scripted_action.h"

#include "fsm/state.h"
#include "script/script_call.h"

#include <utility>

namespace py = pybind11;

cScriptedAction::cScriptedAction(const std::shared_ptr<cState>& state) : cAction(state) {}

cScriptedAction::~cScriptedAction() = default;

cPythonScriptedActionWrap::cPythonScriptedActionWrap(PyObject* self, const std::shared_ptr<cState>& state)
    : cScriptedAction(state), m_self(self) {}

cPythonScriptedActionWrap::~cPythonScriptedActionWrap() = default;

void cPythonScriptedActionWrap::Execute() {
    if (!m_execute.IsBound()) {
        m_execute.Bind(m_self);
    }
    PyObject* result = m_execute.Call(m_self);
    if (result == nullptr) {
        ThrowScriptFailure(SiteOfObject(m_self), "execute");
    }
    Py_DECREF(result);
}

std::string cPythonScriptedActionWrap::GetDescription() const {
    return "Python Scripted Action";
}

cPythonScriptedAction::cPythonScriptedAction(const std::shared_ptr<cState>& state,
                                             const std::string& className, const std::string& code,
                                             cScriptSite site)
    : cScriptedAction(state),
      m_instance(py::none()),
      m_className(className),
      m_code(code),
      m_session(cPythonScriptEngine::GetLiveSession()),
      m_site(std::move(site)) {
    CompleteSite(m_site, className, code);
    py::object argument = StateToScript(state);
    m_instance = MakeScriptObject(m_site, {argument.ptr()});
    BindRoleMethod(m_execute, m_instance.ptr(), m_site);
}

cPythonScriptedAction::~cPythonScriptedAction() {
    ReleaseScriptObject(m_instance, m_session);
}

void cPythonScriptedAction::Execute() {
    PyObject* result = m_execute.Call(m_instance.ptr());
    if (result == nullptr) {
        ThrowScriptFailure(m_site, "execute");
    }
    Py_DECREF(result);
}

std::string cPythonScriptedAction::GetDescription() const {
    return m_className;
}
