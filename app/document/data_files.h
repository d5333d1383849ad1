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
