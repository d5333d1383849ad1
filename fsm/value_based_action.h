#pragma once

#include "fsm/action.h"

#include <memory>
#include <string>
#include <string_view>

// Built-in actions: combine the owning state's value with a constant operand.
class cValueBasedAction : public cAction {
public:
    cValueBasedAction(const std::shared_ptr<cState>& state, float operand);
    ~cValueBasedAction() override;

    void Execute() override;
    std::string GetDescription() const override;

    float GetOperand() const { return m_operand; }

protected:
    const float m_operand;
};

class cAddAction : public cValueBasedAction {
public:
    using cValueBasedAction::cValueBasedAction;
    void Execute() override;
    std::string GetDescription() const override;
};

class cSubtractAction : public cValueBasedAction {
public:
    using cValueBasedAction::cValueBasedAction;
    void Execute() override;
    std::string GetDescription() const override;
};

class cInverseSubtractAction : public cValueBasedAction {
public:
    using cValueBasedAction::cValueBasedAction;
    void Execute() override;
    std::string GetDescription() const override;
};

class cMultiplyAction : public cValueBasedAction {
public:
    using cValueBasedAction::cValueBasedAction;
    void Execute() override;
    std::string GetDescription() const override;
};

class cDivideAction : public cValueBasedAction {
public:
    using cValueBasedAction::cValueBasedAction;
    void Execute() override;
    std::string GetDescription() const override;
};

class cInverseDivideAction : public cValueBasedAction {
public:
    using cValueBasedAction::cValueBasedAction;
    void Execute() override;
    std::string GetDescription() const override;
};

// The arithmetic action whose file keyword is `kind` ("Add", "Subtract", ...), or empty for any other word.
std::shared_ptr<cValueBasedAction> MakeValueBasedAction(const std::string& kind,
                                                        const std::shared_ptr<cState>& state, float operand);
// Whether `kind` is the file keyword of one of the six arithmetic actions.
bool IsValueBasedActionKind(std::string_view kind);
// The file keyword of one of the six arithmetic classes, or nullptr for any other action.
const char* GetValueBasedActionKeyword(const cAction& action);
