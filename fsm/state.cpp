#include "fsm/state.h"

#include "fsm/action.h"
#include "fsm/byte_count.h"
#include "fsm/comparitor_transition.h"
#include "fsm/number_text.h"
#include "fsm/script_factory.h"
#include "fsm/state_machine.h"
#include "fsm/text_input.h"
#include "fsm/transition.h"
#include "fsm/value_based_action.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The size is read again too: an action appended during the pass still runs in it, while removing
// an entry before the current index shifts the rest down and skips the next one.
void RunAll(const ActionList& actions) {
    // By index: the list is re-read after every action, so an action that changes it cannot leave a dangling
    // iterator behind.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Entries are called without a null test, so whatever fills a list must keep empty
        // pointers out of it.
        actions[i]->Execute();
    }
}

constexpr const char* kTransitionTypes = "<, <=, ==, !=, >=, >, Python";
constexpr const char* kElements = "<enter_action>, <iterate_action>, <exit_action>, <trans>, </state>";

// " (did you mean Add?)" when one of `words` is close to `token`.
std::string DidYouMean(const std::string& token, const std::vector<std::string_view>& words) {
    const std::string nearest = NearestName(token, words);
    return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

// The words an action may begin with, in the order ActionKindList names them.
std::vector<std::string_view> ActionKindWords() {
    std::vector<std::string_view> words;
    for (const ValueBasedActionKind& kind : kValueBasedActionKinds) {
        words.push_back(kind.keyword);
    }
    words.emplace_back("Python");
    return words;
}

// Why the number the reader wanted is not there: the end of the file, or the token that stands in its place.
void ReportMissingNumber(std::istream& in, cStmInput* input, const std::string& what) {
    if (!input) {
        return;
    }
    const std::string& text = input->GetText().Text();
    // Takes everything from where the number should begin up to the next white space, so the
    // message shows the whole offending token. The cast matters because isspace is undefined for
    // negative char values, which bytes above 127 can be.
    std::size_t end = input->numberBegin;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    if (end == input->numberBegin) {
        input->ErrorAtEnd("the file ends where " + what + " should be; expected a number");
        return;
    }
    const std::string_view token =
        std::string_view(text).substr(input->numberBegin, end - input->numberBegin);
    std::string message = "expected a number (" + what + "), found " + QuoteToken(token);
    char* parsedEnd = nullptr;
    // strtod needs a terminated string, which a view into the file text is not. The cap keeps a
    // huge token from being copied whole.
    const std::string copy(token.substr(0, 400));
    const double parsed = std::strtod(copy.c_str(), &parsedEnd);
    // Tells a number out of range from text that is no number. "1e39" parses as a finite double
    // above 3.4e38 and is called too large; "abc" leaves parsedEnd at the start, and "inf" is not
    // finite, so both keep the general message.
    if (parsedEnd != copy.c_str() && std::isfinite(parsed) && std::fabs(parsed) > 3.4e38) {
        message =
            "the number " + QuoteToken(token) + " (" + what + ") is too large; numbers are 32-bit floats";
    }
    (void)in;
    input->Error(message, input->numberBegin, end);
}

// What to say of a token in a block that is no element keyword.
std::string DescribeUnknownElement(const cStmInput& input, const std::string& token, std::size_t begin) {
    const std::string& text = input.GetText().Text();
    if (input.numberRead && input.numberEnd == begin) {
        // The token is what the number before it could not take in: "1,5" reads as 1 and then ",5".
        const std::string whole = text.substr(input.numberBegin, begin + token.size() - input.numberBegin);
        if (token[0] == ',') {
            return QuoteToken(whole) +
                   " is not a number: reading stops at the ','; numbers are written with a '.'"
                   " as the decimal point";
        }
        // With "2.5x" the number read was 2.5 and the token is "x"; the message quotes "2.5x"
        // whole, since the two stand together in the file.
        return QuoteToken(whole) + " is not a number: the number ends before " + QuoteToken(token);
    }
    // These tags belong outside a block, so meeting one here suggests that the block was never
    // closed, which helps more than a list of the elements allowed.
    if (token == "<state>" || token == "<states>" || token == "</states>") {
        return QuoteToken(token) + " inside the block of state " + QuoteToken(input.state) +
               "; is '</state>' missing before it?";
    }
    return "unknown element " + QuoteToken(token) + " in state " + QuoteToken(input.state) +
           "; expected one of " + kElements +
           DidYouMean(token, {"<enter_action>", "<iterate_action>", "<exit_action>", "<trans>", "</state>"});
}

void ReportUnknownTarget(cStmInput& input, const cStateMachine& machine, const std::string& name,
                         std::size_t begin, std::size_t end) {
    static const std::string kKind = "transitions to states that do not exist";
    // Asked first so that the name list and the nearest-name search cost nothing for a warning
    // that will not be shown, which counts in a file with many bad targets.
    if (!input.WantsWarning(kKind)) {
        input.Warning(kKind, {}, begin, end);  // counted for the note of how many more there were
        return;
    }
    // The nearest name is looked for among the first few thousand states only, however many there are.
    constexpr std::size_t kMostNames = 4096;
    // The views point into the names held by the machine's states, so they are good only while
    // those states stay as they are; they are not kept beyond this call.
    std::vector<std::string_view> names;
    for (const std::shared_ptr<cState>& state : machine.GetStates()) {
        if (names.size() == kMostNames) {
            break;
        }
        names.emplace_back(state->GetName());
    }
    std::string message = "the target " + QuoteToken(name) +
                          " is not a state of this machine, so the transition "
                          "never fires";
    const std::string nearest = NearestName(name, names);
    if (!nearest.empty()) {
        message += "; did you mean " + ShowToken(nearest) + "?";
    } else if (!names.empty()) {
        constexpr std::size_t kShown = 8;
        message += "; the states are ";
        // Shows at most eight names: a machine with eight states lists them all, one with nine
        // lists eight and then ", ...".
        for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
            message += (i ? ", " : "") + ShowToken(names[i]);
        }
        message += names.size() > kShown ? ", ..." : "";
    }
    input.Warning(kKind, message, begin, end);
}

// The name, length and code text of an embedded script, as they follow a "Python" kind or type.
struct ScriptText {
    std::string name;
    std::string code;
};

// Reads the class name, the byte count and then that many bytes of code, in the order WriteActions
// puts them out. The code has no end mark, so the count alone tells where the next element begins.
// `after` only words the message for a missing name.
bool ReadScriptText(std::istream& in, ScriptText& script, const std::string& after) {
    cStmInput* input = FindStmInput(in);
    if (!ReadToken(in, script.name)) {
        if (input) {
            input->ErrorAtEnd("the file ends after " + after + "; expected the name of the script's class");
        }
        return false;
    }
    if (input) {
        input->elementDetail = "Python class " + script.name;
    }
    long long length = 0;
    if (!ReadLength(in, length)) {
        if (input) {
            input->ErrorAtEnd("the file ends after the class name " + QuoteToken(script.name) +
                              "; expected the byte count of its code");
        }
        return false;
    }
    if (input) {
        // The positions of the count are taken here, while it is still the last token read and
        // before the code is consumed.
        const std::size_t countBegin = input->tokenBegin, countEnd = input->tokenEnd;
        input->codeBegin = countEnd;
        const std::string countToken = input->GetText().Text().substr(countBegin, countEnd - countBegin);
        const std::string doubt = ExplainByteCount(input->GetText(), countEnd, length, countToken);
        if (!doubt.empty()) {
            // Kept back: a count that does not fit shows only in what goes wrong next.
            input->Doubt(doubt, countBegin, countEnd);
        }
    }
    return ReadCode(in, length, script.code);
}

}  // namespace

cState::cState(std::string name) : m_name(std::move(name)) {}

// Sets the working value as well, so GetValue gives initialValue even before Start; the other
// constructor leaves both at zero.
cState::cState(float initialValue, std::string name)
    : m_value(initialValue), m_initialValue(initialValue), m_name(std::move(name)) {}

cState::~cState() = default;

bool cState::CustomHook(void*) {
    return true;
}

// False makes Read report an unknown element and fail. An override that takes a tag must also
// consume everything belonging to it, because Read expects the next token to be an element keyword
// or '</state>'.
bool cState::ReadTag(const std::string&, std::istream&, cStateMachine&) {
    return false;
}

void cState::Start() {
    // The reset comes first so that the enter actions work on the initial value. With an initial
    // value of 5 and an enter action adding 2 to this state, Start always ends at 7.
    m_value = m_initialValue;
    RunAll(m_enterActions);
}

// Keeps the working value from the last visit, unlike Start: with the same action adding 2, a
// state left at 7 is at 9 after Enter.
void cState::Enter() {
    RunAll(m_enterActions);
}

void cState::Iterate() {
    RunAll(m_iterateActions);
}

void cState::Exit() {
    RunAll(m_exitActions);
}

// A false result does not stop the writing: the remaining actions still go out, and the text stays
// readable but lacks the skipped ones. The caller must check the result to know that the list is
// incomplete.
bool cState::WriteActions(std::ostream& out, const ActionList& actions, const std::string& tag) {
    bool complete = true;
    for (const std::shared_ptr<cAction>& action : actions) {
        const char* keyword = action ? GetValueBasedActionKeyword(*action) : nullptr;
        // A cast across to an interface that cAction itself need not know. A null pointer casts to
        // null, so an empty entry has neither keyword nor script and is skipped below.
        const auto* script = dynamic_cast<const cScriptSource*>(action.get());
        if (!keyword && !script) {
            // Writing the element tag without a kind the reader knows would spoil the rest of the file.
            complete = false;
            continue;
        }
        out << '<' << tag << "_action>\n";
        if (keyword) {
            // The unchecked cast relies on GetValueBasedActionKeyword giving a keyword for nothing
            // but a cValueBasedAction; a keyword for another class would make this undefined.
            const auto& arithmetic = static_cast<const cValueBasedAction&>(*action);
            out << keyword << '\n' << FormatOperand(arithmetic.GetOperand()) << '\n';
        } else {
            const std::string& code = script->GetScriptCode();
            // The count is the exact number of bytes in the code, and nothing is written after
            // them, so a final newline is there only if the code has one. Going through to_string
            // keeps a stream locale from grouping the digits, as in "1,234", which would not read
            // back as one count.
            out << "Python\n"
                << script->GetScriptName() << '\n'
                << std::to_string(code.size()) << '\n'
                << code;
        }
    }
    return complete;
}

namespace {

// Runs a script element's code and reports why, when it does not run; true when the element may be made.
bool RunElementScript(std::istream& in, cScriptFactory* factory, const ScriptText& script) {
    cStmInput* input = FindStmInput(in);
    if (!factory) {
        if (input) {
            input->ErrorAtLastToken("a Python element cannot be read here: no script engine is running");
        }
        return false;
    }
    // Runs for each script element, even when an earlier one brought the same class and code, so a
    // class used by three elements has its code run three times during the load.
    if (!factory->RunScript(script.name, script.code)) {
        if (input) {
            input->ErrorAtLastToken("the code of Python class " + QuoteToken(script.name) + " did not run");
        }
        return false;
    }
    return true;
}

// Makes a script element's object, reporting an empty result or an exception (which goes on as it is).
template <typename Make>
auto MakeScripted(std::istream& in, const ScriptText& script, Make make) -> decltype(make()) {
    cStmInput* input = FindStmInput(in);
    // Serves actions and transitions alike: `make` returns either kind of shared pointer, and an
    // empty one is handed back for the caller to turn into a failed read.
    try {
        auto made = make();
        if (!made && input) {
            input->ErrorAtLastToken("no object of Python class " + QuoteToken(script.name) +
                                    " could be made");
        }
        return made;
    } catch (...) {
        if (input) {
            input->ErrorAtLastToken("making an object of Python class " + QuoteToken(script.name) +
                                    " raised an error");
        }
        // A bare throw passes on the same exception object, so the scripting layer's own type and
        // details reach whoever started the load.
        throw;
    }
}

}  // namespace

bool cState::ReadAction(std::istream& in, ActionList& actions, const std::shared_ptr<cState>& owner) {
    cStmInput* input = FindStmInput(in);
    std::string kind;
    if (!ReadToken(in, kind)) {
        if (input) {
            input->ErrorAtEnd("the file ends where an action should be; expected one of " +
                              ActionKindList());
        }
        return false;
    }
    if (kind == "Python") {
        ScriptText script;
        cScriptFactory* factory = GetScriptFactory();
        if (!ReadScriptText(in, script, "'Python'") || !RunElementScript(in, factory, script)) {
            return false;
        }
        std::shared_ptr<cAction> action =
            MakeScripted(in, script, [&] { return factory->CreateAction(owner, script.name, script.code); });
        if (!action) {
            return false;
        }
        actions.push_back(std::move(action));
        return true;
    }
    const bool known = IsValueBasedActionKind(kind);
    if (input) {
        input->elementDetail = kind;
        if (!known) {
            // The kind is what is wrong, whatever follows it.
            input->ErrorAtLastToken("unknown element kind " + QuoteToken(kind) + "; expected one of " +
                                    ActionKindList() + DidYouMean(kind, ActionKindWords()));
        }
    }
    float operand = 0.0f;
    if (!ReadNumber(in, operand)) {
        ReportMissingNumber(in, input, "the operand of " + ShowToken(kind));
        return false;
    }
    std::shared_ptr<cAction> action = MakeValueBasedAction(kind, owner, operand);
    if (!action) {
        return false;  // an unknown kind: Update would call every entry, so no placeholder goes in
    }
    actions.push_back(std::move(action));
    return true;
}

// Reads the type, the target's name and then either a threshold or a script. For ">", "Idle" and
// "5" it makes a transition to Idle that compares with a threshold of 5.
bool cState::ReadTransition(std::istream& in, cStateMachine& machine, const std::shared_ptr<cState>& owner) {
    cStmInput* input = FindStmInput(in);
    std::string type;
    std::string targetName;
    if (!ReadToken(in, type)) {
        if (input) {
            input->ErrorAtEnd(std::string("the file ends after '<trans>'; expected one of ") +
                              kTransitionTypes);
        }
        return false;
    }
    // Positions of the type and, further down, of the target are saved now because every later
    // read moves the token range, while the messages about them come only after more has been
    // read.
    const std::size_t typeBegin = input ? input->tokenBegin : 0, typeEnd = input ? input->tokenEnd : 0;
    if (!ReadToken(in, targetName)) {
        if (input) {
            input->ErrorAtEnd("the file ends after " + QuoteToken(type) +
                              "; expected the name of the target state");
        }
        return false;
    }
    const std::size_t targetBegin = input ? input->tokenBegin : 0, targetEnd = input ? input->tokenEnd : 0;
    // A name that names no state gives an empty target; such a transition never fires.
    const std::shared_ptr<cState> target = machine.FindState(targetName);
    std::shared_ptr<cTransition> transition;
    if (type == "Python") {
        ScriptText script;
        cScriptFactory* factory = GetScriptFactory();
        if (!ReadScriptText(in, script, "the target " + QuoteToken(targetName)) ||
            !RunElementScript(in, factory, script)) {
            return false;
        }
        transition = MakeScripted(
            in, script, [&] { return factory->CreateTransition(owner, target, script.name, script.code); });
    } else {
        const bool known = IsComparitorSymbol(type);
        if (input) {
            input->elementDetail.assign(type).append(" ").append(targetName);
            if (!known) {
                input->Error("unknown transition type " + QuoteToken(type) + "; expected one of " +
                                 kTransitionTypes +
                                 DidYouMean(type, {"<", "<=", "==", "!=", ">=", ">", "Python"}),
                             typeBegin, typeEnd);
            }
        }
        float threshold = 0.0f;
        if (!ReadNumber(in, threshold)) {
            ReportMissingNumber(in, input, "the threshold of " + ShowToken(type));
            return false;
        }
        // An unknown symbol gives no comparitor and leaves `transition` empty, so it fails at the
        // same test as a script that made no object.
        if (std::unique_ptr<cComparitor> comparitor = MakeComparitor(type)) {
            transition =
                std::make_shared<cComparitorTransition>(owner, target, threshold, std::move(comparitor));
        }
    }
    if (!transition) {
        return false;
    }
    // A missing target is a warning, not a failure, and it waits until the transition exists, so
    // an element that fails for another reason does not get this warning too.
    if (!target && input) {
        ReportUnknownTarget(*input, machine, targetName, targetBegin, targetEnd);
    }
    m_transitions.push_back(std::move(transition));
    return true;
}

// Expects '<state>', a name and the initial value, then elements up to '</state>'. The lists are
// appended to and never cleared, so a second Read into the same state would add its elements to
// those already there.
bool cState::Read(std::istream& in, cStateMachine& machine) {
    cStmInput* input = FindStmInput(in);
    if (input) {
        input->state = m_name;
        input->ClearElement();
    }
    // The machine's own pointer to this state owns the block's actions and is the source of its transitions.
    const std::shared_ptr<cState> owner = machine.FindState(*this);
    // Elements are made with a shared pointer to their state, which `this` alone cannot give; a
    // state outside the machine therefore cannot be read.
    if (!owner) {
        if (input) {
            input->ErrorAtEnd("state " + QuoteToken(m_name) + " is not a state of the machine being read");
        }
        return false;
    }
    std::string token;
    std::string blockName;
    float initialValue = 0.0f;
    if (!ReadToken(in, token)) {
        if (input) {
            input->ErrorAtEnd("the file ends before the block of state " + QuoteToken(m_name) +
                              "; expected '<state>' (every listed state needs a block)");
        }
        return false;
    }
    if (token != "<state>") {
        if (input) {
            input->ErrorAtLastToken("expected '<state>' to begin the block of state " + QuoteToken(m_name) +
                                    ", found " + QuoteToken(token));
        }
        return false;
    }
    if (!ReadToken(in, blockName)) {
        if (input) {
            input->ErrorAtEnd("the file ends after '<state>'; expected the name of state " +
                              QuoteToken(m_name));
        }
        return false;
    }
    if (input) {
        input->stateBegin = input->tokenBegin;
        input->stateEnd = input->tokenEnd;
        // Blocks are matched by position, so a wrong name neither fails the read nor renames the
        // state. With A and B listed and a first block named B, that block fills A.
        if (blockName != m_name) {
            input->Warning("block names",
                           "the block for state " + QuoteToken(m_name) + " is named " +
                               QuoteToken(blockName) +
                               "; blocks fill the listed states in order, "
                               "so this one fills " +
                               QuoteToken(m_name),
                           input->tokenBegin, input->tokenEnd);
        }
    }
    if (!ReadNumber(in, initialValue)) {
        ReportMissingNumber(in, input, "the initial value of state " + ShowToken(m_name));
        return false;
    }
    // Only the initial value changes here; the working value stays as it was until Start copies
    // this one into it.
    m_initialValue = initialValue;
    std::size_t counts[4] = {0, 0, 0, 0};  // enter, iterate and exit actions, transitions
    while (ReadToken(in, token)) {
        // A keyword where one is due suggests that the last script's byte count fitted, so a doubt
        // kept back by ReadScriptText is withdrawn here, before the new element is read.
        if (input && IsElementKeyword(token)) {
            input->DropDoubt();  // whatever came before, the reader is back on its feet
        }
        if (token == "</state>") {
            return true;
        }
        bool ok = false;
        auto place = [&](std::size_t which, const char* what) {
            // Counted before the element is read, each kind apart and from 1, so a failure in the
            // second exit action is reported as exit action 2 whatever other elements came
            // between.
            ++counts[which];
            if (input) {
                input->SetElement(what, counts[which]);
            }
        };
        if (token == "<enter_action>") {
            place(0, "enter action");
            ok = ReadAction(in, m_enterActions, owner);
        } else if (token == "<iterate_action>") {
            place(1, "iterate action");
            ok = ReadAction(in, m_iterateActions, owner);
        } else if (token == "<exit_action>") {
            place(2, "exit action");
            ok = ReadAction(in, m_exitActions, owner);
        } else if (token == "<trans>") {
            place(3, "transition");
            ok = ReadTransition(in, machine, owner);
        } else {
            // Saved before ReadTag, which may read further tokens and move the range even if it
            // then fails.
            const std::size_t tokenBegin = input ? input->tokenBegin : 0;
            const std::size_t tokenEnd = input ? input->tokenEnd : 0;
            if (input) {
                input->ClearElement();
            }
            ok = ReadTag(token, in, machine);
            // An override of ReadTag that has reported its own error keeps it; the general message
            // is only for a tag that nobody explained.
            if (!ok && input && !input->HasError()) {
                // A token glued to the number before it is that number's fault: point at both.
                const bool glued = input->numberRead && input->numberEnd == tokenBegin;
                input->Error(DescribeUnknownElement(*input, token, tokenBegin),
                             glued ? input->numberBegin : tokenBegin, tokenEnd);
            }
        }
        if (!ok) {
            // A last resort for failures that came back without a message, so that with a
            // cStmInput a failed element always leaves an error behind.
            if (input && !input->HasError()) {
                input->ErrorAtLastToken("the element could not be read");
            }
            return false;
        }
    }
    if (input) {
        // The last element was complete, so it is cleared first and the error is put down to the
        // state's block.
        input->ClearElement();
        input->ErrorAtEnd("the file ends inside the block of state " + QuoteToken(m_name) +
                          "; expected an element or '</state>'");
    }
    return false;  // the input ended inside the block
}
