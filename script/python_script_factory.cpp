/*
 * Runs the code of Python elements in the engine and wraps their classes in proxy actions and
 * transitions. RunScript remembers the site and text it ran, and the Create methods fetch that
 * site through SiteFor, so running an element and then creating its object locates it once.
 */
#include "script/python_script_factory.h"

#include "fsm/state.h"
#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"

bool cPythonScriptFactory::RunScript(const std::string& name, const std::string& code) {
    m_lastSite = script_detail::LocateScript(name, code);
    m_lastCode = code;
    return GetScriptEngine().RunScriptAt(m_lastSite, code);
}

cScriptSite cPythonScriptFactory::SiteFor(const std::shared_ptr<cState>& owner, const std::string& className,
                                          const std::string& code) {
    // Class name and code must both match; otherwise the script is located afresh, so an element
    // created out of turn does not report another one's lines.
    cScriptSite site = m_lastSite.className == className && m_lastCode == code
                           ? m_lastSite
                           : script_detail::LocateScript(className, code);
    if (owner) {
        // Only the copy gets the state's name. A transition is placed in its source state.
        site.state = owner->GetName();
    }
    return site;
}

std::shared_ptr<cAction> cPythonScriptFactory::CreateAction(const std::shared_ptr<cState>& owner,
                                                            const std::string& className,
                                                            const std::string& code) {
    return std::make_shared<cPythonScriptedAction>(owner, className, code, SiteFor(owner, className, code));
}

std::shared_ptr<cTransition> cPythonScriptFactory::CreateTransition(const std::shared_ptr<cState>& source,
                                                                    const std::shared_ptr<cState>& target,
                                                                    const std::string& className,
                                                                    const std::string& code) {
    return std::make_shared<cPythonScriptedTransition>(source, target, className, code,
                                                       SiteFor(source, className, code));
}
