#pragma once
// Token reading shared by the readers of the ".wpn" file: the network and the points of interest
// that follow it on the same stream. Every item is one whitespace-separated token; a value must
// be followed by white space or the end of input, so nothing can be glued to it.
//
// The reader takes the stream's characters a buffer at a time, finds tokens in place and converts
// numbers with std::from_chars, so neither the stream's locale nor the program's changes how a
// number reads ("0.5" is one half under every locale). When it is done (destroyed) it leaves the
// stream as the standard extractions would: failed after a value that does not read, at end of
// input with eofbit, and positioned just after the last token otherwise (what it had taken
// beyond is put back), so another reader can go on from there.

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "math/math.h"
#include "network/unique_id.h"

namespace wpn {

// No token may be longer; a longer one is an error, so no file can make a reader hold more.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{1} << 20;

// Where and why reading stopped: the line (counted from 1) of the token found there, that
// token, and what should have stood there instead.
struct ReadError {
    std::size_t line = 0;  // 0: nothing failed
    std::string token;     // as found, shortened to a readable length; empty at end of input
    std::string expected;  // "'</radius>'", "a number", "0 or 1", ...
    std::string message;   // one sentence naming both: "expected '</radius>', found '1.5</radius>'"

    bool Failed() const { return line != 0; }
    // "FILE:LINE: message", as a compiler reports.
    std::string Format(std::string_view file) const;
};

class TokenReader {
public:
    // firstLine: the line the stream stands on, for a reader that goes on where another stopped.
    // Until the reader is destroyed, nothing else may read from the stream or change its state.
    explicit TokenReader(std::istream& in, std::size_t firstLine = 1);
    // Takes nothing from the stream beyond each token it reads, character by character: for a
    // reader of a few items on a stream that others read on from between its reads.
    struct OneToken {};
    TokenReader(std::istream& in, OneToken, std::size_t firstLine = 1);
    TokenReader(const TokenReader&) = delete;
    TokenReader& operator=(const TokenReader&) = delete;
    ~TokenReader();

    std::istream& Stream() const { return m_in; }

    // Each reads one token; false when it is not what was asked for. The first failure is kept
    // in Error(); once the stream has failed, every later read fails too.
    bool ExpectTag(std::string_view tag);
    bool ReadInt(int& value, std::string_view what = "a whole number");
    bool ReadFloat(float& value);
    // 0 or 1; any other number fails the stream.
    bool ReadFlag(bool& value);
    // Three floats x y z.
    bool ReadVector3(Vector3& value);
    // One word in the braced canonical form; a malformed id fails the stream.
    bool ReadUniqueId(UniqueId& id);
    // Any word; what says what the caller expects of it, for the report when there is none.
    bool ReadWord(std::string& word, std::string_view what = "a word");

    // The next token loses a UTF-8 byte-order mark at its front (a file's first token).
    void SkipByteOrderMark() { m_skipByteOrderMark = true; }

    // Line of the last token read, and that token.
    std::size_t TokenLine() const { return m_tokenLine; }
    std::string_view Token() const { return m_token; }
    // Records a failure the caller found in a token it has read (given by its line and text).
    bool Reject(std::size_t line, std::string_view token, std::string_view expected);

    const ReadError& Error() const { return m_error; }

private:
    enum class Got { kToken, kEnd, kTooLong, kStopped, kBroken };

    Got NextToken();
    Got NextTokenExact();
    Got NextTokenExactUnguarded();
    // Next characters from the stream into the chunk; false at the end of input, or when the
    // stream's buffer throws (a directory, a device that fails), which makes the stream bad.
    bool Refill();
    bool RefillUnguarded();
    void Broken();
    // Appends a piece of a token to m_spill as far as the bound allows; false when it did not fit.
    bool Spill(const char* from, const char* to);
    // Returns the characters taken but not read to the stream.
    void PutBack();
    bool Fail(Got got, std::string_view expected);
    // After a value: it must stand alone, and it must have read as one.
    bool Value(bool converted, std::string_view expected);

    // Sets state on the stream, which is then no longer good.
    void SetState(std::ios_base::iostate state);

    std::istream& m_in;
    bool m_ahead = true;
    // Whether the stream is good, kept here: the stream is this reader's while it lives, and
    // asking the stream for every token costs more than the token's own scan.
    bool m_good = true;
    std::unique_ptr<char[]> m_chunk;
    const char* m_pos = nullptr;  // unread part of the chunk
    const char* m_end = nullptr;
    std::size_t m_line;
    std::size_t m_tokenLine;
    std::string_view m_token;  // into the chunk, or into m_spill when it crossed a chunk's end
    std::string m_spill;
    bool m_skipByteOrderMark = false;
    ReadError m_error;
};

// The same reads without a report, one token each, for readers that keep no line count.
bool ReadWord(std::istream& in, std::string& word);
// Reads one word and tells whether it is exactly tag.
bool ExpectTag(std::istream& in, std::string_view tag);
bool ReadInt(std::istream& in, int& value);
bool ReadFloat(std::istream& in, float& value);
bool ReadFlag(std::istream& in, bool& value);
bool ReadVector3(std::istream& in, Vector3& value);
bool ReadUniqueId(std::istream& in, UniqueId& id);
// 0-15 for a hexadecimal digit of either case, -1 for anything else.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

}  // namespace wpn
