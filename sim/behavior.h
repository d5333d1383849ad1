#pragma once

#include <cstdint>
#include <string>

#include "sim/allocation_order.h"

class cEntity;

// A steering rule attached to entities. Behaviors are not owned by the entities that carry them:
// one object may serve many entities at once and must outlive all of them.
class cBehavior {
public:
    virtual ~cBehavior();

    // Called once per tick for every entity that carries the behavior.
    virtual void Update(float dt, cEntity& entity) = 0;
    virtual std::string GetName() const;

    // An entity runs its behaviors in the order they were made.
    std::uint64_t GetAllocationNumber() const { return m_allocationNumber.Get(); }

private:
    cAllocationNumber m_allocationNumber;
};
