#include "fsm/script_factory.h"
#include "fsm/state.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace py = pybind11;
using script_test::ErrorTextOf;
using script_test::RunCode;

namespace {

bool Defined(const std::string& name) {
    try {
        GetScriptEngine().LookupName(name);
        return true;
    } catch (const error_already_set&) {
        GetScriptEngine().GetErrorText();
        return false;
    }
}

TEST(ScriptEngine, EmptyTextRunsAndDefinesNothing) {
    py::dict before = py::reinterpret_borrow<py::dict>(PyModule_GetDict(PyImport_AddModule("__main__")));
    const auto size = before.size();
    EXPECT_TRUE(GetScriptEngine().RunScript("Empty", ""));
    EXPECT_EQ(before.size(), size);
}

// The headers we compiled against and the interpreter we run are the same installation.
TEST(ScriptEngine, RunsTheInterpreterItWasBuiltFor) {
    RunCode("Version", "import sys\nhexversion = sys.hexversion\n");
    EXPECT_EQ(GetScriptEngine().LookupName("hexversion").cast<long>(), PY_VERSION_HEX);
}

TEST(ScriptEngine, VantrelIsABuiltInModule) {
    RunCode("Importer", "import sys\nimport Vantrel\nbuilt_in = 'Vantrel' in sys.builtin_module_names\n");
    EXPECT_TRUE(GetScriptEngine().LookupName("built_in").cast<bool>());
}

// Every way a code text can fail to run: false, nothing left pending, the standard report kept for the
// document, and only the statements before the failure take effect.
struct FailingText {
    const char* name;
    const char* code;
    const char* reportPart;
};

class ScriptEngineFailure : public testing::TestWithParam<FailingText> {};

TEST_P(ScriptEngineFailure, ReturnsFalseClearsAndReports) {
    const FailingText& text = GetParam();
    GetScriptEngine().TakeRunScriptReport();
    EXPECT_FALSE(GetScriptEngine().RunScript(text.name, text.code));
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
    const std::string report = GetScriptEngine().TakeRunScriptReport();
    EXPECT_NE(report.find(text.reportPart), std::string::npos) << report;
    EXPECT_EQ(GetScriptEngine().TakeRunScriptReport(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptEngineFailure,
    testing::Values(FailingText{"Broken", "class Broken:\n    def execute(self)\n        pass\n",
                                "SyntaxError"},
                    FailingText{"Raiser", "class Raiser:\n    pass\nraise ValueError('top level')\n",
                                "ValueError: top level"},
                    // Would end the whole program if the report went through PyErr_Print.
                    FailingText{"Quitter", "import sys\nsys.exit(3)\n", "SystemExit: 3"}));

TEST(ScriptEngine, NulByteFailsRatherThanRunningAShorterProgram) {
    const char text[] = "nul_before = 1\0nul_after = 2\n";
    EXPECT_FALSE(GetScriptEngine().RunScript("Nul", std::string(text, sizeof text - 1)));
    EXPECT_FALSE(Defined("nul_before"));
}

TEST(ScriptEngine, SyntaxErrorDefinesNothing) {
    EXPECT_FALSE(GetScriptEngine().RunScript("Half", "class Half:\n    pass\nclass Other(:\n"));
    EXPECT_FALSE(Defined("Half"));
}

TEST(ScriptEngine, RaisingTextKeepsWhatItDefinedFirst) {
    EXPECT_FALSE(
        GetScriptEngine().RunScript("Partial", "class Partial:\n    pass\nundefined_name\nlater = 1\n"));
    EXPECT_TRUE(Defined("Partial"));
    EXPECT_FALSE(Defined("later"));
}

TEST(ScriptEngine, LaterTextReplacesTheClass) {
    RunCode("Twice", "class Twice:\n    version = 1\n");
    RunCode("Twice", "class Twice:\n    version = 2\n");
    EXPECT_EQ(GetScriptEngine().LookupName("Twice").attr("version").cast<int>(), 2);
}

TEST(ScriptEngine, MissingNameRaisesKeyErrorPendingWithEmptyText) {
    try {
        GetScriptEngine().LookupName("NoSuchClass");
        FAIL() << "no exception";
    } catch (const error_already_set&) {
        ASSERT_NE(PyErr_Occurred(), nullptr);
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyError));
        EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
}

TEST(ScriptEngine, CodeNameIsTheFileNameOfItsFrames) {
    RunCode("Named", "def where():\n    import sys\n    return sys._getframe().f_code.co_filename\n");
    EXPECT_EQ(GetScriptEngine().LookupName("where")().cast<std::string>(), "Named");
}

// Errors raised while scripts run, as the engine reports them. Each case's code continues a class whose
// execute the test calls through a proxy; '@' in the expected text stands for the class name, which is
// also the compile name of its code. The case's code starts at line 4.
struct ErrorCase {
    std::string label;
    std::string code;
    std::string text;
    friend void PrintTo(const ErrorCase& error, std::ostream* out) { *out << error.label; }
};

class ErrorText : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorText, IsExact) {
    const ErrorCase& error = GetParam();
    const std::string name = "Err" + error.label;
    RunCode(name, "class " + name + ":\n    def __init__(self, state):\n        pass\n" + error.code);
    std::string expected = error.text;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
        expected.replace(at, 1, name);
    }
    auto state = std::make_shared<cState>(0.0f, "S");
    cPythonScriptedAction action(state, name, "");
    EXPECT_EQ(ErrorTextOf([&] { action.Execute(); }), expected);
    EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorText,
    testing::Values(
        ErrorCase{"Direct", "    def execute(self):\n        raise RuntimeError('x')\n",
                  "\n@: line 5 (execute)"},
        ErrorCase{"TwoDeep",
                  "    def execute(self):\n        return helper()\n"
                  "def helper():\n    return inner()\n"
                  "def inner():\n    return 1 / 0\n",
                  "\n@: line 5 (execute)\n@: line 7 (helper)\n@: line 9 (inner)"},
        // Backward jumps give negative line increments in the interpreter's line table.
        ErrorCase{"AfterLoops",
                  "    def execute(self):\n        total = 0\n        for i in range(3):\n"
                  "            total += i\n        while total > 0:\n            total -= 1\n"
                  "        return [][total]\n",
                  "\n@: line 10 (execute)"},
        ErrorCase{"InLoop",
                  "    def execute(self):\n        for i in range(5):\n            if i == 3:\n"
                  "                raise KeyError(i)\n            i += 1\n",
                  "\n@: line 7 (execute)"},
        // A long gap between two statements takes several entries of the table.
        ErrorCase{"FarDown",
                  "    def execute(self):\n        x = 1\n" + std::string(300, '\n') + "        return x.y\n",
                  "\n@: line 306 (execute)"},
        // A syntax error raised while a script runs: the message, then the offending line on a line of its
        // own, nothing else.
        ErrorCase{"Syntax", "    def execute(self):\n        compile('x = )\\n', 'inner', 'exec')\n",
                  "unmatched ')'\nx = )"},
        // Failures outside any script frame have no traceback, so no text.
        ErrorCase{"NoExecute", "", ""}, ErrorCase{"NotCallable", "    execute = None\n", ""}),
    [](const testing::TestParamInfo<ErrorCase>& param) { return param.param.label; });

TEST(ErrorText, EmptyWithNothingPending) {
    EXPECT_EQ(GetScriptEngine().GetErrorText(), "");
}

}  // namespace
