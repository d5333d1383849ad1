#pragma once

#include <string>

#include "app/run/command_line.h"
#include "record/run_file.h"

class CTrellwickApp;

// Reads the run file of --replay before anything starts, so that its seed can fix the interpreter's hash
// seed. False with the message to print (exit status kExitUsage).
bool LoadReplay(const CommandLineOptions& options, RunFile& run, std::string& error);

// The headless replay of --replay with --headless: the run rebuilt from its file and played to its last tick
// with every digest checked, the trace written as the recorded run wrote it, the run written again with
// --save-run. Returns the exit status: kExitDiverged (with "run diverges at tick N") when it went otherwise.
int RunReplayHeadless(const CommandLineOptions& options, const RunFile& run);

// Writes the run of `app` to `path` (--save-run); false with the message printed.
bool SaveRunOfApp(CTrellwickApp& app, const std::string& path);
