#pragma once

#include <string>

// Numbers in descriptions and diagram labels: printf "%0.3f" ("2.000", "-0.500"), with a '.' under every
// locale.
std::string FormatNumber(float value);
// The operand of an arithmetic action in file form: default float formatting (six significant digits,
// general notation: "2", "0.123457", "-1e-07"), with a '.' under every locale.
std::string FormatOperand(float value);
