#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Where the program looks for a data file given by a relative name, in order: the working directory, the data
// folder of the installed tree the running program belongs to (share/trellwick beside its bin/, wherever that
// tree was installed, unpacked or moved), then, for a program run from a build tree, the source tree's data/
// named in the "trellwick-build-tree" file that the build writes beside its programs. No folder of the machine
// the program was built on is compiled into it.
std::vector<std::string> DataFileFolders();
// The same for a program at `program` (DataFileFolders uses the running one).
std::vector<std::string> DataFileFoldersFor(const std::filesystem::path& program);

// The first existing file of that name; an absolute name, or one found nowhere, comes back unchanged, so
// opening it fails the same way it would have.
std::string FindDataFile(const std::string& name);
