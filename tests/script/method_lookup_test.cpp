#include "fsm/state.h"
#include "script/script_call.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>
#include <pybind11/stl.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace py = pybind11;
using script_test::RunCode;

namespace {

// A script class whose method, as a lookup by name finds it, changes while the object lives. Every object of
// it appends itself to `made` and notes each call in its own `log`; `poke` runs between the calls.
struct LookupCase {
    const char* name;
    bool transition;  // should_transition, else execute
    const char* code;
    const char* poke;  // run with `made` in scope after the second call; empty for none
};

const LookupCase kLookupCases[] = {
    {"ReplacesItsExecute", false,
     "class ReplacesItsExecute:\n"
     "    def __init__(self, state):\n"
     "        made.append(self)\n"
     "        self.log = []\n"
     "    def execute(self):\n"
     "        self.log.append('class')\n"
     "        self.execute = self.later\n"
     "    def later(self):\n"
     "        self.log.append('own')\n",
     ""},
    {"ReplacesItsTest", true,
     "class ReplacesItsTest:\n"
     "    def __init__(self, source, target):\n"
     "        made.append(self)\n"
     "        self.log = []\n"
     "    def should_transition(self):\n"
     "        self.log.append('class')\n"
     "        self.should_transition = lambda: self.log.append('own') or True\n"
     "        return False\n",
     ""},
    {"AnswersAnotherMethod", true,
     "class AnswersAnotherMethod:\n"
     "    def __init__(self, source, target):\n"
     "        made.append(self)\n"
     "        self.log = []\n"
     "        self.calls = 0\n"
     "    def __getattribute__(self, name):\n"
     "        if name == 'should_transition':\n"
     "            self.calls += 1\n"
     "            if self.calls > 2:\n"
     "                return object.__getattribute__(self, 'other')\n"
     "        return object.__getattribute__(self, name)\n"
     "    def should_transition(self):\n"
     "        self.log.append('class')\n"
     "        return False\n"
     "    def other(self):\n"
     "        self.log.append('other')\n"
     "        return True\n",
     ""},
    {"AssignedByAnotherScript", false,
     "class AssignedByAnotherScript:\n"
     "    def __init__(self, state):\n"
     "        made.append(self)\n"
     "        self.log = []\n"
     "    def execute(self):\n"
     "        self.log.append('class')\n",
     "for kept in made:\n"
     "    kept.execute = (lambda o: lambda: o.log.append('assigned'))(kept)\n"
     "del kept\n"},
};

void PrintTo(const LookupCase& lookupCase, std::ostream* out) {
    *out << lookupCase.name;
}

class MethodLookup : public ::testing::TestWithParam<LookupCase> {};

// A proxy calls what a call by name calls: one object of the class is driven by its proxy, its twin by
// name, and both must note the same calls and give the same answers.
TEST_P(MethodLookup, TheProxyCallsWhatACallByNameCalls) {
    const LookupCase& lookupCase = GetParam();
    RunCode("made", "made = []\n");
    RunCode(lookupCase.name, lookupCase.code);
    auto state = std::make_shared<cState>(0.0f, "S");
    std::unique_ptr<cPythonScriptedAction> action;
    std::unique_ptr<cPythonScriptedTransition> transition;
    std::unique_ptr<cPythonScriptedAction> twinAction;
    std::unique_ptr<cPythonScriptedTransition> twinTransition;
    if (lookupCase.transition) {
        transition = std::make_unique<cPythonScriptedTransition>(state, state, lookupCase.name, "");
        twinTransition = std::make_unique<cPythonScriptedTransition>(state, state, lookupCase.name, "");
    } else {
        action = std::make_unique<cPythonScriptedAction>(state, lookupCase.name, "");
        twinAction = std::make_unique<cPythonScriptedAction>(state, lookupCase.name, "");
    }
    py::list made = GetScriptEngine().LookupName("made");
    ASSERT_EQ(made.size(), 2u);
    PyObject* twin = made[1].ptr();
    const std::uint64_t session = cPythonScriptEngine::GetLiveSession();

    std::vector<bool> answers;
    std::vector<bool> twinAnswers;
    for (int call = 0; call < 5; ++call) {
        if (call == 2 && lookupCase.poke[0] != '\0') {
            RunCode("poke", lookupCase.poke);
        }
        if (lookupCase.transition) {
            answers.push_back(transition->ShouldTransition());
            py::object result = CallScriptMethod(twin, "should_transition", session);
            twinAnswers.push_back(ScriptResultToBool(result.ptr()));
        } else {
            action->Execute();
            CallScriptMethod(twin, "execute", session);
        }
    }
    const auto log = made[0].attr("log").cast<std::vector<std::string>>();
    EXPECT_EQ(log, made[1].attr("log").cast<std::vector<std::string>>());
    EXPECT_EQ(answers, twinAnswers);
    // The object's own method was reached: the class's one ran at most twice.
    EXPECT_NE(log.back(), "class");
    RunCode("made", "del made\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, MethodLookup, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
