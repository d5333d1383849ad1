#include "app/editor/stm_outline.h"

#include <cctype>

#include "fsm/byte_count.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsArithmetic(std::string_view token) {
    for (const char* kind : {"Add", "Subtract", "InverseSubtract", "Multiply", "Divide", "InverseDivide"}) {
        if (token == kind) {
            return true;
        }
    }
    return false;
}

bool IsComparitor(std::string_view token) {
    for (const char* symbol : {"<", "<=", "==", "!=", ">=", ">"}) {
        if (token == symbol) {
            return true;
        }
    }
    return false;
}

bool IsNumber(std::string_view token) {
    if (token.empty()) {
        return false;
    }
    const char first = token.front();
    return std::isdigit(static_cast<unsigned char>(first)) != 0 || first == '-' || first == '+' || first == '.';
}

class cScanner {
public:
    explicit cScanner(std::string_view text) : m_text(text) {}

    // The next token, or false at the end of the text.
    bool Next(StmOutline::Token& token) {
        while (m_at < m_text.size() && IsBlank(m_text[m_at])) {
            ++m_at;
        }
        if (m_at >= m_text.size()) {
            return false;
        }
        token.begin = m_at;
        while (m_at < m_text.size() && !IsBlank(m_text[m_at])) {
            ++m_at;
        }
        token.end = m_at;
        token.role = StmOutline::Role::kOther;
        return true;
    }
    std::string_view Text(const StmOutline::Token& token) const {
        return m_text.substr(token.begin, token.end - token.begin);
    }
    std::size_t At() const { return m_at; }
    void SkipTo(std::size_t at) { m_at = at; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

const StmOutline::Range* StmOutline::CodeAt(std::size_t offset) const {
    for (const Range& range : code) {
        if (offset >= range.begin && offset <= range.end) {
            return &range;
        }
    }
    return nullptr;
}

std::size_t StmOutline::DefinitionOf(std::string_view name) const {
    for (const Place& place : definitions) {
        if (place.name == name) {
            return place.offset;
        }
    }
    return std::string_view::npos;
}

StmOutline OutlineStm(std::string_view text) {
    StmOutline outline;
    cScanner scanner(text);
    StmOutline::Token token;
    enum class Expect { kAny, kStateList, kBlockName, kNumber, kActionKind, kTransitionType, kTarget,
                        kClassName, kByteCount };
    Expect expect = Expect::kAny;
    bool transition = false;
    while (scanner.Next(token)) {
        const std::string_view word = scanner.Text(token);
        const bool tag = word.size() > 2 && word.front() == '<' && word.back() == '>';
        switch (expect) {
        case Expect::kStateList:
            if (word == "</states>") {
                token.role = StmOutline::Role::kTag;
                expect = Expect::kAny;
            } else {
                token.role = StmOutline::Role::kStateName;
                outline.states.emplace_back(word);
            }
            break;
        case Expect::kBlockName:
            token.role = StmOutline::Role::kStateName;
            outline.definitions.push_back({std::string(word), token.begin});
            expect = Expect::kNumber;
            break;
        case Expect::kNumber:
            token.role = IsNumber(word) ? StmOutline::Role::kNumber : StmOutline::Role::kOther;
            expect = Expect::kAny;
            break;
        case Expect::kActionKind:
        case Expect::kTransitionType:
            if (word == "Python" || IsArithmetic(word) || IsComparitor(word)) {
                token.role = StmOutline::Role::kKeyword;
            }
            if (expect == Expect::kTransitionType) {
                transition = word == "Python";
                expect = Expect::kTarget;
            } else {
                expect = word == "Python" ? Expect::kClassName : Expect::kNumber;
            }
            break;
        case Expect::kTarget:
            token.role = StmOutline::Role::kStateName;
            outline.targets.push_back({std::string(word), token.begin});
            expect = transition ? Expect::kClassName : Expect::kNumber;
            break;
        case Expect::kClassName:
            token.role = StmOutline::Role::kClassName;
            expect = Expect::kByteCount;
            break;
        case Expect::kByteCount: {
            token.role = StmOutline::Role::kByteCount;
            outline.tokens.push_back(token);
            // The block runs to the next element keyword whatever its count says, so that colours and
            // completion follow the code while its count is still wrong.
            const CodeBlock block = MeasureCodeBlock(text, token.end);
            const std::size_t end = block.found ? token.end + block.bytes : text.size();
            outline.code.push_back({token.end, std::min(end, text.size())});
            scanner.SkipTo(std::min(end, text.size()));
            expect = Expect::kAny;
            continue;
        }
        case Expect::kAny:
            if (tag) {
                token.role = StmOutline::Role::kTag;
                if (word == "<states>") {
                    expect = Expect::kStateList;
                } else if (word == "<state>") {
                    expect = Expect::kBlockName;
                } else if (word == "<trans>") {
                    expect = Expect::kTransitionType;
                } else if (word == "<enter_action>" || word == "<iterate_action>" || word == "<exit_action>") {
                    expect = Expect::kActionKind;
                }
            } else if (IsNumber(word)) {
                token.role = StmOutline::Role::kNumber;
            }
            break;
        }
        outline.tokens.push_back(token);
    }
    return outline;
}
