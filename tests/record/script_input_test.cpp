// Console inputs in a run file: the place they ran at, written and read back exactly, and entries that do
// not carry what a console input needs refused as damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/run_file.h"

namespace {

TEST(ScriptInputPlace, TextReadsBackAndNothingElseIsAPlace) {
    for (const ScriptInputPlace place :
         {ScriptInputPlace{}, ScriptInputPlace{0, 0, 0, 2}, ScriptInputPlace{1, 1, 0, -1},
          ScriptInputPlace{17, 4093, 3, 0},
          ScriptInputPlace{0xffffffffu, 0xffffffffu, 0xffffffffu, 0x7fffffff}}) {
        const std::string text = ScriptInputPlaceText(place);
        ScriptInputPlace read{9, 9, 9, 9};
        ASSERT_TRUE(ParseScriptInputPlace(text, read)) << text;
        EXPECT_EQ(read, place) << text;
    }
    EXPECT_EQ(ScriptInputPlaceText({3, 5, 0, 1}), "call 3 line 5 frame 0, watched 1");
    EXPECT_EQ(ScriptInputPlaceText({0, 0, 0, -1}), "between ticks, watched -1");
    for (const char* bad : {"", "between ticks", "between ticks, watched ", "between ticks, watched 1 ",
                            "call 0 line 1 frame 0, watched 1", "call 1 line 0 frame 0, watched 1",
                            "call 01 line 1 frame 0, watched 1", "call 1 line 1 frame 0, watched -2",
                            "call 4294967296 line 1 frame 0, watched 1", "call 1 line 1, watched 1",
                            "call -1 line 1 frame 0, watched 1", "between ticks, watched 2147483648",
                            "call 1 line 1 frame 0 watched 1"}) {
        ScriptInputPlace read;
        EXPECT_FALSE(ParseScriptInputPlace(bad, read)) << bad;
    }
}

RunFile RunWithInputs() {
    RunFile run;
    run.seed = 5;
    run.inputs = {{RunInputRole::kNetwork, "demo.wpn", "n"},
                  {RunInputRole::kLeaderMachine, "SquadLeader.stm", "l"},
                  {RunInputRole::kMemberMachine, "SquadMember.stm", "m"}};
    run.journal = {
        {3,
         JournalKind::kScriptInput,
         {{RunInputRole::kScriptInput, "between ticks, watched 1", "world.tick"}}},
        {7,
         JournalKind::kScriptInput,
         {{RunInputRole::kScriptInput, "call 2 line 3 frame 0, watched 1", "self.n = 4\nprint(self.n)"}}}};
    run.tickCount = 10;
    run.digests = {{10, 99}};
    return run;
}

TEST(ScriptInputPlace, RunFileCarriesConsoleInputs) {
    const RunFile run = RunWithInputs();
    RunFile read;
    std::string error;
    ASSERT_TRUE(ReadRunFile(WriteRunFile(run), read, error)) << error;
    EXPECT_EQ(read, run);
}

TEST(ScriptInputPlace, EntriesWithoutWhatAnInputNeedsAreDamage) {
    const std::vector<std::vector<RunInput>> wrong = {
        {},
        {{RunInputRole::kNetwork, "between ticks, watched 1", "x"}},
        {{RunInputRole::kScriptInput, "somewhere", "x"}},
        {{RunInputRole::kScriptInput, "between ticks, watched 1", "x"},
         {RunInputRole::kScriptInput, "between ticks, watched 1", "y"}},
    };
    for (const std::vector<RunInput>& inputs : wrong) {
        RunFile run = RunWithInputs();
        run.journal[1].inputs = inputs;
        RunFile read;
        std::string error;
        EXPECT_FALSE(ReadRunFile(WriteRunFile(run), read, error));
        EXPECT_NE(error.find("does not carry what it needs (a console input carries its Python"),
                  std::string::npos)
            << error;
    }
    // Nor does a reload or an opened network carry a console input in place of a file.
    RunFile run = RunWithInputs();
    run.journal[0] = {
        3, JournalKind::kOpenNetwork, {{RunInputRole::kScriptInput, "between ticks, watched 1", "x"}}};
    RunFile read;
    std::string error;
    EXPECT_FALSE(ReadRunFile(WriteRunFile(run), read, error));
    EXPECT_NE(error.find("does not carry what it needs"), std::string::npos) << error;
}

}  // namespace
