// Built only by the test `unlinked_library_header_is_refused`: this file links the math library alone, so the state
// machine's header must not be found. If it compiles, a library's include root has leaked.
#include "fsm/state.h"
