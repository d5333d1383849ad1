#pragma once

#include "script/script_engine.h"

#include <cstdint>
#include <memory>

class cState;

// The one path by which native code calls into a script object's method; the proxies, the wrappers and the
// benchmark floor all go through it.

// Calls the method `name` of `self`, an object made in interpreter session `session`, with no arguments and
// returns its result. Throws error_already_set with the error left pending when the lookup or the call
// raises, and std::logic_error when that interpreter no longer runs.
pybind11::object CallScriptMethod(PyObject* self, const char* name, std::uint64_t session);

// A should_transition result as a bool: a truth value or an integer. Anything else (None, a text, a float)
// throws error_already_set with a TypeError pending.
bool ScriptResultToBool(PyObject* result);

// The state argument as a script object: the object a script made it from, or a new one of the state's
// most derived script class that shares the state.
pybind11::object StateToScript(const std::shared_ptr<cState>& state);

// Drops `object` if the interpreter it was made in (`session`) still runs; otherwise lets go of it
// without touching the interpreter, which is gone.
void ReleaseScriptObject(pybind11::object& object, std::uint64_t session);
