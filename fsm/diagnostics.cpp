/*
 * Words the reader's findings as text, makes raw token bytes fit to show, and looks for the known
 * name nearest to a mistyped word. Showing a token copies printable ASCII and well-formed UTF-8
 * and escapes the rest byte by byte. The name search keeps the best candidate so far from a
 * bounded edit distance, with caps on name length and on comparisons. Nothing is shared between
 * calls.
 */
#include "fsm/diagnostics.h"

#include <algorithm>
#include <charconv>

namespace {

// Counted in output bytes and tested before each piece is added, so the last piece may run a
// little past it but is never split.
constexpr std::size_t kShownTokenBytes = 60;

// Length of the well-formed UTF-8 sequence of two or more bytes starting at `i`, or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    // C0 and C1 are left out because they could only begin overlong forms, and leads above F4
    // would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, value = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (c & 0x3Fu);
    }
    // Refuses overlong forms (E0 80 AF gives 0x2F, below 0x800), surrogates and values past the
    // Unicode range.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

const char* GetSeverityName(DiagnosticSeverity severity) {
    return severity == DiagnosticSeverity::Error ? "error" : "warning";
}

std::string FormatDiagnostic(std::string_view file, const Diagnostic& diagnostic) {
    std::string out(file);
    if (diagnostic.line > 0) {
        char number[16];
        const auto result = std::to_chars(number, number + sizeof number, diagnostic.line);
        out += ':';
        // to_chars writes no terminating zero, so the end comes from its result.
        out.append(number, result.ptr);
    }
    out += ": ";
    out += GetSeverityName(diagnostic.severity);
    out += ": ";
    out += diagnostic.message;
    return out;
}

std::string DescribePlace(const Diagnostic& diagnostic) {
    std::string out;
    if (!diagnostic.state.empty()) {
        out = "state " + diagnostic.state;
    }
    if (!diagnostic.element.empty()) {
        out += out.empty() ? "" : ", ";
        out += diagnostic.element;
    }
    return out;
}

bool HasErrors(const DiagnosticList& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == DiagnosticSeverity::Error; });
}

std::string ShowToken(std::string_view token) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < token.size()) {
        if (out.size() >= kShownTokenBytes) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = Utf8SequenceLength(token, i)) {
            out.append(token.substr(i, length));
            i += length;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0Fu];
            ++i;
        }
    }
    return out;
}

std::string QuoteToken(std::string_view token) {
    return "'" + ShowToken(token) + "'";
}

namespace {

constexpr std::size_t kLongestComparedName = 64;
constexpr std::size_t kMostComparedNames = 4096;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edit distance with adjacent transpositions, letter case ignored; gives up (returning limit + 1) once the
// distance must exceed `limit`.
std::size_t Distance(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t n = a.size(), m = b.size();
    // Each edit changes the length by at most one, so the difference in length is a lower bound on
    // the distance.
    if ((n > m ? n - m : m - n) > limit) {
        return limit + 1;
    }
    // Three rows of the table are enough: a swap of neighbours looks back two rows, every other
    // edit one.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        std::size_t rowBest = current[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            std::size_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
                d = std::min(d, before[j - 2] + 1);
            }
            current[j] = d;
            rowBest = std::min(rowBest, d);
        }
        // Later rows cannot come back under the limit: the row above is at least `limit` here, so
        // even a swap from it costs more.
        if (rowBest > limit) {
            return limit + 1;
        }
        // Rotates the rows; `current` is left with stale values that the next pass overwrites.
        before.swap(previous);
        previous.swap(current);
    }
    return previous[m];
}

bool SameLetters(std::string_view a, std::string_view b) {
    std::string x(a), y(b);
    for (char& c : x) {
        c = Lower(c);
    }
    for (char& c : y) {
        c = Lower(c);
    }
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

}  // namespace

std::string NearestName(std::string_view word, const std::vector<std::string_view>& candidates) {
    if (word.empty() || word.size() > kLongestComparedName) {
        return {};
    }
    // One edit is allowed per three bytes, and at least one: a word of seven bytes may differ by
    // two.
    const std::size_t limit = std::max<std::size_t>(1, word.size() / 3);
    std::size_t best = limit + 1;
    std::string_view nearest;
    std::size_t compared = 0;
    for (const std::string_view candidate : candidates) {
        if (candidate.size() > kLongestComparedName || candidate == word) {
            continue;
        }
        // Skipped candidates do not count towards the cap.
        if (++compared > kMostComparedNames) {
            break;
        }
        const std::size_t d = Distance(word, candidate, limit);
        // A name is not "close" to a word that shares none of it; between two equally close, the one with
        // the same letters in another order is likelier what was meant ("=>" for ">=").
        const bool better = d < best || (d == best && !nearest.empty() && !SameLetters(word, nearest) &&
                                         SameLetters(word, candidate));
        // The last test refuses a full replacement, such as "<" for ">". For "=>", "==" at
        // distance 1 gives way to ">=" at the same distance, which a later ">" cannot displace.
        if (better && d <= limit && d < std::max(word.size(), candidate.size())) {
            best = d;
            nearest = candidate;
        }
    }
    return std::string(nearest);
}
