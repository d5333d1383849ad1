/*
 * Feeds small machine texts to cStateMachine::Load and checks the findings it leaves in a
 * DiagnosticList: severity, line, exact wording, and whether the machine still loads. A table of
 * named texts covers single mistakes, and separate tests cover the place details of a finding, the
 * formatting helpers, cut-off files and the limits on line length, file size and repeated
 * warnings. Python elements go through the factory set with SetScriptFactory, which is shared by
 * the whole process. A test that needs one therefore sets it before loading and sets it back to
 * null before its local factory goes away, because later tests may count on finding none.
 */
#include "fsm/diagnostics.h"
#include "fsm/byte_count.h"
#include "fsm/script_factory.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "tests/fsm/fsm_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using fsm_test::LoadText;

namespace {

// Like the scripting layer, but a class whose name starts with "Broken" does not run.
class cTestFactory : public fsm_test::cRecordingFactory {
public:
    // The base version is called first, so a class that fails here has still passed through it.
    // Its result is dropped, and the name alone decides the outcome.
    bool RunScript(const std::string& name, const std::string& code) override {
        cRecordingFactory::RunScript(name, code);
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: "BrokenOne" gives false, while "NotBroken" would give true.
        return name.rfind("Broken", 0) != 0;
    }
};

// The part of a Diagnostic that the table compares. Column, token, state and element are left out
// here and are checked in a test of their own further down.
struct Expected {
    DiagnosticSeverity severity;
    int line;
    std::string message;
    // Comparing two vectors of Expected with EXPECT_EQ needs this. It compares severity, line and
    // message, so a changed word in a message fails the case.
    bool operator==(const Expected&) const = default;
};

// GoogleTest finds this by argument lookup and prints a readable entry when a case fails. It has
// to stay in the same namespace as Expected for that.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << GetSeverityName(e.severity) << " at " << e.line << ": " << e.message;
}

constexpr DiagnosticSeverity E = DiagnosticSeverity::Error;
constexpr DiagnosticSeverity W = DiagnosticSeverity::Warning;

// One row of the table: a text to load and what must come of it. A row may both load and have
// diagnostics, since warnings do not stop a load.
struct BrokenFile {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    bool loads;
    // In the order Load reports them, because the vectors are compared entry by entry. Empty means
    // that nothing at all may be reported, not even a warning.
    std::vector<Expected> diagnostics;
};

// A one-state machine whose iterate action is the script Counter with the given count; its code block is 52
// bytes: the line end after the count and three lines of code with theirs.
std::string CountedScript(const std::string& count, const std::string& lineEnd = "\n") {
    // The count is passed as text rather than as a number, so that cases can also hand in "abc",
    // "-4" or a value too large for an integer type. After it come the 52 bytes of code and 23
    // bytes of keywords, which is where "only 75 bytes are left in the file" comes from.
    std::string text = "<states>\nS\n</states>\n<state>\nS 0\n<iterate_action>\nPython Counter " + count +
                       "\nclass Counter:\n    def execute(self):\n        pass\n<trans>\n> S 1\n</state>\n";
    std::string out;
    for (const char c : text) {
        // With "\r\n" the four line ends of the code block make it 56 bytes on disk. The right
        // count stays 52, because the reader takes each CR LF as one byte.
        out += c == '\n' ? lineEnd : std::string(1, c);
    }
    return out;
}

// The same with a comment line of non-ASCII letters: 23 characters, 27 bytes, 79 bytes in all.
std::string CountedUtf8Script(const std::string& count) {
    // The four letters outside ASCII take two bytes each, so the block is 79 bytes but 75
    // characters. The case that passes 75 expects the message to recognise this mix-up.
    return "<states>\nS\n</states>\n<state>\nS 0\n<iterate_action>\nPython Counter " + count +
           "\nclass Counter:\n    # Z\xC3\xA4hler f\xC3\xBCr Gr\xC3\xB6\xC3\x9F"
           "e\n    def execute(self):\n"
           "        pass\n</state>\n";
}

// The byte order mark of UTF-8. It is a plain pointer, so one side of a + has to be a std::string,
// which is why some rows wrap their literal or the second mark.
const char* kBom = "\xEF\xBB\xBF";

// Rows that fail expect one error, since reading stops at the first mistake. Rows that load can
// expect several warnings, because those come from checks over a machine that was read whole. When
// adding a row about a transition target, give the other states a working transition too;
// otherwise an extra warning about a state that can never become current joins the expected one.
std::vector<BrokenFile> BrokenFiles() {
    // The lists of allowed words are spelled out here once. A new element kind or keyword in the
    // reader changes these messages, and with them the rows that use the strings.
    const std::string kinds =
        "expected one of Add, Subtract, InverseSubtract, Divide, InverseDivide, Multiply, Python";
    // A hint such as "(did you mean <trans>?)" is added after this by the rows whose wrong word is
    // close to a known one. Rows without it check that no far-fetched guess is made.
    const std::string elements =
        "expected one of <enter_action>, <iterate_action>, <exit_action>, <trans>, </state>";
    // Shared by the rows built with CountedScript, whatever their line ends. A count of 50 is 52
    // less the first and the last line end and earns an explanation, as does 56, which counts four
    // CR LF pairs as two bytes each. Counts of 60, 30 and 49 match no such pattern and get the
    // bare correction.
    const std::string count52 = "the code block is 52 bytes; use 52";
    return {
        {"UnknownKind",
         "<states>\nIdle\nWalking\n</states>\n<state>\nIdle 0\n<iterate_action>\nAdd1 1\n<trans>\n>= Walking "
         "3\n"
         "</state>\n<state>\nWalking 0\n</state>\n",
         false,
         {{E, 8, "unknown element kind 'Add1'; " + kinds + " (did you mean Add?)"}}},
        {"LowerCaseKind",
         "<states> A </states>\n<state> A 0\n<exit_action> multiply 2\n</state>",
         false,
         {{E, 3, "unknown element kind 'multiply'; " + kinds + " (did you mean Multiply?)"}}},
        {"UnknownKindFarFromAll",
         "<states> A </states>\n<state> A 0\n<exit_action> Teleport 2\n</state>",
         false,
         {{E, 3, "unknown element kind 'Teleport'; " + kinds}}},
        {"UnknownType",
         "<states> A B </states>\n<state> A 0\n<trans> => B 1\n</state> <state> B 0 </state>",
         false,
         {{E, 3,
           "unknown transition type '=>'; expected one of <, <=, ==, !=, >=, >, Python (did you mean >=?)"}}},
        {"UnknownElement",
         "<states> A </states>\n<state> A 0\n\n<action> Add 1 </state>",
         false,
         {{E, 4, "unknown element '<action>' in state 'A'; " + elements}}},
        {"WrongCaseElement",
         "<states> A </states>\n<state> A 0\n<Trans> > A 1 </state>",
         false,
         {{E, 3, "unknown element '<Trans>' in state 'A'; " + elements + " (did you mean <trans>?)"}}},
        {"MissingEndState",
         "<states> A B </states>\n<state> A 0\n<state> B 0 </state>\n",
         false,
         {{E, 3, "'<state>' inside the block of state 'A'; is '</state>' missing before it?"}}},
        {"MissingEndStates",
         "<states> A B\n<state> A 0 </state>\n<state> B 0 </state>\n",
         false,
         {{E, 3,
           "the file ends inside the list of states; expected a state name or '</states>' (is it missing "
           "before '<state>' on line 2?)"}}},
        {"FirstTokenNotStates",
         "\n\nstates>\nA\n</states>\n",
         false,
         {{E, 3,
           "expected '<states>' at the start of the file, found 'states>' (keywords are written exactly as "
           "shown)"}}},
        {"FirstTokenSomethingElse",
         "<state> A 0 </state>",
         false,
         {{E, 1,
           "expected '<states>' at the start of the file, found '<state>' (keywords are written exactly "
           "as shown)"}}},
        {"Empty", "", false, {{E, 1, "the file holds no text; expected '<states>'"}}},
        {"OnlyBlanks", " \n\t\n", false, {{E, 1, "the file holds no text; expected '<states>'"}}},
        {"BlockMissing",
         "<states> A B </states>\n<state> A 0 </state>\n\n",
         false,
         {{E, 2,
           "the file ends before the block of state 'B'; expected '<state>' (every listed state needs a "
           "block)"}}},
        {"BlockWithoutStateTag",
         "<states> A </states>\nA 0 </state>",
         false,
         {{E, 2, "expected '<state>' to begin the block of state 'A', found 'A'"}}},
        {"EndsAfterStateTag",
         "<states> A </states>\n<state>\n",
         false,
         {{E, 2, "the file ends after '<state>'; expected the name of state 'A'"}}},
        {"EndsInBlock",
         "<states> A </states>\n<state> A 0\n<trans> > A 1\n\n",
         false,
         {{E, 3, "the file ends inside the block of state 'A'; expected an element or '</state>'"}}},
        {"EndsAfterElementKeyword",
         "<states> A </states>\n<state> A 0\n<enter_action>",
         false,
         {{E, 3, "the file ends where an action should be; " + kinds}}},
        {"EndsAfterTransType",
         "<states> A </states>\n<state> A 0\n<trans> >=\n",
         false,
         {{E, 3, "the file ends after '>='; expected the name of the target state"}}},
        {"DecimalComma",
         "<states> A </states>\n<state> A 1,5\n</state>\n",
         false,
         {{E, 2,
           "'1,5' is not a number: reading stops at the ','; numbers are written with a '.' as the decimal "
           "point"}}},
        {"NumberWithSuffix",
         "<states> A </states>\n<state> A 0\n<trans> > A 5s\n</state>\n",
         false,
         {{E, 3, "'5s' is not a number: the number ends before 's'"}}},
        {"NumberTooLarge",
         "<states> A </states>\n<state> A 0\n<iterate_action> Add 1e50 </state>\n",
         false,
         {{E, 3, "the number '1e50' (the operand of Add) is too large; numbers are 32-bit floats"}}},
        {"NotANumber",
         "<states> A </states>\n<state> A ten\n</state>\n",
         false,
         {{E, 2, "expected a number (the initial value of state A), found 'ten'"}}},
        {"MissingOperand",
         "<states> A </states>\n<state> A 0\n<iterate_action> Add\n",
         false,
         {{E, 3, "the file ends where the operand of Add should be; expected a number"}}},
        {"MissingThreshold",
         "<states> A </states>\n<state> A 0\n<trans> > A </state>\n",
         false,
         {{E, 3, "expected a number (the threshold of >), found '</state>'"}}},
        {"ByteCountTooLarge", CountedScript("60"), false, {{E, 7, "the byte count says 60 but " + count52}}},
        {"ByteCountTooSmall", CountedScript("30"), false, {{E, 7, "the byte count says 30 but " + count52}}},
        {"ByteCountWithoutEitherLineEnd",
         CountedScript("50"),
         false,
         {{E, 7,
           "the byte count says 50 but " + count52 +
               " (the count starts with the line end right after the count and ends with the last line's)"}}},
        {"ByteCountRightWithCrLf", CountedScript("52", "\r\n"), true, {}},
        {"ByteCountCrLfCountedAsTwo",
         CountedScript("56", "\r\n"),
         false,
         {{E, 7,
           "the byte count says 56 but " + count52 + " (a CR LF line end counts as one byte, not two)"}}},
        {"ByteCountTooSmallWithCrLf",
         CountedScript("49", "\r\n"),
         false,
         {{E, 7, "the byte count says 49 but " + count52}}},
        {"ByteCountRightInUtf8", CountedUtf8Script("79"), true, {}},
        {"ByteCountInCharacters",
         CountedUtf8Script("75"),
         false,
         {{E, 7,
           "the byte count says 75 but the code block is 79 bytes; use 79 (75 is the number of characters; "
           "the count is of UTF-8 bytes)"}}},
        {"ByteCountPastTheEnd",
         CountedScript("5000"),
         false,
         {{E, 7, "the byte count says 5000 but only 75 bytes are left in the file; " + count52}}},
        {"ByteCountHuge",
         CountedScript("99999999999999999999"),
         false,
         {{E, 7,
           "the byte count says 99999999999999999999 but only 75 bytes are left in the file; " + count52}}},
        {"ByteCountNegative",
         CountedScript("-4"),
         false,
         {{E, 7, "the byte count -4 is negative; " + count52}}},
        {"ByteCountNotANumber",
         CountedScript("abc"),
         false,
         {{E, 7, "the byte count 'abc' is not a number; " + count52}}},
        {"ByteCountOfATransition",
         "<states> A </states>\n<state> A 0\n<trans>\nPython A Always 3\nclass Always:\n    pass\n</state>\n",
         false,
         {{E, 4, "the byte count says 3 but the code block is 24 bytes; use 24"}}},
        {"ScriptDoesNotRun",
         "<states> A </states>\n<state> A 0\n<enter_action>\nPython BrokenOne 8\nx = (1\n</state>\n",
         false,
         {{E, 4, "the code of Python class 'BrokenOne' did not run"}}},
        {"ByteOrderMark", kBom + CountedScript("52"), true, {}},
        {"ByteOrderMarkKeepsLines",
         kBom + std::string("<states> A </states>\n\n<state> A 0 <tran> </state>"),
         false,
         {{E, 3, "unknown element '<tran>' in state 'A'; " + elements + " (did you mean <trans>?)"}}},
        {"ByteOrderMarkTwice",
         kBom + std::string(kBom) + "<states> </states>",
         false,
         {{E, 1,
           "expected '<states>' at the start of the file, found '\xEF\xBB\xBF<states>' (keywords are written "
           "exactly as shown)"}}},
        {"ControlBytesShownEscaped",
         "<states>\n\x01\x02\xFF",
         false,
         {{E, 2, "the file ends inside the list of states; expected a state name or '</states>'"}}},
        {"UnknownTargetNearAName",
         "<states>\nIdle\nWalking\n</states>\n<state>\nIdle 0\n<trans>\n>= Walkng 3\n<trans>\n>= Walking 5\n"
         "</state>\n<state>\nWalking 0\n</state>\n",
         true,
         {{W, 8,
           "the target 'Walkng' is not a state of this machine, so the transition never fires; did you mean "
           "Walking?"}}},
        {"UnknownTargetInOtherCase",
         "<states> Idle Walking </states>\n<state> Idle 0\n<trans> > walking 3\n<trans> > Walking 3\n"
         "</state>\n<state> Walking 0 </state>\n",
         true,
         {{W, 3,
           "the target 'walking' is not a state of this machine, so the transition never fires; did you mean "
           "Walking?"}}},
        {"UnknownTargetFarFromAll",
         "<states> Idle Walking </states>\n<state> Idle 0\n<trans> > Walking 3\n<trans> > Home 3\n</state>\n"
         "<state> Walking 0 </state>\n",
         true,
         {{W, 4,
           "the target 'Home' is not a state of this machine, so the transition never fires; the states are "
           "Idle, Walking"}}},
        {"UnknownTargetOfAScript",
         "<states> A B </states>\n<state> A 0\n<trans> Python C Go 1\n\n<trans> > B 1\n</state>\n"
         "<state> B 0 </state>\n",
         true,
         {{W, 3,
           "the target 'C' is not a state of this machine, so the transition never fires; the states are A, "
           "B"}}},
        {"UnreachableState",
         "<states>\nIdle\nWalking\nLost\n</states>\n<state>\nIdle 0\n<trans> > Walking 1\n</state>\n<state>\n"
         "Walking 0\n<trans> > Idle 1\n</state>\n<state>\nLost 0\n</state>\n",
         true,
         {{W, 15, "state 'Lost' can never become current: no transition leads to it"}}},
        {"UnreachableCycle",
         "<states> A B C </states>\n<state> A 0 </state>\n<state> B 0 <trans> > C 1 </state>\n"
         "<state> C 0 <trans> > B 1 </state>\n",
         true,
         {{W, 3,
           "state 'B' can never become current: only states the start state 'A' cannot reach lead to it"},
          {W, 4,
           "state 'C' can never become current: only states the start state 'A' cannot reach lead to it"}}},
        {"StartStateNeedsNoWay", "<states> A </states>\n<state> A 0 </state>\n", true, {}},
        {"NameListedTwice",
         "<states>\nA\nB\nA\n</states>\n<state> A 0 <trans> > B 1 </state>\n<state> B 0 <trans> > A 1 "
         "</state>\n"
         "<state> A 0 </state>\n",
         true,
         {{W, 4, "state 'A' is listed twice (first on line 2); transitions to it reach only the first"},
          {W, 8, "state 'A' can never become current: no transition leads to it"}}},
        {"BlockNameDiffers",
         "<states> Idle Alert </states>\n<state> Alert 0 <trans> > Alert 1 </state>\n"
         "<state> Alert 0 </state>\n",
         true,
         {{W, 2,
           "the block for state 'Idle' is named 'Alert'; blocks fill the listed states in order, so this one "
           "fills 'Idle'"}}},
    };
}

// Gives each table row a running script factory, so that rows with Python elements get past the
// check for a script engine and reach the mistake they are about.
class BrokenFileTest : public ::testing::TestWithParam<BrokenFile> {
protected:
    void SetUp() override { SetScriptFactory(&factory); }
    // Runs before the fixture's members are destroyed, so the shared pointer is cleared while the
    // factory still exists.
    void TearDown() override { SetScriptFactory(nullptr); }
    // A new fixture object is made for each row, so nothing the factory gathered in one row
    // carries over to the next.
    cTestFactory factory;
};

// Loads the row's text twice, once with a DiagnosticList and once through LoadText, and expects
// the same result from both. This pins down that asking for findings does not change how a file is
// read.
TEST_P(BrokenFileTest, ReportsTheLineAndTheReasonAndLoadsAsWithoutDiagnostics) {
    const BrokenFile& file = GetParam();
    cStateMachine machine;
    DiagnosticList diagnostics;
    std::istringstream in(file.text);
    // Checked with EXPECT rather than ASSERT, so that a wrong result still lets the diagnostics be
    // compared and shown, which usually tells why.
    EXPECT_EQ(machine.Load(in, diagnostics), file.loads);
    std::vector<Expected> got;
    for (const Diagnostic& d : diagnostics) {
        // Narrows each Diagnostic to the three compared fields, so the whole list can be checked,
        // and printed on failure, in one comparison.
        got.push_back({d.severity, d.line, d.message});
    }
    EXPECT_EQ(got, file.diagnostics);

    // Findings change nothing of what loads.
    cStateMachine plain;
    EXPECT_EQ(LoadText(plain, file.text), file.loads);
    // Holds for files that fail as well: both machines must keep the same number of states from
    // the part that was read.
    ASSERT_EQ(plain.GetStates().size(), machine.GetStates().size());
    std::string plainDot, dot;
    EXPECT_EQ(plain.WriteDot(plainDot), machine.WriteDot(dot));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFileTest, ::testing::ValuesIn(BrokenFiles()),
                         [](const ::testing::TestParamInfo<BrokenFile>& param) {
                             return std::string(param.param.name);
                         });

// Uses a count larger than the rest of the file, on the second transition of a state, to check the
// fields that the table leaves out.
TEST(Diagnostics, NameTheTokenItsColumnTheStateAndTheElement) {
    cTestFactory factory;
    SetScriptFactory(&factory);
    cStateMachine machine;
    DiagnosticList diagnostics;
    std::istringstream in(
        "<states> Walking </states>\n<state> Walking 0\n<trans> > Walking 1\n<trans>\nPython Walking Nothing "
        "300\nx\n</state>\n");
    // The text after the count is "\nx\n</state>\n", which is 12 bytes, and its code part "\nx\n"
    // is 3. Both numbers return in the formatted message below.
    EXPECT_FALSE(machine.Load(in, diagnostics));
    SetScriptFactory(nullptr);
    // An ASSERT, because the next line takes element 0 and must not run on an empty list.
    ASSERT_EQ(diagnostics.size(), 1u);
    const Diagnostic& d = diagnostics[0];
    EXPECT_EQ(d.line, 5);
    // Columns start at 1: "Python Walking Nothing " is 23 characters long, so the count begins in
    // column 24.
    EXPECT_EQ(d.column, 24);
    EXPECT_EQ(d.token, "300");
    EXPECT_EQ(d.state, "Walking");
    EXPECT_EQ(d.element, "transition 2 (Python class Nothing)");
    EXPECT_EQ(d.codeLine, 5);  // the code's line 1 is the rest of the count's line
    EXPECT_EQ(DescribePlace(d), "state Walking, transition 2 (Python class Nothing)");
    // The printed form leaves out the column and the place. A caller that wants the place asks
    // DescribePlace for it.
    EXPECT_EQ(FormatDiagnostic("SquadMember.stm", d),
              "SquadMember.stm:5: error: the byte count says 300 but only 12 bytes are left in the file; the "
              "code block is 3 bytes; use 3");
}

// Checks the helpers without loading anything. Tokens come straight from the file and can hold
// arbitrary bytes or be very long, so what reaches a message has to be escaped and cut.
TEST(Diagnostics, TokensAreShownAsPrintableTextOfBoundedLength) {
    EXPECT_EQ(ShowToken("Add1"), "Add1");
    EXPECT_EQ(ShowToken("Gr\xC3\xB6\xC3\x9F"
                        "e"),
              "Gr\xC3\xB6\xC3\x9F"
              "e");  // well-formed UTF-8 stays
    // A control character, a byte that cannot occur in UTF-8, and a lead byte with nothing after
    // it. The last has the same value as the one in the words above, where the byte that follows
    // makes it valid.
    EXPECT_EQ(ShowToken("a\x01\xFF\xC3"), "a\\x01\\xFF\\xC3");
    // The limit applies to the token's own text; the three dots come on top, giving 63 characters.
    EXPECT_EQ(ShowToken(std::string(1000, 'x')), std::string(60, 'x') + "...");
    Diagnostic d;
    d.message = "m";
    // A fresh Diagnostic counts as an error and has no line, so the line part is left out instead
    // of being printed as a number.
    EXPECT_EQ(FormatDiagnostic("f.stm", d), "f.stm: error: m");  // no line known
    d.severity = DiagnosticSeverity::Warning;
    d.line = 12;
    EXPECT_EQ(FormatDiagnostic("f.stm", d), "f.stm:12: warning: m");
}

// Takes one valid text through three ways in which the script layer can let it down: no factory, a
// factory that makes no object, and a factory that throws. The finding points at the Python line
// in the first and third.
TEST(Diagnostics, NoScriptEngineAndAnObjectThatCannotBeMade) {
    const std::string text =
        "<states> A </states>\n<state> A 0\n<enter_action>\nPython Ghost 6\nx = 1\n</state>";
    {
        // No factory is set in this block. It depends on the earlier tests having put the shared
        // pointer back to null.
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in(text);
        EXPECT_FALSE(machine.Load(in, diagnostics));
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].line, 4);
        EXPECT_EQ(diagnostics[0].message,
                  "a Python element cannot be read here: no script engine is running");
    }
    // Declared outside the two blocks below, so it outlives the machines in them that load through
    // it.
    fsm_test::cRecordingFactory factory;
    SetScriptFactory(&factory);
    {
        factory.createSucceeds = false;
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in(text);
        EXPECT_FALSE(machine.Load(in, diagnostics));
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].message, "no object of Python class 'Ghost' could be made");
    }
    {
        // The exception goes on to the caller as before; the finding stays with the place it came from.
        factory.throwOnCreate = true;
        // createSucceeds is still false from the block above, so this also shows that the
        // exception is what gets reported, not the missing object.
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in(text);
        // The list has to be filled before the exception leaves Load, since the caller has no
        // return value to go by.
        EXPECT_THROW(machine.Load(in, diagnostics), std::runtime_error);
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].line, 4);
        EXPECT_EQ(diagnostics[0].element, "enter action 1 (Python class Ghost)");
        EXPECT_EQ(diagnostics[0].message, "making an object of Python class 'Ghost' raised an error");
    }
    SetScriptFactory(nullptr);
}

// Cuts one text after every possible number of bytes, so the end falls inside keywords, names,
// numbers, counts and code in turn. It checks no wording, just that a failed load gives one error
// with a message and a line that exists.
TEST(Diagnostics, EveryTruncationFailsWithOneErrorOnALineOfWhatIsLeft) {
    cTestFactory factory;
    SetScriptFactory(&factory);
    const std::string whole =
        "<states>\nIdle\nAlert\n</states>\n<state>\nIdle 0\n<iterate_action>\nAdd 1\n<enter_action>\n"
        "Python Wave 15\nprint('hi')\n\n<trans>\n>= Alert 10\n</state>\n<state>\nAlert 3\n<trans>\n"
        "Python Idle Back 4\nx=1\n</state>\n";
    // Starts with the empty text and stops one byte short of the whole.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::string prefix = whole.substr(0, n);
        cStateMachine machine;
        DiagnosticList diagnostics;
        // The factory is shared by all the rounds, while the machine and the list are new in each,
        // so findings cannot add up from one prefix to the next.
        std::istringstream in(prefix);
        const bool loaded = machine.Load(in, diagnostics);
        if (loaded) {
            continue;  // a prefix that cuts only the final "</state>"'s line end
        }
        // A cut name may add a warning; the error is one.
        const auto error = std::find_if(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& d) {
            return d.severity == DiagnosticSeverity::Error;
        });
        // Stops the test if there is no error, as the iterator is dereferenced below.
        ASSERT_NE(error, diagnostics.end()) << n;
        EXPECT_EQ(std::count_if(diagnostics.begin(), diagnostics.end(),
                                [](const Diagnostic& d) { return d.severity == DiagnosticSeverity::Error; }),
                  1)
            << n;
        // An empty prefix counts as one line, and so does the empty rest after a final line end.
        // For n = 0 the only line allowed is therefore 1.
        const int lines = 1 + static_cast<int>(std::count(prefix.begin(), prefix.end(), '\n'));
        EXPECT_GE(error->line, 1) << n;
        EXPECT_LE(error->line, lines) << n;
        EXPECT_FALSE(error->message.empty()) << n;
    }
    SetScriptFactory(nullptr);
}

// Covers both sides of the limit: over it in a list of states and in script code, exactly at it,
// and over it in a place the reader does not get to.
TEST(Bounds, ALineOverOneMebibyteIsAnErrorWithItsLineNumber) {
    // One middle is a single byte too long and the other is 3 MiB of zero bytes. Both are built as
    // std::string with a length, so the zeros do not end the text early and the limit has to work
    // on bytes, not on printable characters.
    for (const std::string& middle : {std::string(kMaxLineBytes + 1, 'x'), std::string(3 << 20, '\0')}) {
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in("<states>\nA\n" + middle + "\n</states>\n<state> A 0 </state>\n");
        EXPECT_FALSE(machine.Load(in, diagnostics));
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].line, 3);
        EXPECT_EQ(diagnostics[0].message, "line 3 is longer than 1 MiB");
    }
    {
        // Code with a line too long for the reader: the limit is the error, not the byte count.
        cTestFactory factory;
        SetScriptFactory(&factory);
        // Begins with the line end that follows the count, so code.size() is the right count and
        // cannot be the reason for the failure. The long line is the fifth of the file, after the
        // one with the count.
        const std::string code = "\nx = '" + std::string(kMaxLineBytes, 'x') + "'\n";
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in("<states> A </states>\n<state> A 0\n<enter_action>\nPython Long " +
                              std::to_string(code.size()) + code + "</state>\n");
        EXPECT_FALSE(machine.Load(in, diagnostics));
        SetScriptFactory(nullptr);
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].line, 5);
        EXPECT_EQ(diagnostics[0].message, "line 5 is longer than 1 MiB");
        // The length must be noticed before the code is handed to the script engine.
        EXPECT_TRUE(factory.runs.empty());
    }
    // A line of exactly the limit is fine, and a long line after the last block is never read.
    cStateMachine machine;
    DiagnosticList diagnostics;
    // "<iterate_action> Add 1" is 22 characters, so the blanks fill the line up to exactly
    // kMaxLineBytes, not counting its line end.
    std::istringstream in("<states> A </states>\n<state> A 0\n<iterate_action> Add 1" +
                          std::string(kMaxLineBytes - 22, ' ') + "\n</state>\n" +
                          std::string(kMaxLineBytes + 5, 'y'));
    EXPECT_TRUE(machine.Load(in, diagnostics));
    EXPECT_TRUE(diagnostics.empty());
}

// Without a limit on the whole input this test would not finish but fill the memory with state
// names. The lines are short, so the limit on line length cannot be what stops it.
TEST(Bounds, AnEndlessInputIsReadOnlyUpToTheLimit) {
    // A stream that never ends, as a generator would be: a list of states that goes on and on. The reader
    // stops at the limit.
    class cEndless : public std::streambuf {
    public:
        // The get area points into m_line, so the string has to be a member that lives as long as
        // the buffer.
        cEndless() : m_line("<states>\n") {
            setg(m_line.data(), m_line.data(), m_line.data() + m_line.size());
        }

    protected:
        int_type underflow() override {
            // Each refill is one state name of 4095 letters and its line end, 4096 bytes in all,
            // so 64 MiB is reached after about 16 thousand refills.
            m_line = std::string(4095, 'N') + "\n";
            // The assignment above may have moved the string's storage, so the three pointers are
            // set anew each time.
            setg(m_line.data(), m_line.data(), m_line.data() + m_line.size());
            // underflow returns the next character without consuming it, and that is the first one
            // of the new line. It never returns end of file.
            return 'N';
        }

    private:
        std::string m_line;
    } endless;
    std::istream states(&endless);
    cStateMachine machine;
    DiagnosticList diagnostics;
    EXPECT_FALSE(machine.Load(states, diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, "the file is larger than 64 MiB");
}

// The first two lines are served from memory and the next request for data throws. Load must
// report this as a finding and keep the exception from its caller.
TEST(Bounds, ABufferThatThrowsEndsTheInputWithoutAnException) {
    // As a directory or a failing device reads: some text, then an error from below.
    class cFailing : public std::streambuf {
    public:
        cFailing() : m_text("<states>\nA\n") {
            setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
        }

    protected:
        int_type underflow() override { throw std::ios_base::failure("read error"); }

    private:
        std::string m_text;
    } failing;
    std::istream in(&failing);
    cStateMachine machine;
    DiagnosticList diagnostics;
    EXPECT_FALSE(machine.Load(in, diagnostics));
    // An istream turns an exception from its buffer into badbit and, by default, does not pass it
    // on. This bit is what tells a failed read from a normal end of the file.
    EXPECT_TRUE(in.bad());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].line, 3);
    EXPECT_EQ(diagnostics[0].message, "the file could not be read past line 3");
    EXPECT_EQ(machine.GetStates().size(), 1u);  // what was read is kept
}

// Two inputs on which work that grows with the square of the size would show as a very slow test.
// No time is measured; the results are checked as usual.
TEST(Bounds, LargeMachinesAreCheckedInOnePass) {
    // Code followed by a great many blank lines, all counted: the count fits, and finding that out walks the
    // blank lines once, not once per line.
    {
        fsm_test::cRecordingFactory factory;
        SetScriptFactory(&factory);
        // The count is 6 + 200000 = 200006 bytes. A suggested count would leave the trailing blank
        // lines out, but a count that takes them in fits as well and must give no finding.
        const std::string code = "\nx = 1" + std::string(200000, '\n');
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in("<states> A </states>\n<state> A 0\n<enter_action>\nPython Blank " +
                              std::to_string(code.size()) + code + "</state>\n");
        EXPECT_TRUE(machine.Load(in, diagnostics));
        SetScriptFactory(nullptr);
        EXPECT_TRUE(diagnostics.empty());
    }
    // Five thousand states of one name, each block with a transition to a name no state has.
    {
        std::string text = "<states>\n";
        for (int i = 0; i < 5000; ++i) {
            text += "A\n";
        }
        text += "</states>\n";
        for (int i = 0; i < 5000; ++i) {
            // Every block draws its own warning, as B is in no list. With 5000 states named A,
            // 4999 repeat an earlier name, and the same 4999 cannot become current because only
            // the first is the start state.
            text += "<state> A 0 <trans> > B 1 </state>\n";
        }
        cStateMachine machine;
        DiagnosticList diagnostics;
        std::istringstream in(text);
        EXPECT_TRUE(machine.Load(in, diagnostics));
        ASSERT_EQ(diagnostics.size(), 3u * 51u);  // three kinds, fifty of each and a count of the rest
        // The warnings about states that cannot become current come last: 4999 of them less the 50
        // shown leaves 4949.
        EXPECT_EQ(diagnostics.back().message,
                  "4949 more warnings like this (states that can never become current) left out");
    }
}

// Sixty bad targets in one state give fifty full warnings and one that sums up the other ten, so a
// broken file cannot flood the report.
TEST(Bounds, WarningsOfOneKindStopAtFiftyWithACountOfTheRest) {
    std::string text = "<states> A </states>\n<state> A 0\n";
    for (int i = 0; i < 60; ++i) {
        // The names differ, so the limit is shown to count warnings of a kind and not repeats of
        // the same message.
        text += "<trans> > Nowhere" + std::to_string(i) + " 1\n";
    }
    text += "</state>\n";
    cStateMachine machine;
    DiagnosticList diagnostics;
    std::istringstream in(text);
    EXPECT_TRUE(machine.Load(in, diagnostics));
    ASSERT_EQ(diagnostics.size(), 51u);
    EXPECT_EQ(diagnostics[49].line, 52);
    EXPECT_EQ(diagnostics[50].message,
              "10 more warnings like this (transitions to states that do not exist) left out");
    // The limit cuts the report and not the machine: the transitions without a warning of their
    // own are kept too.
    EXPECT_EQ(machine.FindState("A")->GetTransitions().size(), 60u);
}

}  // namespace
