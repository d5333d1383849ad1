/*
 * Turns the text of a comparison symbol into a new comparitor owned by the caller, and tells
 * whether a text is such a symbol. Both functions match the whole text exactly, and their two
 * lists of symbols must be kept the same.
 */
#include "fsm/comparitor.h"

std::unique_ptr<cComparitor> MakeComparitor(const std::string& symbol) {
    if (symbol == "<") {
        return std::make_unique<cLessThanComparitor>();
    }
    if (symbol == "<=") {
        return std::make_unique<cLessOrEqualComparitor>();
    }
    if (symbol == "==") {
        return std::make_unique<cEqualComparitor>();
    }
    if (symbol == "!=") {
        return std::make_unique<cNotEqualComparitor>();
    }
    if (symbol == ">=") {
        return std::make_unique<cGreaterOrEqualComparitor>();
    }
    if (symbol == ">") {
        return std::make_unique<cGreaterThanComparitor>();
    }
    // An empty text or one with a blank beside the symbol also ends here, so a caller must test
    // the result before comparing with it.
    return nullptr;
}

bool IsComparitorSymbol(std::string_view symbol) {
    return symbol == "<" || symbol == "<=" || symbol == "==" || symbol == "!=" || symbol == ">=" ||
           symbol == ">";
}
