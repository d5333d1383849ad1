#include "record/world_state.h"

#include <cstring>

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "record/column.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// Has to agree with cDigest::F32, which hashes the bits: a plain == would call 0.0 and -0.0 equal
// although their digests differ.
bool SameVector(const Vector3& a, const Vector3& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool SameQuaternion(const Quaternion& a, const Quaternion& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z) && SameBits(a.w, b.w);
}

// FNV-1a, 64 bits: fixed constants, so every process of every build gets the same digest.
class cDigest {
public:
    void Bytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_hash ^= bytes[i];
            m_hash *= 0x100000001b3ull;
        }
    }
    // Split by shifting, lowest byte first, so the digest does not depend on the machine's byte
    // order.
    void U64(std::uint64_t value) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        }
        Bytes(bytes, sizeof bytes);
    }
    void U32(std::uint32_t value) { U64(value); }
    void F32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        U32(bits);
    }
    void Vec(const Vector3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // The length goes in first so that neighbouring texts cannot run together: "ab" then "c" feeds
    // in different bytes from "a" then "bc".
    void Text(const std::string& text) {
        U64(text.size());
        Bytes(text.data(), text.size());
    }
    void Id(const UniqueId& id) {
        U32(id.m_data1);
        U32(id.m_data2);
        U32(id.m_data3);
        Bytes(id.m_data4.data(), id.m_data4.size());
    }
    std::uint64_t Get() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

}  // namespace

bool operator==(const StateValue& a, const StateValue& b) {
    return a.name == b.name && SameBits(a.value, b.value) && SameBits(a.initialValue, b.initialValue);
}

bool operator==(const EntityState& a, const EntityState& b) {
    return a.kind == b.kind && SameVector(a.position, b.position) && SameVector(a.velocity, b.velocity) &&
           SameQuaternion(a.orientation, b.orientation) && SameVector(a.steering, b.steering) &&
           SameVector(a.goal, b.goal) && SameBits(a.targetTime, b.targetTime) && a.colour == b.colour &&
           a.waypoint == b.waypoint && a.path == b.path && a.hasMachine == b.hasMachine &&
           a.state == b.state && a.states == b.states;
}

bool operator==(const WorldState& a, const WorldState& b) {
    return a.tick == b.tick && a.entities == b.entities;
}

// Sets every field of `out`, which may still hold another entity or an earlier tick.
void TakeEntityState(const cSquadEntity& entity, EntityState& out) {
    out.kind = SquadRoleName(SquadRoleOf(entity));
    out.position = entity.m_position;
    out.velocity = entity.m_velocity;
    out.orientation = entity.m_orientation;
    out.steering = entity.m_steering;
    out.goal = entity.m_goal;
    out.targetTime = entity.m_targetTime;
    out.colour = entity.m_colour;
    out.waypoint = entity.m_currentWaypoint;
    out.path.assign(entity.m_path.begin(), entity.m_path.end());
    const cSquadStateMachine* machine = entity.m_stateMachine;
    out.hasMachine = machine != nullptr;
    // Cleared up front, so that an entity with no machine, or a machine with no current state,
    // does not keep the name from the last use of `out`.
    out.state.clear();
    if (machine == nullptr) {
        out.states.clear();
        return;
    }
    if (machine->GetCurrentState()) {
        out.state = machine->GetCurrentState()->GetName();
    }
    const StateList& states = machine->GetStates();
    out.states.resize(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        out.states[i].name = states[i]->GetName();
        out.states[i].value = states[i]->GetValue();
        out.states[i].initialValue = states[i]->GetInitialValue();
    }
}

void ApplyEntityState(const EntityState& state, cSquadEntity& entity) {
    entity.m_position = state.position;
    entity.m_velocity = state.velocity;
    entity.m_orientation = state.orientation;
    entity.m_steering = state.steering;
    entity.m_goal = state.goal;
    entity.m_targetTime = state.targetTime;
    entity.m_colour = state.colour;
    entity.m_currentWaypoint = state.waypoint;
    entity.m_path.assign(state.path.begin(), state.path.end());
    cSquadStateMachine* machine = entity.m_stateMachine;
    if (machine == nullptr) {
        return;
    }
    // The machine may have been reloaded since: values go to the states of the same name.
    StateList& states = machine->GetStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const StateValue* value = i < state.states.size() && state.states[i].name == states[i]->GetName()
                                      ? &state.states[i]
                                      : nullptr;
        if (value != nullptr) {
            states[i]->SetValue(value->value);
            states[i]->SetInitialValue(value->initialValue);
        }
    }
    machine->ShowCurrentState(state.state.empty() ? nullptr : machine->FindState(state.state));
}

WorldState TakeWorldState(const cWorld& world, std::uint64_t tick) {
    WorldState state;
    state.tick = tick;
    // An entity's place in this order is its only identity in the copy, so states compare sensibly
    // only if both list their entities the same way.
    const std::vector<cSquadEntity*> order = SquadOf(world);
    state.entities.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        TakeEntityState(*order[i], state.entities[i]);
    }
    return state;
}

// The order of these calls is part of the result: digests can be compared only when both were made
// from the same fields in the same order. Each list is preceded by its length, which marks where
// it ends and the next field begins.
std::uint64_t DigestWorldState(const WorldState& state) {
    cDigest digest;
    digest.U64(state.tick);
    digest.U64(state.entities.size());
    for (const EntityState& entity : state.entities) {
        digest.Text(entity.kind);
        digest.Vec(entity.position);
        digest.Vec(entity.velocity);
        digest.F32(entity.orientation.x);
        digest.F32(entity.orientation.y);
        digest.F32(entity.orientation.z);
        digest.F32(entity.orientation.w);
        digest.Vec(entity.steering);
        digest.Vec(entity.goal);
        digest.F32(entity.targetTime);
        digest.U32(entity.colour);
        digest.Id(entity.waypoint);
        digest.U64(entity.path.size());
        for (const UniqueId& id : entity.path) {
            digest.Id(id);
        }
        // Tells an entity without a machine from one whose machine has no states, since both leave
        // `state` and `states` empty.
        digest.U32(entity.hasMachine ? 1 : 0);
        digest.Text(entity.state);
        digest.U64(entity.states.size());
        for (const StateValue& value : entity.states) {
            digest.Text(value.name);
            digest.F32(value.value);
            digest.F32(value.initialValue);
        }
    }
    return digest.Get();
}

std::string FirstDifference(const WorldState& a, const WorldState& b) {
    if (a.tick != b.tick) {
        return "tick";
    }
    if (a.entities.size() != b.entities.size()) {
        return "entity count";
    }
    for (std::size_t i = 0; i < a.entities.size(); ++i) {
        const EntityState& x = a.entities[i];
        const EntityState& y = b.entities[i];
        const std::string who = "entity " + std::to_string(i) + " (" + x.kind + ") ";
        // The list is searched from the top, so its order decides the answer: if position and goal
        // both differ, only position is named.
        const struct {
            const char* name;
            bool same;
        } fields[] = {
            {"kind", x.kind == y.kind},
            {"position", SameVector(x.position, y.position)},
            {"velocity", SameVector(x.velocity, y.velocity)},
            {"orientation", SameQuaternion(x.orientation, y.orientation)},
            {"steering", SameVector(x.steering, y.steering)},
            {"goal", SameVector(x.goal, y.goal)},
            {"target time", SameBits(x.targetTime, y.targetTime)},
            {"colour", x.colour == y.colour},
            {"waypoint", x.waypoint == y.waypoint},
            {"path", x.path == y.path},
            {"machine", x.hasMachine == y.hasMachine},
            {"state", x.state == y.state},
            {"state values", x.states == y.states},
        };
        for (const auto& field : fields) {
            if (!field.same) {
                return who + field.name;
            }
        }
    }
    return {};
}
