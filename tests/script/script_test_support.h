#pragma once

#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace script_test {

// Runs a code text that must load.
inline void RunCode(const std::string& name, const std::string& code) {
    ASSERT_TRUE(GetScriptEngine().RunScript(name, code)) << GetScriptEngine().TakeRunScriptReport();
}

// Runs `call`, which must fail with a script error, and returns the engine's text of that error, read as
// the document reads it: after catching, with the error still pending.
inline std::string ErrorTextOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const error_already_set&) {
        EXPECT_TRUE(PyErr_Occurred() != nullptr) << "the error must still be pending for the catcher";
        std::string text = GetScriptEngine().GetErrorText();
        EXPECT_TRUE(PyErr_Occurred() == nullptr);
        return text;
    }
    ADD_FAILURE() << "no script error";
    return "<no error>";
}

}  // namespace script_test
