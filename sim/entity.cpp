#include "sim/entity.h"

#include <algorithm>
#include <cmath>

#include "sim/allocation_order.h"
#include "sim/behavior.h"
#include "sim/group.h"
#include "sim/render.h"
#include "sim/world.h"

void InsertNeighbour(std::vector<NeighbourEntry>& list, const NeighbourEntry& entry) {
    list.insert(std::upper_bound(list.begin(), list.end(), entry, NeighbourLess), entry);
}

cEntity::cEntity(cWorld* world, std::uint32_t id, float neighbourRadius, float maxSteering, float maxSpeed,
                 float spare, float dampingX, float dampingY, float dampingZ)
    : m_world(world),
      m_neighbourRadius(neighbourRadius),
      m_maxSteering(maxSteering),
      m_maxSpeed(maxSpeed),
      m_damping(dampingX, dampingY, dampingZ),
      m_id(id),
      m_neighbourMask(~id),
      m_typeFlags(id),
      m_spare(spare) {}

cEntity::~cEntity() = default;

void cEntity::AddBehavior(cBehavior* behavior) {
    InsertByAllocation(m_behaviors, behavior);
}

bool cEntity::IsNeighbour(const cEntity& other, float& distance) const {
    distance = EntityDistance(*this, other);
    return distance < m_neighbourRadius;
}

void cEntity::RefreshNeighbours() {
    m_groupNeighbours.clear();
    m_worldNeighbours.clear();
    cNeighbourIndex* index = m_world != nullptr ? &m_world->GetNeighbourIndex() : nullptr;
    if (index == nullptr || !index->FindGroupNeighbours(*this, m_groupNeighbours)) {
        RefreshGroupNeighboursByScan();
    }
    if (index == nullptr || !index->FindWorldNeighbours(*this, m_worldNeighbours)) {
        RefreshWorldNeighboursByScan();
    }
}

void cEntity::RefreshGroupNeighboursByScan() {
    m_groupNeighbours.clear();
    if (m_group == nullptr) {
        return;
    }
    for (cEntity* other : m_group->m_entities) {
        float distance = 0.0f;
        if (other != this && IsNeighbour(*other, distance)) {
            InsertNeighbour(m_groupNeighbours, {distance, other});
        }
    }
}

void cEntity::RefreshWorldNeighboursByScan() {
    m_worldNeighbours.clear();
    if (m_world == nullptr) {
        return;
    }
    for (const cGroup* group : m_world->m_groups) {
        for (cEntity* other : group->m_entities) {
            // The entity itself, and every entity that shares its id, fails the mask, so the scan of
            // its own group ends when it reaches itself.
            if ((other->m_typeFlags & m_neighbourMask) == 0) {
                break;
            }
            float distance = 0.0f;
            if (IsNeighbour(*other, distance)) {
                InsertNeighbour(m_worldNeighbours, {distance, other});
            }
        }
    }
}

bool cEntity::WantsNeighbourLists() const {
    if (m_world != nullptr && m_world->m_buildEveryNeighbourList) {
        return true;
    }
    return std::any_of(m_behaviors.begin(), m_behaviors.end(),
                       [](const cBehavior* behavior) { return behavior->ReadsNeighbourLists(); });
}

void cEntity::Update(float dt) {
    // The position moves with the velocity of the previous tick.
    m_position += m_velocity * dt;
    if (m_world != nullptr) {
        m_world->GetNeighbourIndex().NoteMoved(*this);
    }

    if (WantsNeighbourLists()) {
        RefreshNeighbours();
    } else {
        // Nobody reads them this tick; emptied rather than kept, so no list points at an entity
        // that has since gone.
        m_groupNeighbours.clear();
        m_worldNeighbours.clear();
    }

    // By index: a behavior may attach further behaviors while it runs.
    for (std::size_t i = 0; i < m_behaviors.size(); ++i) {
        m_behaviors[i]->Update(dt, *this);
    }

    // The steering is a velocity change per tick, not per second; nobody clears it, so a value left
    // by the previous tick stays in force.
    if (Length(m_steering) > m_maxSteering) {
        m_steering = Normalize(m_steering) * m_maxSteering;
    }
    m_velocity += m_steering;
    m_velocity.x *= m_damping.x;
    m_velocity.y *= m_damping.y;
    m_velocity.z *= m_damping.z;
    if (Length(m_velocity) > m_maxSpeed) {
        m_velocity = Normalize(m_velocity) * m_maxSpeed;
    }

    if (Length(m_velocity) > 0.01f) {
        Orient(Normalize(m_velocity));
    }
}

void cEntity::Orient(const Vector3& d) {
    m_orientation = QuaternionFromYawPitchRoll(std::atan2(d.x, d.z),
                                               std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)), 0.0f);
}

void cEntity::Render(cRenderDevice& device) {
    if (m_model == nullptr) {
        return;
    }
    m_model->m_transform = RotationTranslation(m_orientation, m_position);
    device.SetWorldTransform(m_model->m_transform);
    m_model->Draw(device);
}
