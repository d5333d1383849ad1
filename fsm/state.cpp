#include "fsm/state.h"

#include "fsm/action.h"
#include "fsm/comparitor_transition.h"
#include "fsm/script_factory.h"
#include "fsm/state_machine.h"
#include "fsm/text_input.h"
#include "fsm/transition.h"
#include "fsm/value_based_action.h"

#include <ostream>
#include <utility>

namespace {

void RunAll(const ActionList& actions) {
    // By index: the list is re-read after every action, so an action that changes it cannot leave a dangling
    // iterator behind.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        actions[i]->Execute();
    }
}

// The name, length and code text of an embedded script, as they follow a "Python" kind or type.
struct ScriptText {
    std::string name;
    std::string code;
};

bool ReadScriptText(std::istream& in, ScriptText& script) {
    long long length = 0;
    return ReadToken(in, script.name) && ReadLength(in, length) && ReadCode(in, length, script.code);
}

}  // namespace

cState::cState(std::string name) : m_name(std::move(name)) {}

cState::cState(float initialValue, std::string name)
    : m_value(initialValue), m_initialValue(initialValue), m_name(std::move(name)) {}

cState::~cState() = default;

bool cState::CustomHook(void*) {
    return true;
}

bool cState::ReadTag(const std::string&, std::istream&, cStateMachine&) {
    return false;
}

void cState::Start() {
    m_value = m_initialValue;
    RunAll(m_enterActions);
}

void cState::Enter() {
    RunAll(m_enterActions);
}

void cState::Iterate() {
    RunAll(m_iterateActions);
}

void cState::Exit() {
    RunAll(m_exitActions);
}

bool cState::WriteActions(std::ostream& out, const ActionList& actions, const std::string& tag) {
    bool complete = true;
    for (const std::shared_ptr<cAction>& action : actions) {
        const char* keyword = action ? GetValueBasedActionKeyword(*action) : nullptr;
        const auto* script = dynamic_cast<const cScriptSource*>(action.get());
        if (!keyword && !script) {
            // Writing the element tag without a kind the reader knows would spoil the rest of the file.
            complete = false;
            continue;
        }
        out << '<' << tag << "_action>\n";
        if (keyword) {
            const auto& arithmetic = static_cast<const cValueBasedAction&>(*action);
            const std::ios::fmtflags flags = out.flags(std::ios::fmtflags{});
            const std::streamsize precision = out.precision(6);
            out << keyword << '\n' << arithmetic.GetOperand() << '\n';
            out.flags(flags);
            out.precision(precision);
        } else {
            const std::string& code = script->GetScriptCode();
            out << "Python\n" << script->GetScriptName() << '\n' << code.size() << '\n' << code;
        }
    }
    return complete;
}

bool cState::ReadAction(std::istream& in, ActionList& actions, const std::shared_ptr<cState>& owner) {
    std::string kind;
    if (!ReadToken(in, kind)) {
        return false;
    }
    if (kind == "Python") {
        ScriptText script;
        cScriptFactory* factory = GetScriptFactory();
        if (!ReadScriptText(in, script) || !factory || !factory->RunScript(script.name, script.code)) {
            return false;
        }
        std::shared_ptr<cAction> action = factory->CreateAction(owner, script.name, script.code);
        if (!action) {
            return false;
        }
        actions.push_back(std::move(action));
        return true;
    }
    float operand = 0.0f;
    if (!ReadNumber(in, operand)) {
        return false;
    }
    std::shared_ptr<cAction> action = MakeValueBasedAction(kind, owner, operand);
    if (!action) {
        return false;  // an unknown kind: Update would call every entry, so no placeholder goes in
    }
    actions.push_back(std::move(action));
    return true;
}

bool cState::ReadTransition(std::istream& in, cStateMachine& machine, const std::shared_ptr<cState>& owner) {
    std::string type;
    std::string targetName;
    if (!ReadToken(in, type) || !ReadToken(in, targetName)) {
        return false;
    }
    // A name that names no state gives an empty target; such a transition never fires.
    const std::shared_ptr<cState> target = machine.FindState(targetName);
    std::shared_ptr<cTransition> transition;
    if (type == "Python") {
        ScriptText script;
        cScriptFactory* factory = GetScriptFactory();
        if (!ReadScriptText(in, script) || !factory || !factory->RunScript(script.name, script.code)) {
            return false;
        }
        transition = factory->CreateTransition(owner, target, script.name, script.code);
    } else {
        float threshold = 0.0f;
        if (!ReadNumber(in, threshold)) {
            return false;
        }
        if (std::unique_ptr<cComparitor> comparitor = MakeComparitor(type)) {
            transition =
                std::make_shared<cComparitorTransition>(owner, target, threshold, std::move(comparitor));
        }
    }
    if (!transition) {
        return false;
    }
    m_transitions.push_back(std::move(transition));
    return true;
}

bool cState::Read(std::istream& in, cStateMachine& machine) {
    // The machine's own pointer to this state owns the block's actions and is the source of its transitions.
    const std::shared_ptr<cState> owner = machine.FindState(*this);
    if (!owner) {
        return false;
    }
    std::string token;
    std::string ignoredName;
    float initialValue = 0.0f;
    if (!ReadToken(in, token) || token != "<state>" || !ReadToken(in, ignoredName) ||
        !ReadNumber(in, initialValue)) {
        return false;
    }
    m_initialValue = initialValue;
    while (ReadToken(in, token)) {
        if (token == "</state>") {
            return true;
        }
        bool ok = false;
        if (token == "<enter_action>") {
            ok = ReadAction(in, m_enterActions, owner);
        } else if (token == "<iterate_action>") {
            ok = ReadAction(in, m_iterateActions, owner);
        } else if (token == "<exit_action>") {
            ok = ReadAction(in, m_exitActions, owner);
        } else if (token == "<trans>") {
            ok = ReadTransition(in, machine, owner);
        } else {
            ok = ReadTag(token, in, machine);
        }
        if (!ok) {
            return false;
        }
    }
    return false;  // the input ended inside the block
}
