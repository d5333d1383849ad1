#pragma once

#include <istream>
#include <streambuf>
#include <string>

// State-machine files are text files: a CR LF pair is one line end and counts as one character wherever the
// reader counts characters (the lengths of embedded code). This buffer folds each CR LF pair of the
// underlying stream into one LF. It takes one character at a time from the source, so it never consumes more
// than the reader asked for.
class cTextInputBuffer : public std::streambuf {
public:
    explicit cTextInputBuffer(std::streambuf* source) : m_source(source) {}

protected:
    int_type underflow() override;

private:
    std::streambuf* m_source;
    char m_current = 0;
};

// Reads one whitespace-delimited token; false (and `token` empty) when the input is exhausted or failed.
bool ReadToken(std::istream& in, std::string& token);
// Reads a number by formatted float extraction; false when the next token does not start with one.
bool ReadNumber(std::istream& in, float& value);
// Reads a length token by atoi rules (leading sign and digits; no digits gives 0). Values beyond int range
// are reported as such rather than wrapped; false only when no token could be read.
bool ReadLength(std::istream& in, long long& length);
// Reads exactly `length` characters starting right at the stream position; false, and nothing beyond the
// input is touched, when fewer remain or `length` is negative.
bool ReadCode(std::istream& in, long long length, std::string& code);
