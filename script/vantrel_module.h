#pragma once

#include <Python.h>

// Builds the module Vantrel, the whole of what scripts see of the simulation. The engine registers it as a
// built-in module before the interpreter starts; scripts bring it in with "import Vantrel".
extern "C" PyObject* initVantrel();

// The methods that scripts call on every tick are quick CPython methods on their classes (see
// vantrel_module.cpp). Without `quick`, pybind11's own functions are put back in their place, as they were
// bound before; with it, the quick methods again. For comparing the two on the same scripts in one process;
// the interpreter must run and have made the module.
void UseQuickTickMethods(bool quick);

class cSquadEntity;

// The script's object for a squad entity of the running simulation, as the module hands one to a script (a
// handle that refuses every call once the entity is gone); a new reference, or null with the error set.
PyObject* NewScriptEntityObject(cSquadEntity& entity);
