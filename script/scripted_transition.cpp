#include "script/scripted_transition.h"

#include "fsm/state.h"
#include "script/script_call.h"

#include <utility>

namespace py = pybind11;

namespace {

// The answer of a should_transition call that `method` makes on `self`. `site` is null for a wrapper,
// which knows nothing of itself but its class; it is only wanted on failure.
bool AskScript(cScriptMethod& method, PyObject* self, const cScriptSite* site) {
    // The result's truth and release, and the report of a failure, may run script code too (__bool__,
    // __del__, __repr__): all of it is one call for the watchdog.
    cScriptCallGuard guard;
    PyObject* result = method.Call(self);
    if (result == nullptr) {
        ThrowScriptFailure(site != nullptr ? *site : SiteOfObject(self), "should_transition");
    }
    const int truth = ScriptResultTruth(result);
    if (truth < 0) {
        ThrowWrongResult(result, site != nullptr ? *site : SiteOfObject(self));
    }
    Py_DECREF(result);
    return truth != 0;
}

}  // namespace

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
    m_lastAnswer.reset();
    if (!m_shouldTransition.IsBound()) {
        m_shouldTransition.Bind(m_self);
    }
    const cScriptCallerScope caller(this);
    const bool answer = AskScript(m_shouldTransition, m_self, nullptr);
    m_lastAnswer = answer;
    return answer;
}

std::vector<std::pair<std::string, std::string>> cPythonScriptedTransitionWrap::GetKeptValues() const {
    return ReadKeptValues(m_self, cPythonScriptEngine::GetLiveSession());
}

std::string cPythonScriptedTransitionWrap::GetDescription() const {
    return "Python Scripted Transition";
}

cPythonScriptedTransition::cPythonScriptedTransition(const std::shared_ptr<cState>& source,
                                                     const std::shared_ptr<cState>& target,
                                                     const std::string& className, const std::string& code,
                                                     cScriptSite site)
    : cScriptedTransition(source, target), cScriptHandleSource(className, code, std::move(site)) {
    py::object sourceArgument = StateToScript(source);
    py::object targetArgument = StateToScript(target);
    m_script.instance = MakeScriptObject(m_script.site, {sourceArgument.ptr(), targetArgument.ptr()});
    BindRoleMethod(m_shouldTransition, m_script.instance.ptr(), m_script.site);
}

cPythonScriptedTransition::~cPythonScriptedTransition() = default;

bool cPythonScriptedTransition::ShouldTransition() {
    m_lastAnswer.reset();
    const cScriptCallerScope caller(this);
    const bool answer = AskScript(m_shouldTransition, m_script.instance.ptr(), &m_script.site);
    m_lastAnswer = answer;
    return answer;
}

std::vector<std::pair<std::string, std::string>> cPythonScriptedTransition::GetKeptValues() const {
    // Uses the session stored with the script, where the wrapper, which stores none, asks the
    // engine for the live one.
    return ReadKeptValues(m_script.instance.ptr(), m_script.session);
}

std::string cPythonScriptedTransition::GetDescription() const {
    return m_script.className;
}
