#pragma once
// The test program replaces the global operator new to remember the largest single request,
// which shows that a reader never asks for more memory than its input can fill.

#include <cstddef>

void ResetLargestAllocation();
std::size_t LargestAllocation();
