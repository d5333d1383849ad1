#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// `trellwick --check FILE...`: reads every ".stm" and ".wpn" file (of a folder: every such file in it) with
// the program's own loaders, compiles the scripts without running the scenario, and writes every error and
// warning as "FILE:LINE: error|warning: message", then one summary line per file. With `fixLengths`, wrong
// byte counts of ".stm" files are rewritten first (the original kept as FILE.stm~). Needs no window system.
// Returns the exit status: 0 without errors, 1 with, 2 when nothing could be checked as asked.
int RunCheck(const std::vector<std::string>& paths, bool fixLengths, std::ostream& out, std::ostream& err);
