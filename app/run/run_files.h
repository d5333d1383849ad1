#pragma once

#include <string>

#include "app/run/command_line.h"
#include "record/run_file.h"

class CTrellwickApp;

// Reads the run file of --replay before anything starts, so that its seed can fix the interpreter's hash
// seed. False with the message to print (exit status kExitUsage).
bool LoadReplay(const CommandLineOptions& options, RunFile& run, std::string& error);

// Writes the run of `app` to `path` (--save-run); false with the message printed.
bool SaveRunOfApp(CTrellwickApp& app, const std::string& path);

// Writes the run recorded by `app` to the SQLite database `path` (--export); false with the message printed.
bool ExportRunOfApp(CTrellwickApp& app, const std::string& path);
