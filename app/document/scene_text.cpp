/*
 * Builds the texts that name entities, their states and their positions, reading the document and
 * the entities without changing either. EntityName finds an entity by its address in the
 * document's squad, while EntityKind goes by its dynamic type alone and so needs no document.
 */
#include "app/document/scene_text.h"

#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"

QString EntityName(const CTrellwickDoc& document, const cEntity& entity) {
    // With no leader the right side is null, which the address of a reference never equals, so the
    // search goes on.
    if (&entity == static_cast<const cEntity*>(document.GetLeader())) {
        return QStringLiteral("Squad Leader");
    }
    if (const cSquadLeaderEntity* leader = document.GetLeader()) {
        const auto& members = leader->m_members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (static_cast<const cEntity*>(members[i]) == &entity) {
                // The number is the place in m_members plus one: the entity at index 1 is "Squad
                // Member 2".
                return QStringLiteral("Squad Member %1").arg(i + 1);
            }
        }
    }
    return dynamic_cast<const cSquadEntity*>(&entity) != nullptr ? QStringLiteral("Squad Entity")
                                                                 : QStringLiteral("Entity");
}

QString EntityKind(const cEntity& entity) {
    if (dynamic_cast<const cSquadMemberEntity*>(&entity) != nullptr) {
        return QStringLiteral("Squad Member");
    }
    if (dynamic_cast<const cSquadLeaderEntity*>(&entity) != nullptr) {
        return QStringLiteral("Squad Leader");
    }
    return QStringLiteral("Unknown");
}

QString CurrentStateName(const cSquadEntity& entity) {
    if (entity.m_stateMachine == nullptr) {
        return QStringLiteral("no state machine");
    }
    // A machine can be there without a current state, so both are tested before a name is read.
    const auto& state = entity.m_stateMachine->GetCurrentState();
    return state ? QString::fromStdString(state->GetName()) : QStringLiteral("not started");
}

QString FormatPoint(const Vector3& point) {
    return QStringLiteral("(%1, %2)").arg(point.x, 0, 'f', 3).arg(point.y, 0, 'f', 3);
}
