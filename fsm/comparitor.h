#pragma once

#include <memory>
#include <string>
#include <string_view>

// A comparison of a state's value (left) with a threshold (right). Exact single-precision IEEE comparison:
// with a NaN operand only "!=" holds.
class cComparitor {
public:
    virtual bool Compare(float a, float b) const = 0;
    virtual std::string GetSymbol() const = 0;
    // Transitions own their comparitor through this base.
    virtual ~cComparitor() = default;
};

class cLessThanComparitor : public cComparitor {
public:
    bool Compare(float a, float b) const override { return a < b; }
    std::string GetSymbol() const override { return "<"; }
};

class cLessOrEqualComparitor : public cComparitor {
public:
    bool Compare(float a, float b) const override { return a <= b; }
    std::string GetSymbol() const override { return "<="; }
};

class cEqualComparitor : public cComparitor {
public:
    bool Compare(float a, float b) const override { return a == b; }
    std::string GetSymbol() const override { return "=="; }
};

class cNotEqualComparitor : public cComparitor {
public:
    bool Compare(float a, float b) const override { return a != b; }
    std::string GetSymbol() const override { return "!="; }
};

class cGreaterOrEqualComparitor : public cComparitor {
public:
    bool Compare(float a, float b) const override { return a >= b; }
    std::string GetSymbol() const override { return ">="; }
};

class cGreaterThanComparitor : public cComparitor {
public:
    bool Compare(float a, float b) const override { return a > b; }
    std::string GetSymbol() const override { return ">"; }
};

// The comparitor whose symbol is `symbol`, or empty for any other text.
std::unique_ptr<cComparitor> MakeComparitor(const std::string& symbol);
// Whether `symbol` is one of the six comparitor symbols.
bool IsComparitorSymbol(std::string_view symbol);
