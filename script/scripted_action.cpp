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
    // The result's release and the report of a failure may run script code too: one call for the watchdog.
    cScriptCallGuard guard;
    const cScriptCallerScope caller(this);
    PyObject* result = m_execute.Call(m_self);
    if (result == nullptr) {
        ThrowScriptFailure(SiteOfObject(m_self), "execute");
    }
    Py_DECREF(result);
}

std::vector<std::pair<std::string, std::string>> cPythonScriptedActionWrap::GetKeptValues() const {
    return ReadKeptValues(m_self, cPythonScriptEngine::GetLiveSession());
}

std::string cPythonScriptedActionWrap::GetDescription() const {
    return "Python Scripted Action";
}

cPythonScriptedAction::cPythonScriptedAction(const std::shared_ptr<cState>& state,
                                             const std::string& className, const std::string& code,
                                             cScriptSite site)
    : cScriptedAction(state), cScriptHandleSource(className, code, std::move(site)) {
    py::object argument = StateToScript(state);
    m_script.instance = MakeScriptObject(m_script.site, {argument.ptr()});
    BindRoleMethod(m_execute, m_script.instance.ptr(), m_script.site);
}

cPythonScriptedAction::~cPythonScriptedAction() = default;

void cPythonScriptedAction::Execute() {
    cScriptCallGuard guard;  // as in the wrapper's Execute
    const cScriptCallerScope caller(this);
    PyObject* result = m_execute.Call(m_script.instance.ptr());
    if (result == nullptr) {
        ThrowScriptFailure(m_script.site, "execute");
    }
    Py_DECREF(result);
}

std::vector<std::pair<std::string, std::string>> cPythonScriptedAction::GetKeptValues() const {
    return ReadKeptValues(m_script.instance.ptr(), m_script.session);
}

std::string cPythonScriptedAction::GetDescription() const {
    return m_script.className;
}
