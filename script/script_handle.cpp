/*
 * Ties a script object to the interpreter session it was made in; the destructor hands both to
 * ReleaseScriptObject.
 */
#include "script/script_handle.h"

#include "script/script_call.h"

cScriptHandle::cScriptHandle(const std::string& name, const std::string& text, cScriptSite where)
    : instance(pybind11::none()),
      className(name),
      code(text),
      session(cPythonScriptEngine::GetLiveSession()),
      site(std::move(where)) {
    CompleteSite(site, className, code);
}

cScriptHandle::~cScriptHandle() {
    ReleaseScriptObject(instance, session);
}
