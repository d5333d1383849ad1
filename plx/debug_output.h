#pragma once

namespace plx {

// The platform's debugger output channel. Linux has none that a program writes to, so this is the one place a
// port would hook one in; callers that must be seen write to the standard error stream as well.
void DebugOutput(const char* text);

}  // namespace plx
