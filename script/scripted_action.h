#pragma once

#include "fsm/action.h"
#include "fsm/script_factory.h"
#include "script/script_call.h"
#include "script/script_engine.h"
#include "script/script_handle.h"
#include "script/script_report.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Marks the actions that run script code; behaves as the base action.
class cScriptedAction : public cAction {
public:
    explicit cScriptedAction(const std::shared_ptr<cState>& state);
    ~cScriptedAction() override;

    // The script object's own attributes, read without running any of its code (see ReadKeptValues).
    virtual std::vector<std::pair<std::string, std::string>> GetKeptValues() const { return {}; }
};

// The native part of every script object whose class derives from Vantrel.PythonScriptedAction. The script
// object owns the wrapper; m_self points back at it without holding a reference.
class TRELLWICK_SCRIPT_LOCAL cPythonScriptedActionWrap : public cScriptedAction {
public:
    cPythonScriptedActionWrap(PyObject* self, const std::shared_ptr<cState>& state);
    ~cPythonScriptedActionWrap() override;

    void Execute() override;
    std::string GetDescription() const override;

    std::vector<std::pair<std::string, std::string>> GetKeptValues() const override;
    PyObject* GetSelf() const { return m_self; }

private:
    PyObject* m_self;
    cScriptMethod m_execute{"execute"};
};

// The action a state-machine file makes for a "Python" element: it owns one object of the named script
// class and calls its execute() whenever the action runs.
class TRELLWICK_SCRIPT_LOCAL cPythonScriptedAction : public cScriptedAction, public cScriptHandleSource {
public:
    // Looks the class up in the engine's namespace and calls it with the state. Throws error_already_set
    // (error left pending) when the class is missing or its construction raises.
    // `site` says where the element is in its file, for reports; without one they name the class.
    cPythonScriptedAction(const std::shared_ptr<cState>& state, const std::string& className,
                          const std::string& code, cScriptSite site = {});
    cPythonScriptedAction(const cPythonScriptedAction&) = delete;
    cPythonScriptedAction& operator=(const cPythonScriptedAction&) = delete;
    ~cPythonScriptedAction() override;

    void Execute() override;
    std::string GetDescription() const override;

    std::vector<std::pair<std::string, std::string>> GetKeptValues() const override;

private:
    cScriptMethod m_execute{"execute"};
};
