#include "script/script_call.h"

#include "fsm/squad_state.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

namespace py = pybind11;

pybind11::object CallScriptMethod(PyObject* self, const char* name, std::uint64_t session) {
    // This comes before any Python call: `self` belongs to the session's interpreter and may not
    // be touched once that has ended.
    if (!cPythonScriptEngine::IsLiveSession(session)) {
        throw std::logic_error(std::string("script method ") + name +
                               " called outside the interpreter it was made in");
    }
    cScriptCallGuard guard;
    PyObject* result = PyObject_CallMethod(self, name, nullptr);
    if (result == nullptr) {
        ThrowPendingScriptError();
    }
    return py::reinterpret_steal<py::object>(result);
}

cScriptMethod::~cScriptMethod() {
    if (cPythonScriptEngine::IsLiveSession(m_session)) {
        Py_CLEAR(m_function);
        Py_CLEAR(m_nameObject);
    }
    // Otherwise the interpreter that owned them is gone, and with it the function and the name.
}

void cScriptMethod::Forget() {
    Py_CLEAR(m_function);
    m_self = nullptr;
    m_type = nullptr;
    m_versionTag = 0;
    m_dictSlot = nullptr;
    m_dictSeen = nullptr;
    m_dictVersion = 0;
}

bool cScriptMethod::LooksAtOwnEntry(PyObject* dict) {
    if (!PyDict_Check(dict)) {
        return true;
    }
    PyObject* entry = PyDict_GetItemWithError(dict, m_nameObject);
    if (entry != nullptr || PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return true;
    }
    m_dictSeen = dict;
    m_dictVersion = reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
    return false;
}

void cScriptMethod::Keep(PyObject* self, PyObject* bound) {
    // Only a plain method of the object's class is kept, and only when a lookup by name finds it the
    // ordinary way; anything else (a method stored on the object, a static method, a callable attribute, a
    // class with its own __getattribute__) is looked up at every call, as a plain method call would.
    PyTypeObject* type = Py_TYPE(self);
    if (!PyMethod_Check(bound) || PyMethod_GET_SELF(bound) != self ||
        (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) == 0 || type->tp_version_tag == 0 ||
        type->tp_getattro != PyObject_GenericGetAttr) {
        return;
    }
    // The object's own dictionary, made now if its attributes are still kept without one, so that it has a
    // fixed place to look at on every call.
    PyObject** slot = _PyObject_GetDictPtr(self);
    if (slot != nullptr && *slot != nullptr && LooksAtOwnEntry(*slot)) {
        return;
    }
    m_function = Py_NewRef(PyMethod_GET_FUNCTION(bound));
    m_self = self;
    m_type = type;
    m_versionTag = type->tp_version_tag;
    m_dictSlot = slot;
}

bool cScriptMethod::Bind(PyObject* self) {
    if (cPythonScriptEngine::IsLiveSession(m_session)) {
        Forget();
        Py_CLEAR(m_nameObject);
    } else {
        m_function = nullptr;
        m_nameObject = nullptr;
        Forget();
    }
    m_session = cPythonScriptEngine::GetLiveSession();
    // An interned name lets the class's attribute cache give the class a version tag, which is what tells
    // a later call that the class has not changed.
    m_nameObject = PyUnicode_InternFromString(m_name);
    PyObject* bound = m_nameObject != nullptr ? PyObject_GetAttr(self, m_nameObject) : nullptr;
    if (bound == nullptr) {
        PyErr_Clear();
        return false;
    }
    Keep(self, bound);
    Py_DECREF(bound);
    return true;
}

PyObject* cScriptMethod::CallLookingUp(PyObject* self) {
    if (m_nameObject == nullptr) {
        m_nameObject = PyUnicode_InternFromString(m_name);
        if (m_nameObject == nullptr) {
            return nullptr;
        }
    }
    PyObject* result = PyObject_CallMethodNoArgs(self, m_nameObject);
    if (result != nullptr && m_type != nullptr && Py_TYPE(self) == m_type && self == m_self) {
        // The class changed since the method was kept, or the object took an attribute of that name: keep
        // what a lookup finds now for the next call, if it may be kept.
        Forget();
        if (PyObject* bound = PyObject_GetAttr(self, m_nameObject)) {
            Keep(self, bound);
            Py_DECREF(bound);
        } else {
            PyErr_Clear();
        }
    }
    return result;
}

void cScriptMethod::ThrowStale() const {
    throw std::logic_error(std::string("script method ") + m_name +
                           " called outside the interpreter it was made in");
}

bool ScriptResultToBool(PyObject* result) {
    const int truth = ScriptResultTruth(result);
    if (truth < 0) {
        ThrowPendingScriptError();
    }
    return truth != 0;
}

std::string WrongResultReason(PyObject* result) {
    std::string shown;
    if (result == Py_None) {
        shown = "None";
    } else {
        shown = std::string("a ") + Py_TYPE(result)->tp_name;
        // The result's __repr__ is the script's own code.
        cScriptCallGuard guard;
        if (PyObject* text = PyObject_Repr(result)) {
            Py_ssize_t size = 0;
            if (const char* bytes = PyUnicode_AsUTF8AndSize(text, &size)) {
                std::string value(bytes, static_cast<std::size_t>(size));
                if (value.size() > 60) {
                    value = value.substr(0, 57) + "...";
                }
                shown += " (" + value + ")";
            }
            Py_DECREF(text);
        }
        PyErr_Clear();
    }
    return "returned " + shown + "; a transition must return True or False";
}

namespace {

// The line of the code on which `class NAME` starts; 0 when the code does not say.
int ClassLine(const std::string& code, const std::string& name) {
    // Lines count from 1. For an empty line followed by `class Walk(Base):`, the first pass finds
    // nothing, the second matches Walk before the bracket, and the result is 2.
    int line = 1;
    for (std::size_t start = 0; start <= code.size();) {
        std::size_t end = code.find('\n', start);
        if (end == std::string::npos) {
            end = code.size();
        }
        std::size_t at = code.find_first_not_of(" \t", start);
        // Comparing with `end` also covers a failed search, as npos is larger than any line end.
        if (at < end && code.compare(at, 6, "class ") == 0) {
            at = code.find_first_not_of(" \t", at + 6);
            if (at < end && code.compare(at, name.size(), name) == 0) {
                // The next character must end the name, or Walk would match `class Walker:`. A
                // name that ends the text gets a line break here, which is not accepted.
                const char after = at + name.size() < code.size() ? code[at + name.size()] : '\n';
                if (after == ':' || after == '(' || after == ' ' || after == '\t') {
                    return line;
                }
            }
        }
        start = end + 1;
        ++line;
    }
    return 0;
}

std::string ClassList(const std::vector<std::string>& classes) {
    std::string list;
    for (const std::string& name : classes) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list.empty() ? "none" : list;
}

}  // namespace

pybind11::object MakeScriptObject(const cScriptSite& site, std::initializer_list<PyObject*> arguments) {
    py::object scriptClass;
    try {
        scriptClass = GetScriptEngine().LookupName(site.className);
    } catch (const py::error_already_set&) {
        std::string reason = "class " + site.className + " is not defined";
        if (!site.file.empty()) {
            reason += " in this file; defined classes: " + ClassList(script_detail::DefinedClasses());
        }
        // No method of the class has run yet, so no call is named; a failure in the constructor
        // below names __init__.
        ThrowScriptFailure(site, "", std::move(reason));
    }
    PyObject* instance = nullptr;
    {
        // The inner block ends the guard as soon as the call returns, so a failure is reported
        // outside it.
        cScriptCallGuard guard;
        // No offset flag is passed with the count, so the callee may not write to the array, which
        // is what permits the const_cast.
        instance = PyObject_Vectorcall(scriptClass.ptr(), const_cast<PyObject* const*>(arguments.begin()),
                                       arguments.size(), nullptr);
    }
    if (instance == nullptr) {
        ThrowScriptFailure(site, "__init__");
    }
    return py::reinterpret_steal<py::object>(instance);
}

void CompleteSite(cScriptSite& site, const std::string& className, const std::string& code) {
    site.className = className;
    const int line = ClassLine(code, className);
    // Without a known code line the class line stays relative to the code, and 0 still means not
    // found.
    site.classLine = site.codeLine > 0 ? site.FileLine(line) : line;
}

void BindRoleMethod(cScriptMethod& method, PyObject* instance, const cScriptSite& site) {
    if (method.Bind(instance)) {
        return;
    }
    // The role is judged by the method's name alone: execute means an action, anything else a
    // transition.
    const std::string role = std::string(method.GetName()) == "execute" ? "an action" : "a transition";
    cScriptWarning warning;
    // Code without a file is named by its class, and an unknown class line falls back to where the
    // code begins.
    warning.file = site.file.empty() ? site.className : site.file;
    warning.line = site.classLine > 0 ? site.classLine : site.codeLine;
    warning.message = site.Describe() + ": class " + site.className + " has no method " + method.GetName() +
                      "; " + role + " class needs " + method.GetName() + "(self), so it fails when it runs";
    GetScriptEngine().AddScriptWarning(std::move(warning));
}

// Callers rely on this not returning: MakeScriptObject would otherwise go on with a null class.
void ThrowScriptFailure(const cScriptSite& site, const char* call, std::string reason, int line) {
    GetScriptEngine().NoteScriptFailure(site, call, std::move(reason), line);
    ThrowPendingScriptError();
}

void ThrowWrongResult(PyObject* result, const cScriptSite& site) {
    std::string reason;
    if (!PyLong_Check(result)) {
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* trace = nullptr;
        // The pending error is set aside because repr may run script code, and WrongResultReason
        // clears whatever error it finds.
        PyErr_Fetch(&type, &value, &trace);
        reason = WrongResultReason(result);
        PyErr_Restore(type, value, trace);
    }
    // This function takes over the caller's reference. It is released after the reason has read it
    // and before the throw, which skips anything later.
    Py_DECREF(result);
    ThrowScriptFailure(site, "should_transition", std::move(reason));
}

cScriptSite SiteOfObject(PyObject* self) {
    cScriptSite site;
    site.className = Py_TYPE(self)->tp_name;
    return site;
}

pybind11::object StateToScript(const std::shared_ptr<cState>& state) {
    // A squad state is handed to a script while its machine is loaded for a live entity; from then on the
    // state can tell when that entity is gone, however long a script keeps the state.
    if (auto* squad = dynamic_cast<cSquadState*>(state.get());
        squad != nullptr && !squad->IsEntityWatched() && squad->GetEntity() != nullptr) {
        squad->WatchEntity(squad->GetEntity()->GetLifeToken());
    }
    try {
        return py::cast(state);
    } catch (const py::error_already_set&) {
        // This handler must come first: error_already_set is a std::exception too, and the next
        // one would replace its Python error with a TypeError.
        throw;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
        ThrowPendingScriptError();
    }
}

void ReleaseScriptObject(pybind11::object& object, std::uint64_t session) {
    if (cPythonScriptEngine::IsLiveSession(session)) {
        // The object's __del__ may run now.
        cScriptCallGuard guard;
        object = py::object();
    } else {
        object.release();
    }
}

namespace {

std::string ShowValue(PyObject* value) {
    constexpr std::size_t kLongestText = 80;
    // Bools come first because the exact int test below rejects them, which would show True as
    // <bool>. Exact tests also keep subclasses out, so no script's __repr__ runs; their values
    // show as a type name in angle brackets.
    if (PyBool_Check(value)) {
        return value == Py_True ? "True" : "False";
    }
    if (PyLong_CheckExact(value)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        // -1 is both a valid number and the error result, so only a pending error tells them
        // apart. Numbers too big for long long show as <int>.
        if (overflow == 0 && !(number == -1 && PyErr_Occurred())) {
            return std::to_string(number);
        }
        PyErr_Clear();
        return "<int>";
    }
    if (PyFloat_CheckExact(value)) {
        // Format r gives the shortest text that reads back as the same number, and the flag keeps
        // 2.0 from showing as 2.
        char* text = PyOS_double_to_string(PyFloat_AS_DOUBLE(value), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (text == nullptr) {
            PyErr_Clear();
            return "<float>";
        }
        std::string shown(text);
        PyMem_Free(text);
        return shown;
    }
    if (PyUnicode_CheckExact(value)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();
            return "<str>";
        }
        std::string shown(utf8, static_cast<std::size_t>(size));
        if (shown.size() > kLongestText) {
            shown = shown.substr(0, kLongestText) + "...";
        }
        return "'" + shown + "'";
    }
    return std::string("<") + Py_TYPE(value)->tp_name + ">";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadKeptValues(PyObject* self, std::uint64_t session) {
    std::vector<std::pair<std::string, std::string>> values;
    if (self == nullptr || !cPythonScriptEngine::IsLiveSession(session)) {
        return values;
    }
    // Whatever error a caller may have pending stays as it was.
    PyObject* type = nullptr;
    PyObject* error = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &error, &trace);
    PyObject** slot = _PyObject_GetDictPtr(self);
    // An object without an instance dict has no slot, and a slot may hold null; both give an empty
    // list.
    PyObject* dict = slot != nullptr ? *slot : nullptr;
    if (dict != nullptr && PyDict_Check(dict)) {
        Py_INCREF(dict);
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // The dict must not change size during this walk; ShowValue runs no script code that could
        // add or remove attributes.
        while (PyDict_Next(dict, &position, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                continue;
            }
            const char* name = PyUnicode_AsUTF8(key);
            if (name == nullptr) {
                PyErr_Clear();
                continue;
            }
            // Skips names like __x, while _x stays. An attribute written self.__x inside class
            // Walk is stored as _Walk__x, so it stays too.
            if (name[0] == '_' && name[1] == '_') {
                continue;
            }
            values.emplace_back(name, ShowValue(value));
        }
        Py_DECREF(dict);
    }
    PyErr_Restore(type, error, trace);
    return values;
}
