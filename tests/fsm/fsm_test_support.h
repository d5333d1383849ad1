#pragma once

#include "fsm/action.h"
#include "fsm/script_factory.h"
#include "fsm/state.h"
#include "fsm/state_machine.h"
#include "fsm/transition.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fsm_test {

// A folder of this test process's own under the temporary folder (ending with '/'), so that files the tests
// write there meet no other process's; it goes when the process ends.
inline std::string PrivateTempDir() {
    struct Folder {
        Folder() {
            std::string pattern = std::filesystem::temp_directory_path() / "fsm_test_XXXXXX";
            if (mkdtemp(pattern.data())) {
                path = pattern;
            }
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) {
                std::filesystem::remove_all(path, ignored);
            }
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path.empty() ? std::filesystem::temp_directory_path().string() + "/" : folder.path + "/";
}

// Loads `text` into `machine`; the result of Load.
inline bool LoadText(cStateMachine& machine, const std::string& text) {
    std::istringstream in(text);
    return machine.Load(in);
}

// The current state's name and value, for comparing whole runs.
struct Snapshot {
    std::string state;
    float value;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Current(const cStateMachine& machine) {
    const auto& state = machine.GetCurrentState();
    return {state ? state->GetName() : "", state ? state->GetValue() : 0.0f};
}

// Appends its label to a shared log when run; shows what ran in which order.
class cLoggingAction : public cAction {
public:
    cLoggingAction(const std::shared_ptr<cState>& state, std::vector<std::string>& log, std::string label)
        : cAction(state), m_log(log), m_label(std::move(label)) {}
    void Execute() override { m_log.push_back(m_label); }

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

// Logs each test and answers with `passes`, which a test may change between steps.
class cLoggingTransition : public cTransition {
public:
    cLoggingTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                       std::vector<std::string>& log, std::string label, bool initiallyPasses)
        : cTransition(source, target), passes(initiallyPasses), m_log(log), m_label(std::move(label)) {}
    bool ShouldTransition() override {
        m_log.push_back(m_label);
        return passes;
    }

    bool passes;

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

// What the scripting layer would make: an element that remembers the text it came from.
class cStubScriptedAction : public cAction, public cScriptSource {
public:
    cStubScriptedAction(const std::shared_ptr<cState>& state, std::string name, std::string code)
        : cAction(state), m_name(std::move(name)), m_code(std::move(code)) {}
    std::string GetDescription() const override { return m_name; }
    const std::string& GetScriptName() const override { return m_name; }
    const std::string& GetScriptCode() const override { return m_code; }

private:
    std::string m_name, m_code;
};

class cStubScriptedTransition : public cTransition, public cScriptSource {
public:
    cStubScriptedTransition(const std::shared_ptr<cState>& source, const std::shared_ptr<cState>& target,
                            std::string name, std::string code)
        : cTransition(source, target), m_name(std::move(name)), m_code(std::move(code)) {}
    bool ShouldTransition() override { return true; }
    std::string GetDescription() const override { return m_name; }
    const std::string& GetScriptName() const override { return m_name; }
    const std::string& GetScriptCode() const override { return m_code; }

private:
    std::string m_name, m_code;
};

// Records what the reader hands over; each failure mode can be switched on.
class cRecordingFactory : public cScriptFactory {
public:
    bool RunScript(const std::string& name, const std::string& code) override {
        runs.push_back({name, code});
        return runSucceeds;
    }
    std::shared_ptr<cAction> CreateAction(const std::shared_ptr<cState>& owner, const std::string& className,
                                          const std::string& code) override {
        if (throwOnCreate) {
            throw std::runtime_error("no class " + className);
        }
        if (!createSucceeds) {
            return nullptr;
        }
        return std::make_shared<cStubScriptedAction>(owner, className, code);
    }
    std::shared_ptr<cTransition> CreateTransition(const std::shared_ptr<cState>& source,
                                                  const std::shared_ptr<cState>& target,
                                                  const std::string& className,
                                                  const std::string& code) override {
        if (throwOnCreate) {
            throw std::runtime_error("no class " + className);
        }
        if (!createSucceeds) {
            return nullptr;
        }
        return std::make_shared<cStubScriptedTransition>(source, target, className, code);
    }

    struct Run {
        std::string name, code;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;
    bool runSucceeds = true;
    bool createSucceeds = true;
    bool throwOnCreate = false;
};

}  // namespace fsm_test
