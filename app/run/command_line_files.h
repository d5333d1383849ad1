#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/document/trellwick_doc.h"

struct CommandLineOptions;

// The files the scenario is built from: the scenario folder's (or the demonstration's), with the machines
// --leader and --member name in place of the folder's. A folder that is no scenario gives the demonstration's
// names; CheckFiles refuses it before that matters.
CTrellwickDoc::ScenarioFiles ScenarioOfRun(const CommandLineOptions& options);

// Every file a run of the command line reads, by role: the network file (or the demonstration's), the run
// file to replay and the two state-machine files, as FindDataFile finds them.
std::vector<std::pair<std::string, std::string>> InputsOfRun(const CommandLineOptions& options);

// Every file it writes, by role: trace, snapshot, run file.
std::vector<std::pair<std::string, std::string>> OutputsOfRun(const CommandLineOptions& options);

// Makes every file name of the command line absolute, so that nothing a script does to the working directory
// moves them.
void ResolvePaths(CommandLineOptions& options);
