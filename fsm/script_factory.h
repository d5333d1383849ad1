#pragma once

#include <memory>
#include <string>

class cAction;
class cState;
class cTransition;

// The state-machine reader makes elements of kind "Python" through this interface, so that the machines know
// no interpreter. The scripting layer registers its implementation once the interpreter runs; while none is
// registered, a file with a "Python" element does not load.
class cScriptFactory {
public:
    virtual ~cScriptFactory() = default;

    // Runs a code text from a file under the name of the class it defines (the name also shows in error
    // reports). False when it fails to parse, compile or run; the factory has reported that failure itself.
    virtual bool RunScript(const std::string& name, const std::string& code) = 0;

    // Makes the proxy for a scripted action owned by `owner`, after RunScript of the same name and code
    // succeeded. May throw (a class the code did not define, an __init__ that raises); the exception leaves
    // the reader as it is. An empty result fails the load.
    virtual std::shared_ptr<cAction> CreateAction(const std::shared_ptr<cState>& owner,
                                                  const std::string& className, const std::string& code) = 0;

    // As CreateAction, for a transition from `source` to `target` (empty when the file names no existing
    // state).
    virtual std::shared_ptr<cTransition> CreateTransition(const std::shared_ptr<cState>& source,
                                                          const std::shared_ptr<cState>& target,
                                                          const std::string& className,
                                                          const std::string& code) = 0;
};

// Implemented by scripted actions and transitions so that the writer can put them back into file form.
class cScriptSource {
public:
    virtual ~cScriptSource() = default;
    virtual const std::string& GetScriptName() const = 0;
    virtual const std::string& GetScriptCode() const = 0;
};

// Not owned; pass nullptr to unregister. The factory must outlive every load that runs while it is
// registered.
void SetScriptFactory(cScriptFactory* factory);
cScriptFactory* GetScriptFactory();
