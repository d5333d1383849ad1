#pragma once

#include "fsm/script_factory.h"
#include "script/script_engine.h"
#include "script/script_report.h"

#include <cstdint>
#include <string>
#include <utility>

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

// The script-object side that a scripted action and a scripted transition have alike: the handle and what the
// load, the diagram and the inspector read of it.
class TRELLWICK_SCRIPT_LOCAL cScriptHandleSource : public cScriptSource {
public:
    cScriptHandleSource(const std::string& className, const std::string& code, cScriptSite site)
        : m_script(className, code, std::move(site)) {}

    const std::string& GetScriptName() const override { return m_script.className; }
    const std::string& GetScriptCode() const override { return m_script.code; }
    const pybind11::object& GetInstance() const { return m_script.instance; }
    const cScriptSite& GetSite() const { return m_script.site; }

protected:
    cScriptHandle m_script;
};
