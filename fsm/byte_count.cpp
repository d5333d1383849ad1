/*
 * Checks the byte counts that precede script code in a state machine text, explains a count that
 * is off, and rewrites such counts. A count is judged by where it lands: the next token after the
 * code must be an element keyword, and no line inside the code may begin with one. When a count
 * fails, the code is measured up to the next keyword, and that figure is used only if it passes
 * the same check. Offsets refer to the text held by cStmText, with CR LF folded, so the rewrite
 * maps them back to the file's own bytes.
 */
#include "fsm/byte_count.h"

#include "fsm/comparitor.h"
#include "fsm/value_based_action.h"

#include <cctype>
#include <cstdlib>

namespace {

bool IsSpace(char c) {
    // The cast matters because isspace is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A half-open range of byte offsets; an empty one means that only blanks were left before the end
// of the text.
struct Token {
    std::size_t begin = 0, end = 0;
    bool Empty() const { return begin == end; }
};

Token NextToken(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    std::size_t end = pos;
    while (end < text.size() && !IsSpace(text[end])) {
        ++end;
    }
    return {pos, end};
}

std::string_view Of(std::string_view text, Token token) {
    return text.substr(token.begin, token.end - token.begin);
}

// atoi, as the reader reads a count (saturated far beyond any text).
long long CountValue(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
        // Digits past 2^40 are dropped, so the value cannot overflow yet stays larger than the
        // text, and CountFits rejects it.
        if (value < (1LL << 40)) {
            value = value * 10 + (token[i] - '0');
        }
    }
    return negative ? -value : value;
}

// Tells a real 0 from a word such as "abc", which CountValue also turns into 0.
bool HasLeadingDigits(std::string_view token) {
    const std::size_t i = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
    return i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]));
}

std::size_t CountCharacters(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter
        // adds 1.
        characters += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return characters;
}

}  // namespace

bool IsElementKeyword(std::string_view token) {
    return token == "<enter_action>" || token == "<iterate_action>" || token == "<exit_action>" ||
           token == "<trans>" || token == "</state>";
}

bool CountFits(std::string_view text, std::size_t start, long long count) {
    // Comparing with the bytes left avoids overflow in start + count; start must not exceed the
    // text's size, or the unsigned subtraction would wrap.
    if (count < 0 || static_cast<unsigned long long>(count) > text.size() - start) {
        return false;
    }
    const std::size_t end = start + static_cast<std::size_t>(count);
    // The first token after each line end stands at the start of its line (only blanks and line ends come
    // before it); each step goes past one such token, so the walk is linear however blank the text.
    for (std::size_t lineEnd = text.find('\n', start); lineEnd < end;) {
        const Token first = NextToken(text, lineEnd + 1);
        if (first.Empty() || first.begin >= end) {
            break;
        }
        if (IsElementKeyword(Of(text, first))) {
            return false;  // the code took in the next element
        }
        lineEnd = text.find('\n', first.end);
    }
    // Blanks between the end of the code and the keyword are skipped, so a count that leaves out
    // the last line end still fits. One that ends inside a word or a keyword does not.
    return IsElementKeyword(Of(text, NextToken(text, end)));
}

// Takes the first keyword token after start as the end of the code, wherever it stands in its
// line, then trims the blanks before it. For "\npass\n</state>" measured from 0, the keyword
// begins at 6 and the trimmed code ends at 5; the line end at 5 adds one, giving 6.
CodeBlock MeasureCodeBlock(std::string_view text, std::size_t start) {
    std::size_t pos = start;
    for (;;) {
        const Token token = NextToken(text, pos);
        if (token.Empty()) {
            return {};
        }
        if (IsElementKeyword(Of(text, token))) {
            std::size_t codeEnd = token.begin;
            while (codeEnd > start && IsSpace(text[codeEnd - 1])) {
                --codeEnd;
            }
            // One more for the line end after the last line of code, when the keyword is on a line of its
            // own.
            const bool lineEnd = text.find('\n', codeEnd) < token.begin;
            return {true, codeEnd - start + (lineEnd ? 1 : 0)};
        }
        pos = token.end;
    }
}

// Returns an empty string when the count fits or when there is nothing better to say than the
// reader's error. The checks go from the count's form to its size, and the closing hints name a
// likely way the wrong number came about.
std::string ExplainByteCount(const cStmText& file, std::size_t start, long long count,
                             std::string_view countToken) {
    const std::string_view text = file.Text();
    if (CountFits(text, start, count)) {
        return {};
    }
    const CodeBlock block = MeasureCodeBlock(text, start);
    // The measured size is offered only if it would itself be accepted.
    const bool suggestion = block.found && CountFits(text, start, static_cast<long long>(block.bytes));
    const std::string use = suggestion ? "; use " + std::to_string(block.bytes) : std::string();
    const std::string is = suggestion ? "the code block is " + std::to_string(block.bytes) + " bytes" : "";
    // Tested before the value, since a token without digits reads as 0 and would be reported as a
    // count of zero.
    if (!HasLeadingDigits(countToken)) {
        return "the byte count '" + ShowToken(countToken) + "' is not a number" +
               (suggestion ? "; " + is : "") + use;
    }
    if (count < 0) {
        return "the byte count " + std::to_string(count) + " is negative" + (suggestion ? "; " + is : "") +
               use;
    }
    const std::size_t left = text.size() - start;
    if (static_cast<unsigned long long>(count) > left) {
        return "the byte count says " + std::string(countToken) + " but only " + std::to_string(left) +
               " bytes are left in the file" + (suggestion ? "; " + is : "") + use;
    }
    if (!suggestion) {
        return {};  // no keyword ends the code: the reader's own error says more
    }
    std::string message = "the byte count says " + std::to_string(count) + " but " + is + use;
    const std::size_t folded = file.CountFoldedLineEnds(start, start + block.bytes);
    const std::size_t characters = CountCharacters(text.substr(start, block.bytes));
    const auto n = static_cast<std::size_t>(count);
    // A 6-byte block with two folded line ends takes 8 bytes in the file, so a count of 8 gets
    // this hint.
    if (folded > 0 && n == block.bytes + folded) {
        message += " (a CR LF line end counts as one byte, not two)";
    } else if (characters != block.bytes && n == characters) {
        // Reached only when the code holds multi-byte characters, since otherwise both totals are
        // equal.
        message +=
            " (" + std::to_string(count) + " is the number of characters; the count is of UTF-8 bytes)";
    } else if (n + 2 == block.bytes) {
        // For "\npass\n" the block is 6 bytes; a count of 4 covers just the word, without the line
        // end on either side.
        message +=
            " (the count starts with the line end right after the count and ends with the last line's)";
    }
    return message;
}

// Walks the text in the reader's order and collects replacements, then splices them into the
// original bytes. An early stop keeps the replacements found so far, and with none the output
// equals the input.
FixedByteCounts FixByteCounts(std::string_view fileText) {
    const cStmText file(fileText);
    const std::string_view text = file.Text();
    FixedByteCounts result;
    struct Replacement {
        Token count;
        std::size_t now;
    };
    std::vector<Replacement> replacements;

    std::size_t pos = 0;
    // Each call consumes a token, so the order of the calls in the conditions below follows the
    // format.
    auto next = [&]() {
        const Token token = NextToken(text, pos);
        pos = token.end;
        return token;
    };
    std::string stateName;
    // The name, count and code of a script element; false where the reader would stop.
    auto script = [&]() {
        const Token name = next();
        const Token count = next();
        if (count.Empty()) {
            return false;
        }
        const long long value = CountValue(Of(text, count));
        // A count that fits is left alone and its code is skipped by that count, so keywords
        // inside the code are not taken for elements.
        if (CountFits(text, count.end, value)) {
            pos = count.end + static_cast<std::size_t>(value);
            return true;
        }
        const CodeBlock block = MeasureCodeBlock(text, count.end);
        if (!block.found || !CountFits(text, count.end, static_cast<long long>(block.bytes))) {
            return false;
        }
        replacements.push_back({count, block.bytes});
        result.fixes.push_back({file.LineOf(count.begin), stateName, std::string(Of(text, name)),
                                std::string(Of(text, count)), block.bytes});
        // Goes on after the code as measured, so that later elements can be checked too.
        pos = count.end + block.bytes;
        return true;
    };
    auto walk = [&]() {
        if (Of(text, next()) != "<states>") {
            return;
        }
        std::vector<std::string> names;
        for (Token name = next(); Of(text, name) != "</states>"; name = next()) {
            // At the end of the text next() keeps returning empty tokens, so without this the loop
            // would never finish.
            if (name.Empty()) {
                return;
            }
            names.emplace_back(Of(text, name));
        }
        for (const std::string& listed : names) {
            stateName = listed;
            // The short-circuit order consumes the keyword, then the state's name, then its
            // number.
            if (Of(text, next()) != "<state>" || next().Empty() || next().Empty()) {
                return;
            }
            for (;;) {
                const std::string_view keyword = Of(text, next());
                if (keyword == "</state>") {
                    break;
                }
                const bool transition = keyword == "<trans>";
                if (!transition && keyword != "<enter_action>" && keyword != "<iterate_action>" &&
                    keyword != "<exit_action>") {
                    return;
                }
                const Token kind = next();  // an action's kind or a transition's type
                // A transition has its target state here: in "<trans> >= Resting 4" the kind is
                // ">=", this reads "Resting", and the 4 is read further down.
                if (kind.Empty() || (transition && next().Empty())) {
                    return;
                }
                if (Of(text, kind) == "Python") {
                    if (!script()) {
                        return;
                    }
                    continue;
                }
                // The reader fails at a kind or type it does not know, even with a number after it.
                const std::string kindText(Of(text, kind));
                const bool known =
                    transition ? IsComparitorSymbol(kindText) : IsValueBasedActionKind(kindText);
                if (!known || next().Empty()) {
                    return;
                }
            }
        }
    };
    walk();

    // Put the new counts into the file's own bytes: skip the byte-order mark and the CRs folded away before
    // each count.
    std::size_t copied = 0;
    // The offset up to which CRs have been counted; replacements come in ascending order, so each
    // pass counts only the stretch since the previous one.
    std::size_t folded = 0;
    std::size_t foldedCrs = 0;
    const std::size_t mark = file.HadByteOrderMark() ? 3 : 0;
    for (const Replacement& r : replacements) {
        foldedCrs += file.CountFoldedLineEnds(folded, r.count.begin);
        folded = r.count.begin;
        // With a byte-order mark and two CRs folded before it, a count at offset 40 of the text
        // stands at 3 + 40 + 2 = 45 in the file.
        const std::size_t begin = mark + r.count.begin + foldedCrs;
        result.text.append(fileText.substr(copied, begin - copied));
        result.text += std::to_string(r.now);
        // A count contains no line end, so its length is the same in both texts.
        copied = begin + (r.count.end - r.count.begin);
    }
    result.text.append(fileText.substr(copied));
    return result;
}
