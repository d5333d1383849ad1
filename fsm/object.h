#pragma once

// Common root of everything a state machine is made of, so that the tree view and the scripting layer can
// hold any of them through one type.
class cObject {
public:
    virtual ~cObject() = default;
};
