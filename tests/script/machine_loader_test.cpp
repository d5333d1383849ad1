/*
 * Checks what loading a state machine from a file or a text returns: either a machine bound to the
 * given entity, possibly with script warnings, or a failure that carries its kind, file, line,
 * place and explanation. The start flag decides whether the machine is also started, so a script
 * that fails on entry is a load failure only when starting was asked for. Script errors pass
 * through the shared engine, and the tests check that a failed load leaves no report or error text
 * there for the next one.
 */
#include "script/machine_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsm/squad_state_machine.h"
#include "script/script_engine.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

using Kind = MachineLoadFailure::Kind;

std::string Fixture(const std::string& name) {
    return std::string(TRELLWICK_TEST_DATA_DIR) + "/app/" + name;
}

// One expected failure: whileStarting tells an error raised by starting the machine from one
// raised while loading it, which the kind alone does not show.
struct FailureCase {
    const char* file;
    bool start;
    Kind kind;
    bool whileStarting;
    const char* explained;  // a piece of Explain()
};

// The world is declared before the member because the member is built with its address. Loaded
// machines are locals of the tests, so they are gone before the entity they point to.
class MachineLoaderTest : public testing::Test {
protected:
    cWorld world;
    cSquadMemberEntity member{&world, 1, 20, 1, 5, 2, 1, 1, 0};
};

TEST_F(MachineLoaderTest, AGoodFileGivesAMachineForTheEntityStartedOnlyWhenAsked) {
    for (const bool start : {false, true}) {
        MachineLoadResult loaded = LoadMachineFile(&member, Fixture("idle.stm"), start);
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(loaded.failure);
        EXPECT_EQ(loaded.machine->GetEntity(), &member);
        // Only a started machine has a current state, so its presence must match the flag in both
        // rounds.
        EXPECT_EQ(loaded.machine->GetCurrentState() != nullptr, start);
    }
    // A machine whose start fails is still a machine when it is not started here.
    EXPECT_TRUE(LoadMachineFile(&member, Fixture("failing_start.stm"), false));
}

TEST_F(MachineLoaderTest, EveryFailureSaysWhichFileAndWhy) {
    // The two kScript cases differ in when they fail: missing_class.stm fails before the start
    // although a start is requested, while failing_start.stm loads and then fails in its enter
    // action.
    const std::vector<FailureCase> cases = {
        {"no-such.stm", true, Kind::kUnreadable, false, "The file cannot be opened."},
        {"syntax_error.stm", true, Kind::kRefused, false, "SyntaxError"},
        {"missing_class.stm", true, Kind::kScript, false, "Wanted"},
        {"failing_start.stm", true, Kind::kScript, true, "Fail: line 7 (execute)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.file);
        MachineLoadResult loaded = LoadMachineFile(&member, Fixture(c.file), c.start);
        EXPECT_FALSE(loaded.machine);
        // Stops the test here, since the checks below dereference the failure.
        ASSERT_TRUE(loaded.failure);
        EXPECT_EQ(loaded.failure->kind, c.kind);
        EXPECT_EQ(loaded.failure->whileStarting, c.whileStarting);
        EXPECT_EQ(loaded.failure->file, Fixture(c.file));
        EXPECT_NE(loaded.failure->Explain().find(c.explained), std::string::npos)
            << loaded.failure->Explain();
        // Nothing of this failure is left for the next load to report.
        EXPECT_EQ(GetScriptEngine().TakeRunScriptReport(), "");
        EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
    }
}

// A script's failure comes in two layers: the interpreter's text as the program always showed it, then the
// file, the line in it, the place and the reason; the failure's own line and place are the script's.
TEST_F(MachineLoaderTest, AScriptFailureIsPlacedAtItsLineOfTheFile) {
    struct Case {
        const char* file;
        int line;
        const char* place;
        const char* reason;
    };
    const Case cases[] = {
        {"missing_class.stm", 7, "state Lost, iterate action 1 (Python class Wanted)",
         "class Wanted is not defined in this file; defined classes: Other"},
        {"failing_start.stm", 13, "state Start, enter action 1 (Python class Fail)",
         "RuntimeError: no start"},
        {"syntax_error.stm", 9, "state Broken, iterate action 1 (Python class Broken)",
         "SyntaxError: expected ':'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MachineLoadResult loaded = LoadMachineFile(&member, Fixture(c.file), true);
        ASSERT_TRUE(loaded.failure);
        const cScriptReport& script = loaded.failure->script;
        EXPECT_EQ(script.file, Fixture(c.file));
        EXPECT_EQ(script.line, c.line) << script.Details();
        EXPECT_EQ(script.reason, c.reason);
        // The interpreter's text is available both in the script report and in the failure, and
        // the two must agree, as must the line checked next.
        EXPECT_EQ(script.text, loaded.failure->report);
        EXPECT_EQ(loaded.failure->line, c.line);
        EXPECT_EQ(loaded.failure->place, c.place);
    }
}

TEST_F(MachineLoaderTest, AClassWithoutItsMethodLoadsWithAWarning) {
    const std::string text =
        "<states>\nA\n</states>\n<state>\nA 0\n<trans>\nPython A Mute 66\n"
        "class Mute:\n    def __init__(self, source, target):\n        pass\n</state>\n";
    // Nothing is started, so the warning comes from loading alone and not from a failed call of
    // the method.
    MachineLoadResult loaded = LoadMachine(&member, "inline.stm", text, false);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded.scriptWarnings.size(), 1u);
    EXPECT_EQ(loaded.scriptWarnings[0].line, 8);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the warning may say more after it.
    EXPECT_EQ(
        loaded.scriptWarnings[0].Text().rfind("inline.stm:8: warning: state A, transition 1 (Python class "
                                              "Mute): class Mute has no method should_transition",
                                              0),
        0u)
        << loaded.scriptWarnings[0].Text();
}

TEST_F(MachineLoaderTest, AMalformedTextIsRefusedInOurOwnWordsAndPlacedByTheReader) {
    struct Case {
        const char* text;
        int line;
        const char* place;
    };
    const Case cases[] = {
        {"", 1, ""},
        {"<states>\nA\n", 2, ""},
        {"<states>\nA\n</states>\n<state>\nA 0\n<trans>\nAdd1 B 0\n</state>\n", 7, "state A, transition 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MachineLoadResult loaded = LoadMachine(&member, "inline.stm", c.text, true);
        ASSERT_TRUE(loaded.failure);
        EXPECT_EQ(loaded.failure->kind, Kind::kRefused);
        EXPECT_EQ(loaded.failure->file, "inline.stm");
        // The explanation is the same for each text; what differs is carried by the diagnostics,
        // line and place.
        EXPECT_EQ(loaded.failure->Explain(), "The file does not follow the state-machine format.");
        EXPECT_TRUE(HasErrors(loaded.failure->diagnostics));
        EXPECT_EQ(loaded.failure->line, c.line);
        EXPECT_EQ(loaded.failure->place.rfind(c.place, 0), 0u) << loaded.failure->place;
    }
}

// Explain is tested on a failure filled in by hand. Without a report it gives the raised error
// alone; a report that lacks the error gets it appended on a new line; a report that already
// contains it is returned unchanged, final newline included.
TEST_F(MachineLoaderTest, ARaisedScriptErrorNamesWhatWasRaisedOnce) {
    MachineLoadFailure failure;
    failure.kind = Kind::kScript;
    failure.raised = "KeyError: 'Wanted'";
    EXPECT_EQ(failure.Explain(), "KeyError: 'Wanted'");
    failure.report = "Wanted: line 3";
    EXPECT_EQ(failure.Explain(), "Wanted: line 3\nKeyError: 'Wanted'");
    failure.report = "KeyError: 'Wanted'\n";
    EXPECT_EQ(failure.Explain(), "KeyError: 'Wanted'\n");
}

}  // namespace
