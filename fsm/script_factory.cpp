/*
 * Keeps one factory pointer for the whole program, null until set, in a function-local static
 * behind both accessors.
 */
#include "fsm/script_factory.h"

namespace {

cScriptFactory*& RegisteredFactory() {
    static cScriptFactory* factory = nullptr;
    return factory;
}

}  // namespace

void SetScriptFactory(cScriptFactory* factory) {
    RegisteredFactory() = factory;
}

cScriptFactory* GetScriptFactory() {
    return RegisteredFactory();
}
