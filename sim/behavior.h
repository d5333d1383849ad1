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

    // Whether the behavior reads the neighbour lists of the entities it steers. The lists are the
    // costliest part of an entity's update, so an entity builds them only while one of its behaviors
    // reads them; a behavior that does not say is taken to read them.
    virtual bool ReadsNeighbourLists() const { return true; }

    // An entity runs its behaviors in the order they were made.
    std::uint64_t GetAllocationNumber() const { return m_allocationNumber.Get(); }

private:
    cAllocationNumber m_allocationNumber;
};
