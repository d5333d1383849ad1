#include "network/token_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>
#include <system_error>

namespace wpn {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kShownTokenBytes = 60;
constexpr std::size_t kChunkBytes = std::size_t{1} << 14;

constexpr bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// IsSpace of every byte, for the scans through a chunk.
constexpr auto kSpace = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = IsSpace(c);
    }
    return table;
}();

bool IsSpaceByte(char c) {
    return kSpace[static_cast<unsigned char>(c)];
}

// Tags are short; a plain loop beats a call to memcmp.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The characters of a number as the stream's extraction takes them: an optional sign, then a
// digit (or, for a float, a decimal point). from_chars takes no '+' and takes "inf", "nan" and
// friends, which the stream does not; this settles both before it is asked.
const char* NumberStart(std::string_view text, bool allowPoint) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') {
        ++b;
        if (b != e && (*b == '-' || *b == '+')) {
            return nullptr;
        }
    }
    const char* d = b != e && *b == '-' ? b + 1 : b;
    if (d == e || !(IsDigit(*d) || (allowPoint && *d == '.'))) {
        return nullptr;
    }
    return b;
}

template <typename T>
bool ParseInteger(std::string_view text, T& value) {
    const char* b = NumberStart(text, false);
    if (b == nullptr) {
        return false;
    }
    const char* e = text.data() + text.size();
    const auto [end, ec] = std::from_chars(b, e, value);
    return ec == std::errc{} && end == e;
}

bool ParseFloat(std::string_view text, float& value) {
    const char* b = NumberStart(text, true);
    if (b == nullptr) {
        return false;
    }
    const char* e = text.data() + text.size();
    const auto [end, ec] = std::from_chars(b, e, value);
    if (ec == std::errc::result_out_of_range && end == e) {
        // Too large fails, too small reads as zero; the classic extraction decides, as ever.
        std::istringstream classic{std::string(text)};
        classic.imbue(std::locale::classic());
        float v = 0.0f;
        classic >> v;
        if (classic.fail() || classic.peek() != std::char_traits<char>::eof()) {
            return false;
        }
        value = v;
        return true;
    }
    return ec == std::errc{} && end == e;
}

// A token as a report shows it: bytes that would not print are written as \xNN, and a long
// token is cut.
std::string Shown(std::string_view token) {
    std::string shown;
    for (const char ch : token.substr(0, kShownTokenBytes)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += ch;
        }
    }
    if (token.size() > kShownTokenBytes) {
        shown += "...";
    }
    return shown;
}

// The slips behind most reports, said in words: a tag and its value written without white space
// between them, and a decimal comma.
std::string Hint(std::string_view token, std::string_view expected) {
    constexpr std::string_view kGlued =
        "; every tag and every value is a token of its own, with white space between";
    if (expected.size() > 2 && expected.front() == '\'' && expected.back() == '\'') {
        const std::string_view tag = expected.substr(1, expected.size() - 2);
        if (token.size() > tag.size() && (token.starts_with(tag) || token.ends_with(tag))) {
            return std::string(kGlued);
        }
        return {};
    }
    if (token.find('<') != std::string_view::npos) {
        return std::string(kGlued);
    }
    if (expected == "a number" && token.find(',') != std::string_view::npos) {
        return "; numbers are written with a '.' as the decimal point";
    }
    return {};
}

}  // namespace

std::string ReadError::Format(std::string_view file) const {
    std::string text(file);
    text += ':';
    text += std::to_string(line);
    text += ": ";
    text += message;
    return text;
}

TokenReader::TokenReader(std::istream& in, std::size_t firstLine)
    : m_in(in),
      m_good(in.good() && in.rdbuf() != nullptr),
      m_chunk(new char[kChunkBytes]),
      m_line(firstLine),
      m_tokenLine(firstLine) {}

void TokenReader::SetState(std::ios_base::iostate state) {
    m_in.setstate(state);
    m_good = false;
}

TokenReader::TokenReader(std::istream& in, OneToken, std::size_t firstLine)
    : m_in(in), m_ahead(false), m_line(firstLine), m_tokenLine(firstLine) {}

TokenReader::~TokenReader() {
    PutBack();
}

void TokenReader::Broken() {
    // As the standard extractions do when the buffer throws: bad and failed, and the exception
    // itself only for a stream that asked for exceptions on badbit.
    m_good = false;
    if ((m_in.exceptions() & std::ios_base::badbit) != 0) {
        try {
            m_in.setstate(std::ios_base::badbit | std::ios_base::failbit);
        } catch (...) {  // NOLINT(bugprone-empty-catch): the buffer's own exception goes on below
        }
        throw;
    }
    m_in.setstate(std::ios_base::badbit | std::ios_base::failbit);
}

void TokenReader::PutBack() {
    std::streambuf* buffer = m_in.rdbuf();
    if (buffer == nullptr || m_pos == m_end) {
        return;
    }
    // Called from the destructor: a buffer that throws here loses the characters, nothing more.
    try {
        // The characters are still in the stream's own buffer, just behind its read position, so
        // stepping back over them costs nothing; a buffer that cannot step back is asked to seek.
        const char* p = m_end;
        while (p != m_pos && buffer->sputbackc(p[-1]) != std::char_traits<char>::eof()) {
            --p;
        }
        if (p != m_pos) {
            buffer->pubseekoff(-(p - m_pos), std::ios_base::cur, std::ios_base::in);
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
    m_pos = m_end;
}

bool TokenReader::Refill() {
    try {
        return RefillUnguarded();
    } catch (...) {
        Broken();
        return false;
    }
}

bool TokenReader::RefillUnguarded() {
    std::streambuf* buffer = m_in.rdbuf();
    // Asking for one character first makes the stream fill its buffer; what it then has at
    // hand is taken in one copy, never more than it has, so nothing waits for more input.
    if (buffer->sgetc() == std::char_traits<char>::eof()) {
        return false;
    }
    const std::streamsize available = buffer->in_avail();
    const std::streamsize want =
        available > 0 ? std::min<std::streamsize>(available, static_cast<std::streamsize>(kChunkBytes)) : 1;
    const std::streamsize got = buffer->sgetn(m_chunk.get(), want);
    m_pos = m_chunk.get();
    m_end = m_pos + (got > 0 ? got : 0);
    return got > 0;
}

TokenReader::Got TokenReader::NextToken() {
    if (!m_ahead) {
        return NextTokenExact();
    }
    m_token = {};
    for (;;) {
        // As the standard extraction's sentry: nothing is read from a stream that is not good.
        if (!m_good) {
            SetState(std::ios_base::failbit);
            return Got::kStopped;
        }
        for (;;) {
            const char* spaceFrom = m_pos;
            while (m_pos != m_end && IsSpaceByte(*m_pos)) {
                m_line += *m_pos == '\n' ? 1 : 0;
                ++m_pos;
            }
            // A byte-order mark is the file's first bytes or nothing: after white space those bytes are
            // text like any other, and the tag they stand before is not the tag.
            m_skipByteOrderMark = m_skipByteOrderMark && m_pos == spaceFrom;
            if (m_pos != m_end) {
                break;
            }
            if (!Refill()) {
                if (m_in.bad()) {
                    return Got::kBroken;
                }
                SetState(std::ios_base::eofbit | std::ios_base::failbit);
                return Got::kEnd;
            }
        }
        m_tokenLine = m_line;
        const char* start = m_pos;
        while (m_pos != m_end && !IsSpaceByte(*m_pos)) {
            ++m_pos;
        }
        if (m_pos != m_end) {
            m_token = {start, static_cast<std::size_t>(m_pos - start)};
        } else {
            // The token goes on in the next chunk.
            m_spill.clear();
            bool fits = Spill(start, m_pos);
            while (fits) {
                if (!Refill()) {
                    if (m_in.bad()) {
                        return Got::kBroken;
                    }
                    SetState(std::ios_base::eofbit);
                    break;
                }
                start = m_pos;
                while (m_pos != m_end && !IsSpaceByte(*m_pos)) {
                    ++m_pos;
                }
                fits = Spill(start, m_pos);
                if (m_pos != m_end) {
                    break;
                }
            }
            m_token = m_spill;
            if (!fits) {
                SetState(std::ios_base::failbit);
                return Got::kTooLong;
            }
        }
        if (m_token.size() > kMaxTokenBytes) {
            m_token = m_token.substr(0, kMaxTokenBytes);
            SetState(std::ios_base::failbit);
            return Got::kTooLong;
        }
        if (m_skipByteOrderMark) {
            m_skipByteOrderMark = false;
            if (m_token.starts_with(kByteOrderMark)) {
                m_token.remove_prefix(kByteOrderMark.size());
                if (m_token.empty()) {
                    continue;  // the mark stood alone: the token is the next one
                }
            }
        }
        return Got::kToken;
    }
}

bool TokenReader::Spill(const char* from, const char* to) {
    const auto count = static_cast<std::size_t>(to - from);
    const std::size_t room = kMaxTokenBytes - m_spill.size();
    const std::size_t taken = std::min(count, room);
    if (m_spill.size() + taken > m_spill.capacity()) {
        // Doubling, but never past the bound: a token at the bound holds no more than that.
        m_spill.reserve(std::min(std::max(2 * m_spill.capacity(), m_spill.size() + taken), kMaxTokenBytes));
    }
    m_spill.append(from, taken);
    return count <= room;
}

TokenReader::Got TokenReader::NextTokenExact() {
    try {
        return NextTokenExactUnguarded();
    } catch (...) {
        Broken();
        return Got::kBroken;
    }
}

TokenReader::Got TokenReader::NextTokenExactUnguarded() {
    m_spill.clear();
    m_token = {};
    std::streambuf* buffer = m_in.rdbuf();
    if (!m_in.good() || buffer == nullptr) {
        m_in.setstate(std::ios_base::failbit);
        return Got::kStopped;
    }
    constexpr int kEnd = std::char_traits<char>::eof();
    int c = buffer->sgetc();
    while (c != kEnd && IsSpace(c)) {
        m_line += c == '\n' ? 1 : 0;
        c = buffer->snextc();
    }
    if (c == kEnd) {
        m_in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
        return Got::kEnd;
    }
    m_tokenLine = m_line;
    do {
        const char ch = static_cast<char>(c);
        if (!Spill(&ch, &ch + 1)) {
            m_token = m_spill;
            m_in.setstate(std::ios_base::failbit);
            return Got::kTooLong;
        }
        c = buffer->snextc();
    } while (c != kEnd && !IsSpace(c));
    if (c == kEnd) {
        m_in.setstate(std::ios_base::eofbit);
    }
    m_token = m_spill;
    return Got::kToken;
}

bool TokenReader::Fail(Got got, std::string_view expected) {
    if (m_error.Failed()) {
        return false;  // a later failure only follows from the first
    }
    m_error.line = m_tokenLine;
    m_error.expected = expected;
    m_error.token.clear();
    std::string found;
    switch (got) {
        case Got::kToken:
            m_error.token = Shown(m_token);
            found = "found '" + m_error.token + "'";
            break;
        case Got::kTooLong:
            m_error.token = Shown(m_token);
            found = "found a token longer than 1 MB ('" + m_error.token + "')";
            break;
        case Got::kEnd:
            found = "but the file ends here";
            break;
        case Got::kBroken:
            found = "but the file could not be read further";
            break;
        case Got::kStopped:
            found = m_in.eof() ? "but the file ends here" : "but reading had already stopped";
            break;
    }
    m_error.message = "expected " + std::string(expected) + ", " + found;
    if (got == Got::kToken) {
        m_error.message += Hint(m_token, expected);
    }
    return false;
}

bool TokenReader::Reject(std::size_t line, std::string_view token, std::string_view expected) {
    if (m_error.Failed()) {
        return false;
    }
    const std::size_t tokenLine = m_tokenLine;
    const std::string_view saved = m_token;
    m_tokenLine = line;
    m_token = token;
    Fail(Got::kToken, expected);
    m_tokenLine = tokenLine;
    m_token = saved;
    return false;
}

bool TokenReader::Value(bool converted, std::string_view expected) {
    if (converted) {
        return true;
    }
    SetState(std::ios_base::failbit);
    return Fail(Got::kToken, expected);
}

bool TokenReader::ExpectTag(std::string_view tag) {
    const Got got = NextToken();
    if (got == Got::kToken && SameText(m_token, tag)) {
        return true;
    }
    std::string expected = "'";
    expected += tag;
    expected += '\'';
    return Fail(got, expected);
}

bool TokenReader::ReadWord(std::string& word, std::string_view what) {
    const Got got = NextToken();
    if (got != Got::kToken) {
        word.clear();
        return Fail(got, what);
    }
    word.assign(m_token);
    return true;
}

bool TokenReader::ReadInt(int& value, std::string_view what) {
    const Got got = NextToken();
    if (got != Got::kToken) {
        return Fail(got, what);
    }
    return Value(ParseInteger(m_token, value), what);
}

bool TokenReader::ReadFloat(float& value) {
    constexpr std::string_view kWhat = "a number";
    const Got got = NextToken();
    if (got != Got::kToken) {
        return Fail(got, kWhat);
    }
    return Value(ParseFloat(m_token, value), kWhat);
}

bool TokenReader::ReadFlag(bool& value) {
    constexpr std::string_view kWhat = "0 or 1";
    const Got got = NextToken();
    if (got != Got::kToken) {
        return Fail(got, kWhat);
    }
    long number = -1;
    const bool converted = ParseInteger(m_token, number) && (number == 0 || number == 1);
    if (converted) {
        value = number == 1;
    }
    return Value(converted, kWhat);
}

bool TokenReader::ReadVector3(Vector3& value) {
    return ReadFloat(value.x) && ReadFloat(value.y) && ReadFloat(value.z);
}

bool TokenReader::ReadUniqueId(UniqueId& id) {
    constexpr std::string_view kWhat = "an id such as {00000000-0000-0000-0000-000000000000}";
    const Got got = NextToken();
    if (got != Got::kToken) {
        return Fail(got, kWhat);
    }
    const auto parsed = UniqueId::Parse(m_token);
    if (parsed) {
        id = *parsed;
    }
    return Value(parsed.has_value(), kWhat);
}

bool ReadWord(std::istream& in, std::string& word) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ReadWord(word);
}

bool ExpectTag(std::istream& in, std::string_view tag) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ExpectTag(tag);
}

bool ReadInt(std::istream& in, int& value) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ReadInt(value);
}

bool ReadFloat(std::istream& in, float& value) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ReadFloat(value);
}

bool ReadFlag(std::istream& in, bool& value) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ReadFlag(value);
}

bool ReadVector3(std::istream& in, Vector3& value) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ReadVector3(value);
}

bool ReadUniqueId(std::istream& in, UniqueId& id) {
    TokenReader reader(in, TokenReader::OneToken{});
    return reader.ReadUniqueId(id);
}

}  // namespace wpn
