#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

// One interpreter for the whole test program, as in the application: started before the first test,
// stopped after the last, once every script object of every test has been released.
class ScriptEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(GetScriptEngine().Initialize()); }
    void TearDown() override { GetScriptEngine().Shutdown(); }
};

// A test that fails halfway may leave a script error pending; clearing it keeps the next test's
// interpreter clean, so no test depends on the ones before it.
class PendingErrorSweeper : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& test) override {
        if (GetScriptEngine().IsRunning() && PyErr_Occurred() != nullptr) {
            std::cerr << test.name() << " left a script error pending: " << GetScriptEngine().GetErrorText()
                      << "\n";
            PyErr_Clear();
        }
    }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new ScriptEnvironment);

[[maybe_unused]] const bool sweeper = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PendingErrorSweeper);
    return true;
}();

}  // namespace

// Under LeakSanitizer: what CPython and pybind11 allocate for the interpreter's lifetime is never given
// back at finalisation (type and function records, interned objects). Only those allocation sites are
// excused; a leak of ours elsewhere still fails the run.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpython3.11.so\n"
           "leak:pybind11::cpp_function::make_function_record\n"
           "leak:pybind11::cpp_function::initialize_generic\n"
           "leak:pybind11::detail::generic_type::initialize\n"
           "leak:pybind11::detail::get_local_internals\n";
}
