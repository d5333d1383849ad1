#pragma once

#include "app/run/command_line.h"
#include "record/run_file.h"

// The headless replay of --replay with --headless: the run rebuilt from its file and played to its last tick
// with every digest checked, the trace written as the recorded run wrote it, the run written again with
// --save-run. Returns the exit status: kExitDiverged (with "run diverges at tick N") when it went otherwise.
int RunReplayHeadless(const CommandLineOptions& options, const RunFile& run);
