#include "fsm/text_input.h"

#include <cctype>
#include <limits>

cTextInputBuffer::int_type cTextInputBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    int_type c = m_source->sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return c;
    }
    if (traits_type::to_char_type(c) == '\r' &&
        traits_type::eq_int_type(m_source->sgetc(), traits_type::to_int_type('\n'))) {
        c = m_source->sbumpc();
    }
    m_current = traits_type::to_char_type(c);
    setg(&m_current, &m_current, &m_current + 1);
    return c;
}

bool ReadToken(std::istream& in, std::string& token) {
    token.clear();
    if (!(in >> token)) {
        token.clear();
        return false;
    }
    return true;
}

bool ReadNumber(std::istream& in, float& value) {
    float read = 0.0f;
    if (!(in >> read)) {
        return false;
    }
    value = read;
    return true;
}

bool ReadLength(std::istream& in, long long& length) {
    std::string token;
    if (!ReadToken(in, token)) {
        return false;
    }
    // atoi: optional sign, then leading digits; anything after them is ignored.
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    constexpr long long kCap = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long result = 0;
    for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
        // Saturate: a length this large cannot fit any input, and wrapping could turn it into a plausible
        // one.
        if (result < kCap) {
            result = result * 10 + (token[i] - '0');
        }
    }
    length = negative ? -result : result;
    return true;
}

bool ReadCode(std::istream& in, long long length, std::string& code) {
    code.clear();
    if (length < 0) {
        return false;
    }
    // Grow with what actually arrives rather than reserving the claimed length, which may be absurd.
    std::streambuf* buffer = in.rdbuf();
    for (long long i = 0; i < length; ++i) {
        const auto c = buffer->sbumpc();
        if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            code.clear();
            return false;
        }
        code.push_back(std::istream::traits_type::to_char_type(c));
    }
    return true;
}
