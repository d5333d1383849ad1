/*
 * Accepts the message and drops it, so nothing appears here.
 */
#include "plx/debug_output.h"

namespace plx {

void DebugOutput(const char* text) {
    static_cast<void>(text);
}

}  // namespace plx
