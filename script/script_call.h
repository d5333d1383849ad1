#pragma once

#include "script/script_engine.h"
#include "script/script_report.h"
#include "script/script_watchdog.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class cAction;
class cState;
class cTransition;

namespace script_detail {

// The element whose script is being called, so that someone looking into a running call (the debugger)
// can tell which state, and through it which entity, the call belongs to. Plain pointers, set and put back
// around every proxy call; read only on the script thread.
struct cScriptCaller {
    const cAction* action = nullptr;
    const cTransition* transition = nullptr;
};
inline cScriptCaller g_scriptCaller;

}  // namespace script_detail

// Names the element calling its script for as long as it lives; nests.
class cScriptCallerScope {
public:
    explicit cScriptCallerScope(const cAction* action) noexcept : m_outer(script_detail::g_scriptCaller) {
        script_detail::g_scriptCaller = {action, nullptr};
    }
    explicit cScriptCallerScope(const cTransition* transition) noexcept
        : m_outer(script_detail::g_scriptCaller) {
        script_detail::g_scriptCaller = {nullptr, transition};
    }
    ~cScriptCallerScope() { script_detail::g_scriptCaller = m_outer; }
    cScriptCallerScope(const cScriptCallerScope&) = delete;
    cScriptCallerScope& operator=(const cScriptCallerScope&) = delete;

private:
    script_detail::cScriptCaller m_outer;
};

// The one path by which native code calls into a script object's method; the proxies, the wrappers and the
// benchmark all go through it.

// Calls the method `name` of `self`, an object made in interpreter session `session`, with no arguments and
// returns its result. Throws error_already_set with the error left pending when the lookup or the call
// raises, and std::logic_error when that interpreter no longer runs.
pybind11::object CallScriptMethod(PyObject* self, const char* name, std::uint64_t session);

// A method of one script object, looked up once and called many times: the call costs what calling the
// function costs. What it calls is always what a call by name would call: the kept function is used only
// while the object's class (and its bases) is the one it was kept from, that class looks attributes up in
// the ordinary way (no __getattribute__ or __getattr__ of its own), and the object's own attributes hold no
// entry of that name; otherwise the method is looked up by name. Holds the function, never the object, so
// a script object may keep its own method without a cycle the collector cannot see.
class TRELLWICK_SCRIPT_LOCAL cScriptMethod {
public:
    explicit cScriptMethod(const char* name) : m_name(name) {}
    cScriptMethod(const cScriptMethod&) = delete;
    cScriptMethod& operator=(const cScriptMethod&) = delete;
    ~cScriptMethod();

    // Looks the method up on `self`, made in the running session. False when it has none (an error is not
    // left pending: a missing method is a failure of the call, not of the making).
    bool Bind(PyObject* self);

    // Calls the method on `self` (the object Bind saw) under the watchdog; a new reference, or nullptr with
    // the error pending. Throws std::logic_error when the interpreter it was bound in no longer runs.
    PyObject* Call(PyObject* self) {
        if (!cPythonScriptEngine::IsLiveSession(m_session)) {
            ThrowStale();
        }
        cScriptCallGuard guard;
        PyTypeObject* type = Py_TYPE(self);
        if (m_function != nullptr && self == m_self && type == m_type &&
            type->tp_version_tag == m_versionTag && !MayHaveOwnEntry()) {
            return PyObject_Vectorcall(m_function, &self, 1, nullptr);
        }
        return CallLookingUp(self);
    }

    const char* GetName() const { return m_name; }
    bool IsBound() const { return m_session != 0; }

private:
    // Whether the object's own attributes may hold the name. A dictionary that has not changed since it was
    // last seen without the name (its version tag says so) is not searched again.
    bool MayHaveOwnEntry() {
        PyObject* dict = m_dictSlot != nullptr ? *m_dictSlot : nullptr;
        if (dict == nullptr) {
            return false;
        }
        const auto* object = reinterpret_cast<PyDictObject*>(dict);
        if (dict == m_dictSeen && object->ma_version_tag == m_dictVersion) {
            return false;
        }
        return LooksAtOwnEntry(dict);
    }
    bool LooksAtOwnEntry(PyObject* dict);
    PyObject* CallLookingUp(PyObject* self);
    [[noreturn]] void ThrowStale() const;
    void Forget();
    void Keep(PyObject* self, PyObject* bound);

    const char* m_name;
    std::uint64_t m_session = 0;
    PyObject* m_nameObject = nullptr;  // owned; the interned name
    PyObject* m_function = nullptr;    // owned; the plain function behind the bound method
    PyObject* m_self = nullptr;        // not owned: compared only, and its dictionary slot read
    PyTypeObject* m_type = nullptr;    // not owned: compared only, while the object keeps it alive
    unsigned int m_versionTag = 0;
    PyObject** m_dictSlot = nullptr;  // where m_self keeps its own attributes; null when it keeps none
    PyObject* m_dictSeen = nullptr;   // not owned: compared only; the dictionary last seen without the name
    std::uint64_t m_dictVersion = 0;
};

// The truth of a should_transition result: 1 or 0 for a truth value or an integer; -1 for anything else
// (None, a text, a float), with a TypeError pending.
inline int ScriptResultTruth(PyObject* result) {
    if (result == Py_True) {
        return 1;
    }
    if (result == Py_False) {
        return 0;
    }
    if (PyLong_Check(result)) {
        return PyObject_IsTrue(result);
    }
    PyErr_Format(PyExc_TypeError, "should_transition() must return a truth value or an integer, not %.200s",
                 Py_TYPE(result)->tp_name);
    return -1;
}

// A should_transition result as a bool: a truth value or an integer. Anything else (None, a text, a float)
// throws error_already_set with a TypeError pending.
bool ScriptResultToBool(PyObject* result);

// Why a should_transition result is refused, in words: "returned None; a transition must return True or
// False".
std::string WrongResultReason(PyObject* result);

// Fills in the class part of an element's site: its name and the line of its class statement.
void CompleteSite(cScriptSite& site, const std::string& className, const std::string& code);

// Makes the script object of a file's element at `site`: looks its class up and calls it with `arguments`
// under the watchdog. Throws error_already_set, the error pending and noted for the report, when the class
// is missing or its construction fails.
pybind11::object MakeScriptObject(const cScriptSite& site, std::initializer_list<PyObject*> arguments);

// Binds the method that the element's role needs on its new script object; a class without it loads all the
// same (the call fails when it is made), with a warning that names the class's line.
void BindRoleMethod(cScriptMethod& method, PyObject* instance, const cScriptSite& site);

// Throws the pending error of a failed `call` of the element at `site`, noted for the report.
[[noreturn]] void ThrowScriptFailure(const cScriptSite& site, const char* call, std::string reason = {},
                                     int line = 0);

// Throws for a should_transition `result` that is neither a truth value nor an integer (its TypeError is
// pending); releases `result`.
[[noreturn]] void ThrowWrongResult(PyObject* result, const cScriptSite& site);

// The site of a script object that a script made itself (a wrapper's): only its class is known.
cScriptSite SiteOfObject(PyObject* self);

// The state argument as a script object: the object a script made it from, or a new one of the state's
// most derived script class that shares the state.
pybind11::object StateToScript(const std::shared_ptr<cState>& state);

// Drops `object` if the interpreter it was made in (`session`) still runs; otherwise lets go of it
// without touching the interpreter, which is gone.
void ReleaseScriptObject(pybind11::object& object, std::uint64_t session);

// What a script object keeps in its own attributes, as (name, text) pairs in the order the object holds
// them, for showing. Read straight from the instance dictionary: no method, property or __repr__ of the
// script runs, so looking never changes the run. Numbers, truth values and texts show as Python writes
// them; anything else shows as its type's name in angle brackets. Names that start with "__" are left out.
// Empty when the interpreter `session` no longer runs or the object keeps no dictionary.
std::vector<std::pair<std::string, std::string>> ReadKeptValues(PyObject* self, std::uint64_t session);
