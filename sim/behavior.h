#pragma once

#include <string>

class cEntity;

// A steering rule attached to entities. Behaviors are not owned by the entities that carry them:
// one object may serve many entities at once and must outlive all of them.
class cBehavior {
public:
    virtual ~cBehavior();

    // Called once per tick for every entity that carries the behavior.
    virtual void Update(float dt, cEntity& entity) = 0;
    virtual std::string GetName() const;
};
