#pragma once

#include <Python.h>

// Builds the module Vantrel, the whole of what scripts see of the simulation. The engine registers it as a
// built-in module before the interpreter starts; scripts bring it in with "import Vantrel".
extern "C" PyObject* initVantrel();
