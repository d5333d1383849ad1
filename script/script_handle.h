#pragma once

#include "script/script_engine.h"
#include "script/script_report.h"

#include <cstdint>
#include <string>

// What a scripted action or transition keeps of its script object: the object, the class and code it was
// made from, the interpreter session it was made in and where the element sits in its file. The object is let
// go of only while that session still runs.
struct TRELLWICK_SCRIPT_LOCAL cScriptHandle {
    // Holds None until the owner has made the object; completes `where` with the class and code.
    cScriptHandle(const std::string& className, const std::string& code, cScriptSite where);
    cScriptHandle(const cScriptHandle&) = delete;
    cScriptHandle& operator=(const cScriptHandle&) = delete;
    ~cScriptHandle();

    pybind11::object instance;
    std::string className;
    std::string code;
    std::uint64_t session;
    cScriptSite site;
};
