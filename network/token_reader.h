#pragma once
// Token reading shared by the readers of the ".wpn" file: the network and the points of interest
// that follow it on the same stream. Every item is one whitespace-separated token; a value must
// be followed by white space or the end of input, so nothing can be glued to it.

#include <istream>
#include <string>
#include <string_view>

#include "network/unique_id.h"
#include "math/math.h"

namespace wpn {

// One word as by the standard extraction of a string; false (and the stream failed) when none.
bool ReadWord(std::istream& in, std::string& word);
// Reads one word and tells whether it is exactly tag.
bool ExpectTag(std::istream& in, std::string_view tag);
bool ReadInt(std::istream& in, int& value);
bool ReadFloat(std::istream& in, float& value);
// 0 or 1; any other number fails the stream.
bool ReadFlag(std::istream& in, bool& value);
// Three floats x y z.
bool ReadVector3(std::istream& in, Vector3& value);
// One word in the braced canonical form; a malformed id fails the stream.
bool ReadUniqueId(std::istream& in, UniqueId& id);
// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int HexDigitValue(char c);

}  // namespace wpn
