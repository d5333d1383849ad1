#pragma once
// Text of 32-bit floats for writers that print many of them (the trace, above all), without going through the
// general-purpose std::to_chars machinery.

// Writes the shortest text that reads back as `value`, byte for byte what std::to_chars(at, at + 32, value)
// writes; returns the end. `at` must have room for 32 characters. The characters between the returned end and
// at + 32 may be overwritten (the text is assembled from copies of fixed sizes), so write what follows after.
char* PutShortestFloat(char* at, float value);
