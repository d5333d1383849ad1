#include "script/python_script_factory.h"

#include "script/script_engine.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"

bool cPythonScriptFactory::RunScript(const std::string& name, const std::string& code) {
    return GetScriptEngine().RunScript(name, code);
}

std::shared_ptr<cAction> cPythonScriptFactory::CreateAction(const std::shared_ptr<cState>& owner,
                                                            const std::string& className,
                                                            const std::string& code) {
    return std::make_shared<cPythonScriptedAction>(owner, className, code);
}

std::shared_ptr<cTransition> cPythonScriptFactory::CreateTransition(const std::shared_ptr<cState>& source,
                                                                    const std::shared_ptr<cState>& target,
                                                                    const std::string& className,
                                                                    const std::string& code) {
    return std::make_shared<cPythonScriptedTransition>(source, target, className, code);
}
