#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a machine file's code that import a module known to make a run go differently when it is
// played again: the clock (time, datetime), threads (threading), or Python's generator, which a replay
// seeds as start-up did but which a script may seed again from the clock (random). One warning per import:
// "SquadLeader.stm:12: imports time: a run that reads the clock does not replay the same way".
std::vector<std::string> ReproducibilityWarnings(const std::string& fileName, std::string_view text);
