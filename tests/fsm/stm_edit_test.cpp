#include "fsm/stm_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/fsm/fsm_test_support.h"

namespace {

using fsm_test::cRecordingFactory;

// A machine as the reader made it, in a form two machines can be compared in: every state with its initial
// value, its three action lists and its transitions (kind, target, and a script's class and exact code).
struct ReadState {
    std::string name;
    float initial = 0;
    std::vector<std::string> enter, iterate, exit, transitions;
    bool operator==(const ReadState&) const = default;
};
using ReadMachine = std::vector<ReadState>;

std::ostream& operator<<(std::ostream& out, const ReadState& state) {
    out << state.name << " " << state.initial;
    for (const auto* list : {&state.enter, &state.iterate, &state.exit, &state.transitions}) {
        out << " [";
        for (const std::string& each : *list) {
            out << each << "; ";
        }
        out << "]";
    }
    return out;
}

std::string Describe(const cObject& element, const std::string& head) {
    if (const auto* script = dynamic_cast<const cScriptSource*>(&element)) {
        return head + "Python " + script->GetScriptName() + " code=" + script->GetScriptCode();
    }
    if (const auto* action = dynamic_cast<const cAction*>(&element)) {
        return head + action->GetDescription();
    }
    return head + dynamic_cast<const cTransition&>(element).GetDescription();
}

class StmEditTest : public ::testing::Test {
protected:
    void SetUp() override { SetScriptFactory(&factory); }
    void TearDown() override { SetScriptFactory(nullptr); }

    // The machine `text` reads as; false when the reader refuses it.
    bool Read(const std::string& text, ReadMachine& machine) {
        cStateMachine read;
        if (!fsm_test::LoadText(read, text)) {
            return false;
        }
        machine.clear();
        for (const auto& state : read.GetStates()) {
            ReadState each{state->GetName(), state->GetInitialValue(), {}, {}, {}, {}};
            const std::pair<const ActionList*, std::vector<std::string>*> lists[] = {
                {&state->GetEnterActions(), &each.enter},
                {&state->GetIterateActions(), &each.iterate},
                {&state->GetExitActions(), &each.exit}};
            for (const auto& [list, into] : lists) {
                for (const auto& action : *list) {
                    into->push_back(Describe(*action, ""));
                }
            }
            for (const auto& transition : state->GetTransitions()) {
                const auto target = transition->GetTarget();
                each.transitions.push_back(Describe(*transition, (target ? target->GetName() : "?") + ": "));
            }
            machine.push_back(std::move(each));
        }
        return true;
    }

    cRecordingFactory factory;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each edit gives exactly this text, which reads back: the bytes outside the edit are those of the input.
TEST_F(StmEditTest, EachEditChangesOnlyWhatItMustAndTheResultReads) {
    using Edit = std::function<StmEditResult(const std::string&)>;
    const StmNewElement python{"Python", "", "T", "class T:\n  pass\n\n"};
    struct Case {
        const char* what;
        std::string text;
        Edit edit;
        std::string expected;
        std::vector<std::string> removed = {};
    };
    const std::string prefixes =
        "<states>\nGo\nGoHome\n</states>\n<state>\nGo 0\n<trans>\n>= GoHome 1\n</state>\n<state>\nGoHome 0\n"
        "<trans>\n< Go 0\n</state>\n";
    const std::string script =
        "<states>\nGo\nStay\n</states>\n<state>\nGo 0\n<trans>\nPython Go Go 30\nclass Go:\n  # Go Stay\n"
        "  pass\n</state>\n<state>\nStay 0\n<trans>\nPython Go Go 30\nclass Go:\n  # Go Stay\n  pass\n"
        "</state>\n";
    const std::string noFinalNewline =
        "<states>\nA\nB\n</states>\n<state>\nA 0\n<trans>\n>= B 1\n</state>\n<state>\nB 0\n</state>";
    const std::string oneLine = "<states> A B </states> <state> A 0 </state> <state> B 0 </state>";
    const Case cases[] = {
        {"a name that is a prefix of another", prefixes,
         [](const std::string& t) { return StmRenameState(t, "Go", "Run"); },
         "<states>\nRun\nGoHome\n</states>\n<state>\nRun 0\n<trans>\n>= GoHome 1\n</state>\n<state>\nGoHome "
         "0\n"
         "<trans>\n< Run 0\n</state>\n"},
        {"the name inside code and as a class name", script,
         [](const std::string& t) { return StmRenameState(t, "Go", "Run"); },
         "<states>\nRun\nStay\n</states>\n<state>\nRun 0\n<trans>\nPython Run Go 30\nclass Go:\n  # Go Stay\n"
         "  pass\n</state>\n<state>\nStay 0\n<trans>\nPython Run Go 30\nclass Go:\n  # Go Stay\n  pass\n"
         "</state>\n"},
        {"CR LF line ends and tabs", "<states>\r\n\tA\r\n</states>\r\n<state>\r\n\tA 0\r\n</state>\r\n",
         [](const std::string& t) { return StmAddState(t, "B"); },
         "<states>\r\n\tA\r\n\tB\r\n</states>\r\n<state>\r\n\tA 0\r\n</state>\r\n<state>\r\n\tB "
         "0\r\n</state>\r\n"},
        {"a Python transition in a CR LF file",
         "<states>\r\nA\r\n</states>\r\n<state>\r\nA 0\r\n</state>\r\n",
         [&](const std::string& t) { return StmAddTransition(t, "A", "A", python); },
         "<states>\r\nA\r\n</states>\r\n<state>\r\nA 0\r\n<trans>\r\nPython A T 17\r\nclass T:\r\n  pass\r\n"
         "</state>\r\n"},
        {"the last state of a file without a final line end",
         noFinalNewline,
         [](const std::string& t) { return StmDeleteState(t, "B"); },
         "<states>\nA\n</states>\n<state>\nA 0\n</state>",
         {"A: >= B 1"}},
        {"a transition into the last block of a file without a final line end", noFinalNewline,
         [&](const std::string& t) { return StmAddTransition(t, "B", "A", python); },
         "<states>\nA\nB\n</states>\n<state>\nA 0\n<trans>\n>= B 1\n</state>\n<state>\nB 0\n<trans>\n"
         "Python A T 17\nclass T:\n  pass\n</state>"},
        {"a state after the last block, before what follows it", noFinalNewline + "\nnotes after the end\n",
         [](const std::string& t) { return StmAddState(t, "C", "2.5"); },
         "<states>\nA\nB\nC\n</states>\n<state>\nA 0\n<trans>\n>= B 1\n</state>\n<state>\nB 0\n</state>\n"
         "<state>\nC 2.5\n</state>\nnotes after the end\n"},
        {"a file on one line: delete", oneLine, [](const std::string& t) { return StmDeleteState(t, "A"); },
         "<states> B </states> <state> B 0 </state>"},
        {"a file on one line: add a transition", oneLine,
         [](const std::string& t) {
             return StmAddTransition(t, "A", "B", {">=", "2", "", ""});
         },
         "<states> A B </states> <state> A 0 \n<trans>\n>= B 2\n</state> <state> B 0 </state>"},
        {"an action after the elements, indented as they are",
         "<states>\n  A\n</states>\n<state>\n  A 0\n  <iterate_action>\n  Add 1\n</state>\n",
         [](const std::string& t) {
             return StmAddAction(t, "A", StmActionSlot::kExit, {"Multiply", "0", "", ""});
         },
         "<states>\n  A\n</states>\n<state>\n  A 0\n  <iterate_action>\n  Add 1\n  <exit_action>\n  Multiply "
         "0\n"
         "</state>\n"},
        {"a Python transition that leads to the deleted state goes with it",
         "<states>\nA\nB\n</states>\n<state>\nA 0\n</state>\n<state>\nB 0\n<trans>\nPython A Back 20\n"
         "class Back:\n  pass\n<trans>\n>= B 3\n</state>\n",
         [](const std::string& t) { return StmDeleteState(t, "A"); },
         "<states>\nB\n</states>\n<state>\nB 0\n<trans>\n>= B 3\n</state>\n",
         {"B: Python A Back"}},
        {"two transitions on one line",
         "<states>\nA\nB\n</states>\n<state>\nA 0 <trans> >= B 1 <trans> < B 0\n</state>\n<state>\nB 0\n"
         "</state>\n",
         [](const std::string& t) { return StmDeleteState(t, "B"); },
         "<states>\nA\n</states>\n<state>\nA 0 </state>\n",
         {"A: >= B 1", "A: < B 0"}},
        {"a byte-order mark and an empty machine", "\xEF\xBB\xBF<states>\n</states>\n",
         [](const std::string& t) { return StmAddState(t, "First"); },
         "\xEF\xBB\xBF<states>\nFirst\n</states>\n<state>\nFirst 0\n</state>\n"},
        {"an enter action in Python", "<states>\nA\n</states>\n<state>\nA 0\n</state>\n",
         [](const std::string& t) {
             return StmAddAction(t, "A", StmActionSlot::kEnter, {"Python", "", "Hello", "print('A')"});
         },
         "<states>\nA\n</states>\n<state>\nA 0\n<enter_action>\nPython Hello 12\nprint('A')\n</state>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StmEditResult result = c.edit(c.text);
        ASSERT_TRUE(result.Ok()) << result.error;
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.removed, c.removed);
        ReadMachine machine;
        EXPECT_TRUE(Read(result.text, machine));
        // The changes say the same as the text.
        std::string applied = c.text;
        for (auto it = result.changes.rbegin(); it != result.changes.rend(); ++it) {
            applied.replace(it->begin, it->end - it->begin, it->text);
        }
        EXPECT_EQ(applied, result.text);
    }
}

// Over the program's own machines and the tests' ones: every edit of every state reads back as exactly the
// machine expected, and the text outside the changes is untouched.
TEST_F(StmEditTest, EveryStateOfEveryFixtureEditsToTheExpectedMachine) {
    // Every machine the program ships and every one the tests keep.
    std::vector<std::string> files;
    for (const char* root : {TRELLWICK_DATA_DIR, TRELLWICK_TEST_DATA_DIR}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".stm") {
                files.push_back(entry.path().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        for (const bool crlf : {false, true}) {
            std::string text = ReadFile(file);
            ASSERT_FALSE(text.empty());
            if (crlf) {
                std::string converted;
                for (const char c : text) {
                    converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
                }
                text = converted;
            }
            ReadMachine original;
            ASSERT_TRUE(Read(text, original));
            const auto expectRead = [&](const StmEditResult& result, const ReadMachine& expected) {
                ASSERT_TRUE(result.Ok()) << result.error;
                ReadMachine edited;
                ASSERT_TRUE(Read(result.text, edited)) << result.text;
                EXPECT_EQ(edited, expected);
                // Outside the changes the bytes are the old ones, in the old order.
                std::size_t at = 0, newAt = 0;
                for (const StmTextChange& change : result.changes) {
                    const std::size_t kept = change.begin - at;
                    EXPECT_EQ(result.text.substr(newAt, kept), text.substr(at, kept));
                    newAt += kept + change.text.size();
                    at = change.end;
                }
                EXPECT_EQ(result.text.substr(newAt), text.substr(at));
            };
            for (std::size_t i = 0; i < original.size(); ++i) {
                const std::string name = original[i].name;
                SCOPED_TRACE(name);
                {
                    ReadMachine expected = original;
                    expected[i].name = name + "_renamed";
                    for (ReadState& state : expected) {
                        for (std::string& transition : state.transitions) {
                            if (transition.rfind(name + ": ", 0) == 0) {
                                transition = name + "_renamed" + transition.substr(name.size());
                            }
                        }
                    }
                    expectRead(StmRenameState(text, name, name + "_renamed"), expected);
                }
                {
                    ReadMachine expected = original;
                    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
                    std::size_t removed = 0;
                    for (ReadState& state : expected) {
                        const auto gone = std::remove_if(
                            state.transitions.begin(), state.transitions.end(),
                            [&](const std::string& t) { return t.rfind(name + ": ", 0) == 0; });
                        removed += static_cast<std::size_t>(state.transitions.end() - gone);
                        state.transitions.erase(gone, state.transitions.end());
                    }
                    const StmEditResult result = StmDeleteState(text, name);
                    expectRead(result, expected);
                    EXPECT_EQ(result.removed.size(), removed);
                }
                {
                    ReadMachine expected = original;
                    expected[i].transitions.push_back(original[0].name + ": Python Check code=\n" +
                                                      StmTransitionTemplate("Check"));
                    expectRead(StmAddTransition(text, name, original[0].name,
                                                {"Python", "", "Check", StmTransitionTemplate("Check")}),
                               expected);
                    expected = original;
                    expected[i].iterate.push_back("Subtract 0.500 from Value");
                    expectRead(StmAddAction(text, name, StmActionSlot::kIterate, {"Subtract", "0.5", "", ""}),
                               expected);
                }
            }
            ReadMachine expected = original;
            expected.push_back({"Added", 4, {}, {}, {}, {}});
            expectRead(StmAddState(text, "Added", "4"), expected);
        }
    }
}

// What cannot be done says why and changes nothing.
TEST_F(StmEditTest, AnEditThatCannotBeMadeSaysWhyAndChangesNothing) {
    const std::string good = "<states>\nA\nB\n</states>\n<state>\nA 0\n</state>\n<state>\nB 0\n</state>\n";
    const std::string twice = "<states>\nA\nA\n</states>\n<state>\nA 0\n</state>\n<state>\nA 0\n</state>\n";
    const std::string binary("\x00\x01<states>\xff\xfe", 12);
    struct Case {
        const char* what;
        StmEditResult result;
    };
    const Case cases[] = {
        {"rename to a name there is", StmRenameState(good, "A", "B")},
        {"rename to two words", StmRenameState(good, "A", "Two words")},
        {"rename a state there is not", StmRenameState(good, "C", "D")},
        {"add a tag as a state", StmAddState(good, "</states>")},
        {"add a state with a comma number", StmAddState(good, "C", "0,5")},
        {"delete a state listed twice", StmDeleteState(twice, "A")},
        {"a text the reader refuses", StmAddState("<state>\nA 0\n</state>\n", "B")},
        {"a binary text", StmDeleteState(binary, "A")},
        {"an empty text", StmAddState("", "A")},
        {"a byte count past the end",
         StmAddState("<states>\nA\n</states>\n<state>\nA 0\n<trans>\nPython A X 9999\nx\n</state>\n", "B")},
        {"a Python keyword as the class", StmAddTransition(good, "A", "B", {"Python", "", "class", "pass"})},
        {"a script without code",
         StmAddAction(good, "A", StmActionSlot::kEnter, {"Python", "", "X", "\n \n"})},
        {"an unknown comparison", StmAddTransition(good, "A", "B", {"=>", "1", "", ""})},
        {"an unknown action kind", StmAddAction(good, "A", StmActionSlot::kEnter, {"Power", "2", "", ""})},
        {"a target there is not", StmAddTransition(good, "A", "Nowhere", {">", "1", "", ""})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.result.Ok());
        EXPECT_TRUE(c.result.changes.empty());
        EXPECT_TRUE(c.result.text.empty());
    }
}

}  // namespace
