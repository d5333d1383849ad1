#include "network/token_reader.h"

namespace wpn {
namespace {

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A value extracted by the stream stops at the first character that cannot continue it; if
// that character is not white space, something is glued to the value ("1.5</radius>") and the
// file breaks the one-token-per-item rule.
bool EndsToken(std::istream& in) {
    if (!in) {
        return false;
    }
    if (in.eof()) {
        return true;
    }
    const int c = in.rdbuf()->sgetc();
    if (c == std::char_traits<char>::eof() || IsSpace(c)) {
        return true;
    }
    in.setstate(std::ios_base::failbit);
    return false;
}

template <typename T>
bool ReadValue(std::istream& in, T& value) {
    in >> value;
    return EndsToken(in);
}

}  // namespace

bool ReadWord(std::istream& in, std::string& word) {
    word.clear();
    return static_cast<bool>(in >> word);
}

bool ExpectTag(std::istream& in, std::string_view tag) {
    std::string word;
    return ReadWord(in, word) && word == tag;
}

bool ReadInt(std::istream& in, int& value) {
    return ReadValue(in, value);
}

bool ReadFloat(std::istream& in, float& value) {
    return ReadValue(in, value);
}

bool ReadFlag(std::istream& in, bool& value) {
    // Numeric form: 0 or 1, anything else fails the stream. The caller's own setting is kept.
    const std::ios_base::fmtflags flags = in.flags();
    in.unsetf(std::ios_base::boolalpha);
    const bool ok = ReadValue(in, value);
    in.flags(flags);
    return ok;
}

bool ReadVector3(std::istream& in, Vector3& value) {
    return ReadFloat(in, value.x) && ReadFloat(in, value.y) && ReadFloat(in, value.z);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool ReadUniqueId(std::istream& in, UniqueId& id) {
    std::string word;
    if (!ReadWord(in, word)) {
        return false;
    }
    const auto parsed = UniqueId::Parse(word);
    if (!parsed) {
        in.setstate(std::ios_base::failbit);
        return false;
    }
    id = *parsed;
    return true;
}

}  // namespace wpn
