#include "fsm/stm_edit.h"

#include "fsm/comparitor.h"
#include "fsm/text_input.h"
#include "fsm/value_based_action.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Tok {
    std::size_t b = 0, e = 0;
};

struct Element {
    enum class Kind { kEnter, kIterate, kExit, kTrans };
    Kind kind = Kind::kTrans;
    Tok keyword;  // the element's tag
    Tok type;     // the action kind or transition type
    Tok target;   // transitions only
    Tok className;
    Tok number;
    bool python = false;
    std::size_t end = 0;  // one past the last byte (the code's, for a script)
};

struct Block {
    Tok open, name, value, close;
    std::vector<Element> elements;
};

struct Layout {
    Tok open, close;
    std::vector<Tok> names;
    std::vector<Block> blocks;
};

// Walks the text exactly as the reader does, keeping where every part lies instead of what it means.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF") {
            m_pos = 3;
        }
    }

    bool Parse(Layout& layout, std::string& error) {
        if (!Token(layout.open) || Of(layout.open) != "<states>") {
            return Fail(error, "the file does not begin with <states>");
        }
        for (;;) {
            Tok name;
            if (!Token(name)) {
                return Fail(error, "the list of states has no </states>");
            }
            if (Of(name) == "</states>") {
                layout.close = name;
                break;
            }
            layout.names.push_back(name);
        }
        for (std::size_t i = 0; i < layout.names.size(); ++i) {
            Block block;
            if (!ParseBlock(block, error)) {
                return false;
            }
            layout.blocks.push_back(std::move(block));
        }
        return true;
    }

private:
    bool Fail(std::string& error, const std::string& why) {
        error = "line " + std::to_string(LineOf(m_pos)) + ": " + why;
        return false;
    }
    int LineOf(std::size_t offset) const {
        const std::size_t upTo = std::min(offset, m_text.size());
        return 1 + static_cast<int>(std::count(m_text.begin(), m_text.begin() + upTo, '\n'));
    }
    std::string_view Of(Tok t) const { return m_text.substr(t.b, t.e - t.b); }
    void SkipSpace() {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
    }
    bool Token(Tok& t) {
        SkipSpace();
        t.b = m_pos;
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
        t.e = m_pos;
        return t.e > t.b;
    }
    // Formatted float extraction: as much of a number as there is, the rest left for the next token.
    bool Number(Tok& t) {
        SkipSpace();
        std::size_t p = m_pos;
        const auto digits = [&] {
            const std::size_t from = p;
            while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
                ++p;
            }
            return p - from;
        };
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-')) {
            ++p;
        }
        std::size_t count = digits();
        if (p < m_text.size() && m_text[p] == '.') {
            ++p;
            count += digits();
        }
        if (count == 0) {
            return false;
        }
        if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < m_text.size() && (m_text[q] == '+' || m_text[q] == '-')) {
                ++q;
            }
            if (q < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[q]))) {
                p = q;
                digits();
            }
        }
        t = {m_pos, p};
        m_pos = p;
        return true;
    }
    // The count and the code after it; a CR LF is one character of the count.
    bool Code(Element& element, std::string& error) {
        Tok count;
        if (!Token(count)) {
            return Fail(error, "a script element ends before its byte count");
        }
        long long n = 0;
        std::string_view digits = Of(count);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || n > (1LL << 40)) {
                break;
            }
            n = n * 10 + (c - '0');
        }
        if (negative && n > 0) {
            return Fail(error, "a byte count is negative");
        }
        std::size_t p = count.e;
        for (; n > 0 && p < m_text.size(); --n) {
            p += m_text[p] == '\r' && p + 1 < m_text.size() && m_text[p + 1] == '\n' ? 2 : 1;
        }
        if (n > 0) {
            return Fail(error, "a byte count runs past the end of the file");
        }
        m_pos = p;
        element.end = p;
        return true;
    }
    bool ParseBlock(Block& block, std::string& error) {
        if (!Token(block.open) || Of(block.open) != "<state>") {
            return Fail(error, "a state's block does not begin with <state>");
        }
        if (!Token(block.name) || !Number(block.value)) {
            return Fail(error, "a state's block has no name and initial value");
        }
        for (;;) {
            Tok tag;
            if (!Token(tag)) {
                return Fail(error, "a state's block has no </state>");
            }
            const std::string_view word = Of(tag);
            if (word == "</state>") {
                block.close = tag;
                return true;
            }
            Element element;
            element.keyword = tag;
            if (word == "<enter_action>" || word == "<iterate_action>" || word == "<exit_action>") {
                element.kind = word == "<enter_action>"     ? Element::Kind::kEnter
                               : word == "<iterate_action>" ? Element::Kind::kIterate
                                                            : Element::Kind::kExit;
            } else if (word == "<trans>") {
                element.kind = Element::Kind::kTrans;
            } else {
                return Fail(error, "'" + std::string(word) + "' is no element of a state");
            }
            if (!Token(element.type)) {
                return Fail(error, "an element ends early");
            }
            if (element.kind == Element::Kind::kTrans && !Token(element.target)) {
                return Fail(error, "a transition has no target");
            }
            element.python = Of(element.type) == "Python";
            if (element.python) {
                if (!Token(element.className) || !Code(element, error)) {
                    return error.empty() ? Fail(error, "a script element ends early") : false;
                }
            } else {
                if (!Number(element.number)) {
                    return Fail(error, "an element has no number");
                }
                element.end = element.number.e;
            }
            block.elements.push_back(element);
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The edits being put together for one text.
class Editor {
public:
    explicit Editor(std::string_view text) : m_text(text) {
        const std::size_t lf = text.find('\n');
        m_eol = lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
    }

    bool Read(std::string& error) { return Parser(m_text).Parse(m_layout, error); }
    const Layout& Get() const { return m_layout; }
    std::string_view Of(Tok t) const { return m_text.substr(t.b, t.e - t.b); }
    const std::string& Eol() const { return m_eol; }

    std::size_t LineStart(std::size_t pos) const {
        while (pos > 0 && m_text[pos - 1] != '\n') {
            --pos;
        }
        return pos;
    }
    bool FirstOnLine(std::size_t pos) const {
        for (std::size_t p = LineStart(pos); p < pos; ++p) {
            if (!IsSpace(m_text[p])) {
                return false;
            }
        }
        return true;
    }
    std::string IndentOf(std::size_t pos) const {
        return FirstOnLine(pos) ? std::string(m_text.substr(LineStart(pos), pos - LineStart(pos)))
                                : std::string();
    }

    void Replace(Tok t, std::string text) { m_changes.push_back({t.b, t.e, std::move(text)}); }
    void Insert(std::size_t at, std::string text) { m_changes.push_back({at, at, std::move(text)}); }
    // Takes out [begin, end) (begin: a token's first byte; end: one past the part's last byte) with the
    // white space that only it needed: its whole lines when it has lines to itself, else the blanks after it;
    // `prevEnd` is where the token before it ends, for a part that ends the file.
    void Remove(std::size_t begin, std::size_t end, std::size_t prevEnd) {
        std::size_t after = end;
        bool lineEnds = end > 0 && m_text[end - 1] == '\n';
        if (!lineEnds) {
            while (after < m_text.size() && IsSpace(m_text[after]) && m_text[after] != '\n') {
                ++after;
            }
            if (after < m_text.size() && m_text[after] == '\n') {
                ++after;
                lineEnds = true;
            }
        }
        if (after == m_text.size() && (m_text.empty() || m_text.back() != '\n')) {
            // The file ends without a line end: keep it so.
            m_removals.push_back({prevEnd, m_text.size()});
            return;
        }
        if (lineEnds && FirstOnLine(begin)) {
            m_removals.push_back({LineStart(begin), after});
            return;
        }
        std::size_t next = end;
        while (next < m_text.size() && IsSpace(m_text[next])) {
            ++next;
        }
        m_removals.push_back({begin, next});
    }

    StmEditResult Finish() {
        StmEditResult result;
        // Removals may touch or overlap (two transitions on one line); their union goes.
        std::sort(m_removals.begin(), m_removals.end());
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (const auto& removal : m_removals) {
            if (!merged.empty() && removal.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, removal.second);
            } else {
                merged.push_back(removal);
            }
        }
        for (const auto& [b, e] : merged) {
            m_changes.push_back({b, e, {}});
        }
        std::stable_sort(m_changes.begin(), m_changes.end(),
                         [](const StmTextChange& a, const StmTextChange& b) { return a.begin < b.begin; });
        for (std::size_t i = 1; i < m_changes.size(); ++i) {
            if (m_changes[i].begin < m_changes[i - 1].end) {
                result.error = "the changes overlap";
                return result;
            }
        }
        std::size_t at = 0;
        for (const StmTextChange& change : m_changes) {
            result.text.append(m_text.substr(at, change.begin - at));
            result.text.append(change.text);
            at = change.end;
        }
        result.text.append(m_text.substr(at));
        Layout check;
        std::string error;
        if (!Parser(result.text).Parse(check, error)) {
            result.error = "the edit would leave the file unreadable (" + error + ")";
            result.text.clear();
            return result;
        }
        result.changes = std::move(m_changes);
        return result;
    }

private:
    std::string_view m_text;
    std::string m_eol;
    Layout m_layout;
    std::vector<StmTextChange> m_changes;
    std::vector<std::pair<std::size_t, std::size_t>> m_removals;
};

StmEditResult Failed(std::string why) {
    StmEditResult result;
    result.error = std::move(why);
    return result;
}

bool IsNumberText(std::string_view text) {
    if (text.empty() || text.size() > 64) {
        return false;
    }
    // A number alone: the scanner must take all of it.
    std::size_t p = 0;
    if (text[p] == '+' || text[p] == '-') {
        ++p;
    }
    std::size_t digits = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        ++p, ++digits;
    }
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            ++p, ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
            ++p;
        }
        std::size_t exponent = 0;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            ++p, ++exponent;
        }
        if (exponent == 0) {
            return false;
        }
    }
    return p == text.size();
}

// Index of the listed state called `name`; an error when there is none or more than one.
bool FindState(const Editor& editor, std::string_view name, std::size_t& index, std::string& error) {
    const Layout& layout = editor.Get();
    std::size_t found = 0;
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        if (editor.Of(layout.names[i]) == name) {
            if (found++ == 0) {
                index = i;
            }
        }
    }
    if (found == 0) {
        error = "there is no state '" + std::string(name) + "'";
    } else if (found > 1) {
        error = "the state '" + std::string(name) + "' is listed " + std::to_string(found) +
                " times; make the names differ first";
    }
    return found == 1;
}

std::vector<std::string> CodeLines(std::string_view code) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= code.size()) {
        std::size_t lf = code.find('\n', at);
        if (lf == std::string_view::npos) {
            lf = code.size();
        }
        std::string line(code.substr(at, lf - at));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        at = lf + 1;
    }
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) {
        lines.pop_back();
    }
    return lines;
}

// The lines of a new element (without line ends): its tag, then `head` with the script's count and code
// when it has one.
std::string CheckElement(const StmNewElement& element, bool transition) {
    if (element.keyword == "Python") {
        if (std::string why = StmCheckClassName(element.className); !why.empty()) {
            return why;
        }
        if (CodeLines(element.code).empty()) {
            return "the script has no code";
        }
        for (const std::string& line : CodeLines(element.code)) {
            if (line.size() >= kMaxLineBytes) {
                return "a line of the code is longer than 1 MiB";
            }
        }
        return {};
    }
    if (transition ? !IsComparitorSymbol(element.keyword)
                   : ValueBasedActionRow(element.keyword) == kValueBasedActionKindCount) {
        return "'" + element.keyword + "' is no " + (transition ? "comparison" : "action kind");
    }
    if (!IsNumberText(element.number)) {
        return "'" + element.number + "' is not a number (write it with a '.' as the decimal point)";
    }
    return {};
}

std::vector<std::string> ElementLines(const StmNewElement& element, const std::string& tag,
                                      const std::string& head, const std::string& indent) {
    std::vector<std::string> lines{indent + tag};
    if (element.keyword != "Python") {
        lines.push_back(indent + head + " " + element.number);
        return lines;
    }
    const std::vector<std::string> code = CodeLines(element.code);
    std::size_t count = 1;  // the line end after the count
    for (const std::string& line : code) {
        count += line.size() + 1;
    }
    lines.push_back(indent + head + " " + element.className + " " + std::to_string(count));
    lines.insert(lines.end(), code.begin(), code.end());
    return lines;
}

// Puts whole lines into a state's block, after its last element and before its </state>.
StmEditResult AddElement(Editor& editor, std::size_t index, const std::vector<std::string>& lines) {
    const Block& block = editor.Get().blocks[index];
    const std::size_t prevEnd = block.elements.empty() ? block.value.e : block.elements.back().end;
    std::string text;
    std::size_t at = editor.LineStart(block.close.b);
    if (!editor.FirstOnLine(block.close.b) || at < prevEnd) {
        at = block.close.b;
        text = editor.Eol();
    }
    for (const std::string& line : lines) {
        text += line + editor.Eol();
    }
    editor.Insert(at, std::move(text));
    return editor.Finish();
}

std::string ElementIndent(const Editor& editor, const Block& block) {
    return editor.IndentOf(block.elements.empty() ? block.name.b : block.elements.front().keyword.b);
}

}  // namespace

std::vector<std::string> StmStateNames(std::string_view text, std::string* error) {
    Editor editor(text);
    std::string why;
    std::vector<std::string> names;
    if (!editor.Read(why)) {
        if (error != nullptr) {
            *error = why;
        }
        return names;
    }
    for (const Tok& name : editor.Get().names) {
        names.emplace_back(editor.Of(name));
    }
    return names;
}

std::string StmCheckStateName(std::string_view name) {
    if (name.empty()) {
        return "a state needs a name";
    }
    if (name.size() > 256) {
        return "the name is longer than 256 bytes";
    }
    // The reader takes any run of bytes between white space as a name; only the list's own end cannot be one.
    for (const char c : name) {
        if (IsSpace(c)) {
            return "a state's name is one word: no spaces, tabs or line breaks";
        }
    }
    if (name == "</states>") {
        return "'</states>' ends the list of states, so it cannot name one";
    }
    return {};
}

std::string StmCheckClassName(std::string_view className) {
    static const char* const kKeywords[] = {
        "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
        "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
        "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
        "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
    if (className.empty()) {
        return "the script needs a class name";
    }
    if (className.size() > 256) {
        return "the class name is longer than 256 bytes";
    }
    const auto first = static_cast<unsigned char>(className[0]);
    if (!(std::isalpha(first) || first == '_')) {
        return "a class name begins with a letter or '_'";
    }
    for (const char c : className) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || u == '_')) {
            return "a class name has only letters, digits and '_'";
        }
    }
    for (const char* keyword : kKeywords) {
        if (className == keyword) {
            return "'" + std::string(className) + "' is a word of Python";
        }
    }
    return {};
}

std::string StmTransitionTemplate(std::string_view className) {
    const std::string name(className);
    return "class " + name +
           ":\n"
           "    def __init__(self, source, target):\n"
           "        self.source = source\n"
           "        self.target = target\n"
           "\n"
           "    def should_transition(self):\n"
           "        return False\n";
}

std::string StmActionTemplate(std::string_view className) {
    const std::string name(className);
    return "class " + name +
           ":\n"
           "    def __init__(self, state):\n"
           "        self.state = state\n"
           "\n"
           "    def execute(self):\n"
           "        pass\n";
}

StmEditResult StmAddState(std::string_view text, std::string_view name, std::string_view initialValue) {
    Editor editor(text);
    std::string error;
    if (!editor.Read(error)) {
        return Failed("the file does not read: " + error);
    }
    if (std::string why = StmCheckStateName(name); !why.empty()) {
        return Failed(why);
    }
    if (!IsNumberText(initialValue)) {
        return Failed("'" + std::string(initialValue) + "' is not a number");
    }
    const Layout& layout = editor.Get();
    for (const Tok& each : layout.names) {
        if (editor.Of(each) == name) {
            return Failed("there is a state '" + std::string(name) + "' already");
        }
    }
    // The list: after its last name, apart from it as that name is from the one before.
    if (!layout.names.empty()) {
        const Tok last = layout.names.back();
        const Tok before = layout.names.size() > 1 ? layout.names[layout.names.size() - 2] : layout.open;
        std::string gap(text.substr(before.e, last.b - before.e));
        editor.Insert(last.e, gap + std::string(name));
    } else if (editor.FirstOnLine(layout.close.b)) {
        editor.Insert(layout.open.e, editor.Eol() + editor.IndentOf(layout.close.b) + std::string(name));
    } else {
        editor.Insert(layout.open.e, " " + std::string(name));
    }
    // The block: after the last one, laid out as it is.
    std::string gap = editor.Eol();
    std::string indent;
    std::size_t at = layout.close.e;
    if (!layout.blocks.empty()) {
        const Block& last = layout.blocks.back();
        const std::size_t before =
            layout.blocks.size() > 1 ? layout.blocks[layout.blocks.size() - 2].close.e : layout.close.e;
        gap = std::string(text.substr(before, last.open.b - before));
        if (gap.find('\n') == std::string::npos) {
            gap = editor.Eol();
        }
        indent = editor.IndentOf(last.name.b);
        at = last.close.e;
    }
    const std::string blockIndent = layout.blocks.empty() ? "" : editor.IndentOf(layout.blocks.back().open.b);
    editor.Insert(at, gap + "<state>" + editor.Eol() + indent + std::string(name) + " " +
                          std::string(initialValue) + editor.Eol() + blockIndent + "</state>");
    return editor.Finish();
}

StmEditResult StmAddTransition(std::string_view text, std::string_view state, std::string_view target,
                               const StmNewElement& transition) {
    Editor editor(text);
    std::string error;
    if (!editor.Read(error)) {
        return Failed("the file does not read: " + error);
    }
    std::size_t index = 0, targetIndex = 0;
    if (!FindState(editor, state, index, error) || !FindState(editor, target, targetIndex, error)) {
        return Failed(error);
    }
    if (std::string why = CheckElement(transition, true); !why.empty()) {
        return Failed(why);
    }
    const Block& block = editor.Get().blocks[index];
    return AddElement(editor, index,
                      ElementLines(transition, "<trans>", transition.keyword + " " + std::string(target),
                                   ElementIndent(editor, block)));
}

StmEditResult StmAddAction(std::string_view text, std::string_view state, StmActionSlot slot,
                           const StmNewElement& action) {
    Editor editor(text);
    std::string error;
    if (!editor.Read(error)) {
        return Failed("the file does not read: " + error);
    }
    std::size_t index = 0;
    if (!FindState(editor, state, index, error)) {
        return Failed(error);
    }
    if (std::string why = CheckElement(action, false); !why.empty()) {
        return Failed(why);
    }
    const char* tag = slot == StmActionSlot::kEnter     ? "<enter_action>"
                      : slot == StmActionSlot::kIterate ? "<iterate_action>"
                                                        : "<exit_action>";
    const Block& block = editor.Get().blocks[index];
    return AddElement(editor, index, ElementLines(action, tag, action.keyword, ElementIndent(editor, block)));
}

StmEditResult StmRenameState(std::string_view text, std::string_view from, std::string_view to) {
    Editor editor(text);
    std::string error;
    if (!editor.Read(error)) {
        return Failed("the file does not read: " + error);
    }
    std::size_t index = 0;
    if (!FindState(editor, from, index, error)) {
        return Failed(error);
    }
    if (from == to) {
        return Failed("the state is called '" + std::string(to) + "' already");
    }
    if (std::string why = StmCheckStateName(to); !why.empty()) {
        return Failed(why);
    }
    const Layout& layout = editor.Get();
    for (const Tok& each : layout.names) {
        if (editor.Of(each) == to) {
            return Failed("there is a state '" + std::string(to) + "' already");
        }
    }
    const std::string name(to);
    editor.Replace(layout.names[index], name);
    // The block's own name is read but not checked; it follows only when it was the state's name.
    if (editor.Of(layout.blocks[index].name) == from) {
        editor.Replace(layout.blocks[index].name, name);
    }
    for (const Block& block : layout.blocks) {
        for (const Element& element : block.elements) {
            if (element.kind == Element::Kind::kTrans && editor.Of(element.target) == from) {
                editor.Replace(element.target, name);
            }
        }
    }
    return editor.Finish();
}

StmEditResult StmDeleteState(std::string_view text, std::string_view name) {
    Editor editor(text);
    std::string error;
    if (!editor.Read(error)) {
        return Failed("the file does not read: " + error);
    }
    std::size_t index = 0;
    if (!FindState(editor, name, index, error)) {
        return Failed(error);
    }
    const Layout& layout = editor.Get();
    std::vector<std::string> removed;
    editor.Remove(layout.names[index].b, layout.names[index].e,
                  index > 0 ? layout.names[index - 1].e : layout.open.e);
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
        const Block& block = layout.blocks[i];
        if (i == index) {
            editor.Remove(block.open.b, block.close.e, i > 0 ? layout.blocks[i - 1].close.e : layout.close.e);
            continue;
        }
        for (std::size_t k = 0; k < block.elements.size(); ++k) {
            const Element& element = block.elements[k];
            if (element.kind != Element::Kind::kTrans || editor.Of(element.target) != name) {
                continue;
            }
            editor.Remove(element.keyword.b, element.end, k > 0 ? block.elements[k - 1].end : block.value.e);
            removed.push_back(
                std::string(editor.Of(layout.names[i])) + ": " + std::string(editor.Of(element.type)) + " " +
                std::string(name) + " " +
                std::string(element.python ? editor.Of(element.className) : editor.Of(element.number)));
        }
    }
    StmEditResult result = editor.Finish();
    if (result.Ok()) {
        result.removed = std::move(removed);
    }
    return result;
}
