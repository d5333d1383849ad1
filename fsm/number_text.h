#pragma once

#include <string>

// Numbers in descriptions and diagram labels: printf "%0.3f" ("2.000", "-0.500").
std::string FormatNumber(float value);
