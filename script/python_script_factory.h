#pragma once

#include "fsm/script_factory.h"
#include "script/script_report.h"

// Makes the "Python" elements of state-machine files: runs their code in the engine and builds the proxies.
// The engine registers it with the reader while the interpreter runs. Each element is located in the file
// that the innermost cScriptLoadScope names, so its reports and its frames name the file and its lines.
class cPythonScriptFactory : public cScriptFactory {
public:
    bool RunScript(const std::string& name, const std::string& code) override;
    std::shared_ptr<cAction> CreateAction(const std::shared_ptr<cState>& owner, const std::string& className,
                                          const std::string& code) override;
    std::shared_ptr<cTransition> CreateTransition(const std::shared_ptr<cState>& source,
                                                  const std::shared_ptr<cState>& target,
                                                  const std::string& className,
                                                  const std::string& code) override;

private:
    // The site of the element whose code ran last; the reader makes its object right after.
    cScriptSite SiteFor(const std::shared_ptr<cState>& owner, const std::string& className,
                        const std::string& code);

    cScriptSite m_lastSite;
    std::string m_lastCode;
};
