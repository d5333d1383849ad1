#pragma once

#include <string>
#include <utility>
#include <vector>

// Where the program looks for a data file given by a relative name, in order: the working directory, the
// share/trellwick next to the running program's bin/, the installed data folder, the source tree's data/ (for
// runs from the build tree).
std::vector<std::string> DataFileFolders();

// The first existing file of that name; an absolute name, or one found nowhere, comes back unchanged, so
// opening it fails the same way it would have.
std::string FindDataFile(const std::string& name);

struct CommandLineOptions;

// Every file a run of the command line reads, by role: the network file (or the demonstration's), the run
// file to replay and the two state-machine files, as FindDataFile finds them.
std::vector<std::pair<std::string, std::string>> InputsOfRun(const CommandLineOptions& options);

// Every file it writes, by role: trace, snapshot, run file.
std::vector<std::pair<std::string, std::string>> OutputsOfRun(const CommandLineOptions& options);

// Makes every file name of the command line absolute, so that nothing a script does to the working directory
// moves them.
void ResolvePaths(CommandLineOptions& options);
