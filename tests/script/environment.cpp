#include "script/script_engine.h"

#include <gtest/gtest.h>

namespace {

// One interpreter for the whole test program, as in the application: started before the first test,
// stopped after the last, once every script object of every test has been released.
class ScriptEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(GetScriptEngine().Initialize()); }
    void TearDown() override { GetScriptEngine().Shutdown(); }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new ScriptEnvironment);

}  // namespace
