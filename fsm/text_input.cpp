#include "fsm/text_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <locale>
#include <utility>

namespace {

constexpr std::size_t kBlockShift = 12;  // line counts are kept for every 4 KiB of text

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

cStmText::cStmText(std::string_view raw) {
    Feed(raw.data(), raw.size());
    Finish();
}

cStmText cStmText::ReadAll(std::istream& in) {
    cStmText text;
    std::streambuf* source = in.rdbuf();
    char chunk[1 << 14];
    bool failed = false;
    while (source && !text.m_stopped) {
        std::streamsize got = 0;
        try {
            // What the buffer holds already comes first, so a throw while it fetches more loses none of it.
            const std::streamsize held = source->in_avail();
            const auto want = held > 0 ? std::min<std::streamsize>(held, sizeof chunk)
                                       : static_cast<std::streamsize>(sizeof chunk);
            got = source->sgetn(chunk, want);
        } catch (...) {
            // A buffer that throws (a directory, a failing device) ends the input, as the standard
            // extractions would take it: the stream goes bad, and the reader learns where reading stopped.
            failed = true;
            break;
        }
        if (got <= 0) {
            break;
        }
        text.Feed(chunk, static_cast<std::size_t>(got));
    }
    if (failed) {
        text.Stop("the file could not be read past line " + std::to_string(text.m_lineEndFolded.size() + 1));
    }
    text.Finish();
    if (failed) {
        in.setstate(std::ios::badbit);
    }
    return text;
}

void cStmText::Feed(const char* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !m_stopped) {
        const char c = data[i];
        if (m_rawBytes < 3) {
            // Byte by byte until it is clear whether the file opens with a byte-order mark.
            ++m_rawBytes;
            ++i;
            if (m_rawBytes == 3 && m_text == "\xEF\xBB" && c == '\xBF') {
                m_text.clear();
                m_byteOrderMark = true;
                m_lineLength = 0;
                continue;
            }
            FeedOne(c);
            continue;
        }
        if (m_pendingCr || c == '\r' || c == '\n') {
            ++m_rawBytes;
            ++i;
            FeedOne(c);
            continue;
        }
        // A run of ordinary bytes goes in at once, as far as the limits allow.
        std::size_t end = i;
        while (end < size && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
        const std::size_t room = std::min(kMaxLineBytes - std::min(m_lineLength, kMaxLineBytes),
                                          kMaxTextBytes - std::min(m_text.size(), kMaxTextBytes));
        const std::size_t take = std::min(end - i, room);
        m_text.append(data + i, take);
        m_lineLength += take;
        m_rawBytes += take;
        i += take;
        if (take < end - (i - take)) {
            FeedOne(data[i]);  // the byte that crosses a limit, which stops the text there
        }
    }
}

void cStmText::FeedOne(char c) {
    if (m_pendingCr) {
        m_pendingCr = false;
        if (c == '\n') {
            m_text.push_back('\n');
            m_lineEndFolded.push_back(true);
            m_lineLength = 0;
            return;
        }
        FeedOrdinary('\r');
        if (m_stopped) {
            return;
        }
    }
    if (c == '\r') {
        m_pendingCr = true;  // decided by the next byte, which may come with the next chunk
        return;
    }
    if (c == '\n') {
        m_text.push_back('\n');
        m_lineEndFolded.push_back(false);
        m_lineLength = 0;
        return;
    }
    FeedOrdinary(c);
}

void cStmText::FeedOrdinary(char c) {
    if (m_lineLength >= kMaxLineBytes) {
        Stop("line " + std::to_string(m_lineEndFolded.size() + 1) + " is longer than 1 MiB");
        return;
    }
    if (m_text.size() >= kMaxTextBytes) {
        Stop("the file is larger than 64 MiB");
        return;
    }
    m_text.push_back(c);
    ++m_lineLength;
}

void cStmText::Stop(std::string why) {
    m_stopped = true;
    m_limitLine = static_cast<int>(m_lineEndFolded.size()) + 1;
    m_limit = std::move(why);
}

void cStmText::Finish() {
    if (m_pendingCr && !m_stopped) {
        m_text.push_back('\r');
    }
    m_pendingCr = false;
    m_linesBeforeBlock.clear();
    int lines = 0;
    for (std::size_t block = 0; (block << kBlockShift) < m_text.size() || block == 0; ++block) {
        m_linesBeforeBlock.push_back(lines);
        const std::size_t begin = block << kBlockShift;
        const std::size_t end = std::min(m_text.size(), begin + (std::size_t{1} << kBlockShift));
        if (begin < end) {
            lines += static_cast<int>(std::count(m_text.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 m_text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        }
    }
}

int cStmText::LineOf(std::size_t offset) const {
    offset = std::min(offset, m_text.size());
    const std::size_t block = offset >> kBlockShift;
    if (block >= m_linesBeforeBlock.size()) {
        return 1;
    }
    const std::size_t begin = block << kBlockShift;
    return m_linesBeforeBlock[block] +
           static_cast<int>(std::count(m_text.begin() + static_cast<std::ptrdiff_t>(begin),
                                       m_text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) +
           1;
}

int cStmText::ColumnOf(std::size_t offset) const {
    offset = std::min(offset, m_text.size());
    const std::size_t lineStart = offset == 0 ? std::string::npos : m_text.rfind('\n', offset - 1);
    return static_cast<int>(offset - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1;
}

std::size_t cStmText::CountFoldedLineEnds(std::size_t begin, std::size_t end) const {
    end = std::min(end, m_text.size());
    std::size_t folded = 0;
    std::size_t line = begin < end ? static_cast<std::size_t>(LineOf(begin)) - 1 : 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (m_text[i] == '\n') {
            folded += line < m_lineEndFolded.size() && m_lineEndFolded[line] ? 1 : 0;
            ++line;
        }
    }
    return folded;
}

cStmInput::cStmInput(cStmText text, DiagnosticList* diagnostics)
    : m_text(std::move(text)), m_diagnostics(diagnostics) {
    char* data = m_text.Text().empty() ? nullptr : const_cast<char*>(m_text.Text().data());
    setg(data, data, data + m_text.Text().size());
}

Diagnostic cStmInput::At(DiagnosticSeverity severity, const std::string& message, std::size_t begin,
                         std::size_t end) const {
    Diagnostic d;
    d.severity = severity;
    d.message = message;
    d.line = m_text.LineOf(begin);
    d.column = m_text.ColumnOf(begin);
    if (end > begin) {
        d.token = ShowToken(std::string_view(m_text.Text()).substr(begin, end - begin));
    }
    d.state = state;
    d.element = DescribeElement();
    d.codeLine = codeBegin == kNoCode ? 0 : m_text.LineOf(codeBegin);
    return d;
}

std::string cStmInput::DescribeElement() const {
    if (!elementKind) {
        return {};
    }
    std::string out = elementKind + (" " + std::to_string(elementNumber));
    if (!elementDetail.empty()) {
        out += " (" + ShowToken(elementDetail) + ")";
    }
    return out;
}

void cStmInput::Error(const std::string& message, std::size_t begin, std::size_t end) {
    if (m_hasError) {
        return;
    }
    m_hasError = true;
    if (!m_diagnostics) {
        return;
    }
    if (!m_text.GetLimit().empty() && (Offset() >= m_text.Text().size() || m_wantedPastLimit)) {
        // The reader ran into the limit rather than into the end of the file.
        Diagnostic d = At(DiagnosticSeverity::Error, m_text.GetLimit(), m_text.Text().size(), 0);
        d.line = m_text.GetLimitLine();
        d.column = 0;
        m_diagnostics->push_back(std::move(d));
        return;
    }
    if (m_hasDoubt) {
        // The count is the likelier cause of whatever went wrong in or right after its element.
        m_hasDoubt = false;
        m_diagnostics->push_back(m_doubt);
        return;
    }
    m_diagnostics->push_back(At(DiagnosticSeverity::Error, message, begin, end));
}

void cStmInput::ErrorAtEnd(const std::string& message) {
    // The last thing there is before the end is where a person looks for what is missing.
    const std::string& text = m_text.Text();
    std::size_t last = std::min(Offset(), text.size());
    while (last > 0 && IsSpace(text[last - 1])) {
        --last;
    }
    Error(message, last > 0 ? last - 1 : 0, 0);
}

void cStmInput::Warning(const std::string& kind, const std::string& message, std::size_t begin,
                        std::size_t end) {
    if (!m_diagnostics) {
        return;
    }
    auto count = std::find_if(m_warningCounts.begin(), m_warningCounts.end(),
                              [&](const WarningCount& c) { return c.kind == kind; });
    if (count == m_warningCounts.end()) {
        count = m_warningCounts.insert(m_warningCounts.end(), WarningCount{kind, 0, 0});
    }
    if (++count->count > kMaxWarningsPerKind) {
        return;
    }
    Diagnostic d = At(DiagnosticSeverity::Warning, message, begin, end);
    count->line = d.line;
    m_diagnostics->push_back(std::move(d));
}

void cStmInput::Doubt(const std::string& message, std::size_t begin, std::size_t end) {
    m_doubt = At(DiagnosticSeverity::Error, message, begin, end);
    m_hasDoubt = true;
}

bool cStmInput::WantsWarning(const std::string& kind) const {
    if (!m_diagnostics) {
        return false;
    }
    const auto count = std::find_if(m_warningCounts.begin(), m_warningCounts.end(),
                                    [&](const WarningCount& c) { return c.kind == kind; });
    return count == m_warningCounts.end() || count->count < kMaxWarningsPerKind;
}

void cStmInput::FinishWarnings() {
    if (!m_diagnostics) {
        return;
    }
    for (const WarningCount& count : m_warningCounts) {
        if (count.count > kMaxWarningsPerKind) {
            Diagnostic d;
            d.severity = DiagnosticSeverity::Warning;
            d.line = count.line;
            d.message = std::to_string(count.count - kMaxWarningsPerKind) + " more warnings like this (" +
                        count.kind + ") left out";
            m_diagnostics->push_back(std::move(d));
        }
    }
    m_warningCounts.clear();
}

namespace {

// The slot of a reader's stream that points at its input; every other stream leaves it empty.
int InputSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

void cStmInput::Attach(std::istream& in) {
    in.pword(InputSlot()) = this;
}

cStmInput* FindStmInput(std::istream& in) {
    // Looked up for every token, so by the stream's own storage rather than by the buffer's type; the
    // buffer must still be this input (a caller may have swapped it).
    auto* input = static_cast<cStmInput*>(in.pword(InputSlot()));
    return input && in.rdbuf() == input ? input : nullptr;
}

bool ReadToken(std::istream& in, std::string& token) {
    token.clear();
    if (cStmInput* input = FindStmInput(in)) {
        // The whole text is at hand, read in the classic locale: find the token in place.
        if (!in.good()) {
            in.setstate(std::ios::failbit);
            return false;
        }
        const std::string& text = input->GetText().Text();
        std::size_t begin = input->Offset();
        while (begin < text.size() && IsSpace(text[begin])) {
            ++begin;
        }
        std::size_t end = begin;
        while (end < text.size() && !IsSpace(text[end])) {
            ++end;
        }
        input->Skip(end - input->Offset());
        if (end == text.size()) {
            in.setstate(begin == end ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
        }
        if (begin == end) {
            return false;
        }
        token.assign(text, begin, end - begin);
        input->tokenBegin = begin;
        input->tokenEnd = end;
        return true;
    }
    const std::istream::sentry sentry(in);  // skips leading whitespace, fails at the end
    if (!sentry) {
        return false;
    }
    std::streambuf* buffer = in.rdbuf();
    const auto& ctype = std::use_facet<std::ctype<char>>(in.getloc());
    for (;;) {
        const auto c = buffer->sgetc();
        if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
            in.setstate(std::ios::eofbit);
            break;
        }
        const char ch = std::istream::traits_type::to_char_type(c);
        if (ctype.is(std::ctype_base::space, ch)) {
            break;
        }
        if (token.size() >= kMaxLineBytes) {
            in.setstate(std::ios::failbit);
            token.clear();
            return false;
        }
        token.push_back(ch);
        buffer->sbumpc();
    }
    if (token.empty()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

bool ReadNumber(std::istream& in, float& value) {
    cStmInput* input = FindStmInput(in);
    if (input && in.good()) {
        in >> std::ws;  // to know where the number starts; extraction would skip the same whitespace
        input->numberBegin = input->Offset();
    }
    float read = 0.0f;
    const bool ok = static_cast<bool>(in >> read);
    if (input) {
        input->numberEnd = input->Offset();
        input->numberRead = ok;
    }
    if (!ok) {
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
    if (cStmInput* input = FindStmInput(in)) {
        // The whole text is at hand: a count beyond it is refused before anything is taken.
        const std::string& text = input->GetText().Text();
        const std::size_t offset = input->Offset();
        if (static_cast<unsigned long long>(length) > text.size() - offset) {
            input->WantedPastTheEnd();
            in.setstate(std::ios::eofbit | std::ios::failbit);
            return false;
        }
        code.assign(text, offset, static_cast<std::size_t>(length));
        input->Skip(static_cast<std::size_t>(length));
        return true;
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
