#pragma once

#include "layout/layout_server.h"

namespace layout {

// The whole of a layout helper's main: reads its arguments, keeps quiet and safe (out of memory ends it with
// a message on the standard error stream; a program that has gone away ends it at the next read or write) and
// serves requests on its standard input and output with `layOut`.
//
//   trellwick-layout [--cpu-seconds=N]
//
// --cpu-seconds: the processor time one layout may take before the system ends the helper (0: no bound). The
// program normally ends a layout by its wall-clock time limit first; this one holds if the program cannot.
int LayoutHelperMain(int argc, char** argv, LayoutFunction layOut);

}  // namespace layout
