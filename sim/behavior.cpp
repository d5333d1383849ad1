/*
 * Supplies the name a behavior reports unless its class overrides GetName.
 */
#include "sim/behavior.h"

cBehavior::~cBehavior() = default;

std::string cBehavior::GetName() const {
    return "Base Behavior";
}
