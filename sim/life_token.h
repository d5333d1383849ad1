#pragma once

#include <memory>

// Dies with the object that holds it, so that whoever keeps a weak reference to it (the entity objects
// scripts are given, a reader that kept something worked out from a world) can tell that the object is gone,
// even when a new one is made at the same address. A copy is a new object with a token of its own.
class cLifeToken {
public:
    cLifeToken() : m_token(std::make_shared<char>('\0')) {}
    cLifeToken(const cLifeToken&) : cLifeToken() {}
    cLifeToken& operator=(const cLifeToken&) { return *this; }

    std::weak_ptr<const void> Watch() const { return m_token; }

private:
    std::shared_ptr<const char> m_token;
};
