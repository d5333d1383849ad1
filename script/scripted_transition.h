#pragma once

#include "fsm/script_factory.h"
#include "fsm/transition.h"
#include "script/script_call.h"
#include "script/script_engine.h"
#include "script/script_handle.h"
#include "script/script_report.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Marks the transitions that run script code; behaves as the base transition.
class cScriptedTransition : public cTransition {
public:
    cScriptedTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target);
    ~cScriptedTransition() override;

    // What should_transition() answered the last time the machine asked; empty before the first time and
    // after a call that raised. Reading it runs no script.
    std::optional<bool> GetLastAnswer() const { return m_lastAnswer; }
    // The script object's own attributes, read without running any of its code (see ReadKeptValues).
    virtual std::vector<std::pair<std::string, std::string>> GetKeptValues() const { return {}; }

protected:
    std::optional<bool> m_lastAnswer;
};

// The native part of every script object whose class derives from Vantrel.PythonScriptedTransition; see
// cPythonScriptedActionWrap.
class TRELLWICK_SCRIPT_LOCAL cPythonScriptedTransitionWrap : public cScriptedTransition {
public:
    cPythonScriptedTransitionWrap(PyObject* self, const std::shared_ptr<cState>& source,
                                  const std::shared_ptr<cState>& target);
    ~cPythonScriptedTransitionWrap() override;

    bool ShouldTransition() override;
    std::string GetDescription() const override;

    std::vector<std::pair<std::string, std::string>> GetKeptValues() const override;
    PyObject* GetSelf() const { return m_self; }

private:
    PyObject* m_self;
    cScriptMethod m_shouldTransition{"should_transition"};
};

// The transition a state-machine file makes for a "Python" element: it owns one object of the named script
// class and asks its should_transition() whether to fire.
class TRELLWICK_SCRIPT_LOCAL cPythonScriptedTransition : public cScriptedTransition,
                                                         public cScriptHandleSource {
public:
    // Calls the class with source and target; throws error_already_set (error left pending) when the class
    // is missing or its construction raises.
    // `site` says where the element is in its file, for reports; without one they name the class.
    cPythonScriptedTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                              const std::string& className, const std::string& code, cScriptSite site = {});
    cPythonScriptedTransition(const cPythonScriptedTransition&) = delete;
    cPythonScriptedTransition& operator=(const cPythonScriptedTransition&) = delete;
    ~cPythonScriptedTransition() override;

    bool ShouldTransition() override;
    std::string GetDescription() const override;

    std::vector<std::pair<std::string, std::string>> GetKeptValues() const override;

private:
    cScriptMethod m_shouldTransition{"should_transition"};
};
