#include "app/views/watched_entity_model.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/document/scene_text.h"
#include "app/document/trellwick_doc.h"
#include "fsm/action.h"
#include "fsm/comparitor.h"
#include "fsm/comparitor_transition.h"
#include "fsm/number_text.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "math/math.h"
#include "network/waypoint_network.h"
#include "record/recording.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "sim/group.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/tick.h"
#include "sim/world.h"

namespace {

// Fixed notation keeps trailing zeros, so 2.5 reads "2.500" and columns do not change form as
// values move.
QString Number(double value, int decimals = 3) {
    return QString::number(value, 'f', decimals);
}

// Taking the array by reference fixes its length at three; a two-element array such as the goal
// does not compile here.
QString Triple(const double (&v)[3]) {
    return QStringLiteral("(%1, %2, %3)").arg(Number(v[0]), Number(v[1]), Number(v[2]));
}

// Casting the first operand makes each subtraction run in double, not just the sum of squares.
double Distance(const Vector3& a, const Vector3& b) {
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double dz = static_cast<double>(b.z) - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AddKeptValues(WatchedEntityModel& model, const QString& state, const QString& element,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        model.keptValues.push_back(
            {element, QString::fromStdString(name), QString::fromStdString(value), state});
    }
}

WatchedEntityModel BuildModel(const CTrellwickDoc& document, const cSquadEntity* entity,
                              const CStateHistory& history, std::uint64_t tick, bool past);

// What a script object keeps lives in the interpreter only as it is now; no recording holds it.
const QString kNotRecorded = QStringLiteral("not recorded for past ticks");

std::vector<std::pair<std::string, std::string>> KeptValuesOf(
    const std::vector<std::pair<std::string, std::string>>& values, bool past) {
    if (!past) {
        return values;
    }
    std::vector<std::pair<std::string, std::string>> unknown;
    for (const auto& [name, value] : values) {
        unknown.emplace_back(name, kNotRecorded.toStdString());
    }
    return unknown;
}

void AddActionValues(WatchedEntityModel& model, const QString& stateName, const char* list,
                     const ActionList& actions, bool past) {
    for (const auto& action : actions) {
        if (const auto* scripted = dynamic_cast<const cScriptedAction*>(action.get())) {
            AddKeptValues(model, stateName,
                          stateName + QStringLiteral(" / ") + QLatin1String(list) + QStringLiteral(" / ") +
                              QString::fromStdString(scripted->GetDescription()),
                          KeptValuesOf(scripted->GetKeptValues(), past));
        }
    }
}

WatchedEntityModel::Transition DescribeTransition(const cTransition& transition, const cState& state,
                                                  bool past) {
    WatchedEntityModel::Transition row;
    const auto target = transition.GetTarget();
    row.target = target ? QString::fromStdString(target->GetName()) : QString();
    if (const auto* compare = dynamic_cast<const cComparitorTransition*>(&transition)) {
        row.kind = QStringLiteral("Comparison");
        row.tests = QStringLiteral("Value ") + QString::fromStdString(transition.GetDescription());
        row.now = QStringLiteral("Value = ") + QString::fromStdString(FormatNumber(state.GetValue()));
        row.holds = compare->GetComparitor().Compare(state.GetValue(), compare->GetThreshold());
    } else if (const auto* scripted = dynamic_cast<const cScriptedTransition*>(&transition)) {
        row.kind = QString::fromStdString(transition.GetDescription());
        row.tests = QStringLiteral("should_transition()");
        row.holds = past ? std::nullopt : scripted->GetLastAnswer();
        row.now = past ? kNotRecorded : row.holds ? (*row.holds ? QStringLiteral("last answered True")
                                          : QStringLiteral("last answered False"))
                            : QStringLiteral("not asked yet");
    } else {
        row.kind = QStringLiteral("Transition");
        row.tests = QString::fromStdString(transition.GetDescription());
        row.now = QStringLiteral("not shown");
    }
    return row;
}

}  // namespace

// Compares only the states found at two successive calls, so several changes between them are
// recorded as one, from the first state to the last. Without a world nothing is touched, and
// entries stay until Clear.
void CStateHistory::Observe(const CTrellwickDoc& document) {
    if (document.GetWorld() == nullptr) {
        return;
    }
    const std::uint64_t tick = document.GetTickCount();
    for (const cSquadEntity* squadEntity : SquadOf(*document.GetWorld())) {
        std::shared_ptr<cState> state;
        if (squadEntity->m_stateMachine != nullptr) {
            state = squadEntity->m_stateMachine->GetCurrentState();
        }
        const QString name = state ? QString::fromStdString(state->GetName()) : QString();
        auto [it, added] = m_entries.try_emplace(squadEntity);
        Entry& entry = it->second;
        // The first sighting is a baseline, not a change. A state first seen at tick 40 counts as
        // entered at 40, even if the machine was already in it earlier.
        if (added) {
            entry.hadState = state != nullptr;
            entry.state = state;
            entry.stateName = name;
            entry.enteredTick = tick;
            continue;
        }
        // A state that went with its machine (expired) counts as left, even if its address comes back.
        const bool same =
            entry.hadState ? (!entry.state.expired() && entry.state.lock() == state) : state == nullptr;
        // No state before and none now also counts as the same. A state left and entered again
        // between two calls goes unnoticed, since the pointer is equal.
        if (same) {
            continue;
        }
        // Must come before the entry is overwritten below, as entry.stateName still holds the name
        // of the state being left.
        entry.changes.push_back({tick, entry.stateName, name});
        // The eleventh change brings the size to 11 and drops the oldest, leaving the newest ten
        // in order.
        while (entry.changes.size() > kKeptChanges) {
            entry.changes.pop_front();
        }
        // Kept beside the weak pointer because a pointer that never had a state and one whose
        // state has been freed both lock to null; this flag tells them apart.
        entry.hadState = state != nullptr;
        entry.state = state;
        entry.stateName = name;
        entry.enteredTick = tick;
    }
}

// The pointer leads into the map. Later observations only add entries or update them in place, so
// it stays valid until Clear.
const CStateHistory::Entry* CStateHistory::Find(const cEntity* entity) const {
    const auto it = m_entries.find(entity);
    return it == m_entries.end() ? nullptr : &it->second;
}

void CStateHistory::Set(const cEntity* entity, Entry entry) {
    m_entries[entity] = std::move(entry);
}

CStateHistory::Entry HistoryFromRecording(const cRecording& recording, std::uint32_t lane,
                                          std::uint64_t tick, const std::shared_ptr<cState>& current) {
    CStateHistory::Entry entry;
    entry.state = current;
    entry.hadState = current != nullptr;
    entry.stateName = current ? QString::fromStdString(current->GetName()) : QString();
    entry.enteredTick = recording.GetFirstTick();
    const std::span<const StateChange> changes = recording.GetStateChanges();
    // Events are in tick order: from the last one up to `tick` backwards, until ten are found.
    auto end = std::upper_bound(changes.begin(), changes.end(), tick,
                                [](std::uint64_t at, const StateChange& change) { return at < change.tick; });
    bool entered = false;
    for (auto it = end; it != changes.begin();) {
        --it;
        if (it->entity != lane || it->from == it->to) {
            continue;
        }
        if (!entered) {
            entry.enteredTick = it->tick;
            entered = true;
        }
        entry.changes.push_front({it->tick, QString::fromStdString(recording.Name(it->from)),
                                  QString::fromStdString(recording.Name(it->to))});
        if (entry.changes.size() == CStateHistory::kKeptChanges) {
            break;
        }
    }
    return entry;
}

WatchedEntityModel BuildWatchedEntityModel(const CTrellwickDoc& document, const cSquadEntity* entity,
                                           const CStateHistory& history) {
    return BuildModel(document, entity, history, document.GetTickCount(), false);
}

WatchedEntityModel BuildWatchedEntityModel(const CTrellwickDoc& document, const cSquadEntity* entity,
                                           const CStateHistory& history, std::uint64_t tick) {
    return BuildModel(document, entity, history, tick, true);
}

namespace {

WatchedEntityModel BuildModel(const CTrellwickDoc& document, const cSquadEntity* entity,
                              const CStateHistory& history, std::uint64_t tick, bool past) {
    WatchedEntityModel model;
    model.tick = tick;
    if (entity == nullptr) {
        return model;
    }
    model.hasEntity = true;
    model.name = EntityName(document, *entity);
    model.kind = EntityKind(*entity);
    model.id = entity->m_id;
    const Vector3& p = entity->m_position;
    const Vector3& v = entity->m_velocity;
    model.position[0] = p.x;
    model.position[1] = p.y;
    model.position[2] = p.z;
    model.velocity[0] = v.x;
    model.velocity[1] = v.y;
    model.velocity[2] = v.z;
    model.speed = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                            static_cast<double>(v.z) * v.z);
    // The way the heading arrow points, as the network view draws it.
    const Vector4 forward =
        Transform(Vector3{1.0f, 0.0f, 0.0f}, RotationFromQuaternion(entity->m_orientation));
    model.heading =
        std::atan2(static_cast<double>(forward.y), static_cast<double>(forward.x)) * 180.0 / std::numbers::pi;

    // The route: the waypoint steered to, the path after it, then the goal. Only an entity that something
    // steers walks one: the leader has no behavior, so a path or goal the network's opening gave it is
    // never walked and no remaining length is shown for it.
    model.hasGoal = !entity->m_behaviors.empty();
    model.goal[0] = entity->m_goal.x;
    model.goal[1] = entity->m_goal.y;
    const cWaypointNetwork* network = document.GetNetwork();
    Vector3 at = entity->m_position;
    const auto walkTo = [&](const UniqueId& id) {
        const cWaypoint* waypoint = network != nullptr ? network->GetWaypoint(id) : nullptr;
        ++model.routeWaypoints;
        if (waypoint != nullptr) {
            model.remainingLength += Distance(at, waypoint->m_position);
            at = waypoint->m_position;
        }
    };
    if (model.hasGoal) {
        if (!entity->m_currentWaypoint.IsNull()) {
            model.nextWaypoint = QString::fromStdString(entity->m_currentWaypoint.ToString());
            walkTo(entity->m_currentWaypoint);
        }
        for (const UniqueId& id : entity->m_path) {
            walkTo(id);
        }
        model.remainingLength += Distance(at, entity->m_goal);
    }

    const CStateHistory::Entry* entry = history.Find(entity);
    if (entry != nullptr) {
        model.recentChanges.assign(entry->changes.begin(), entry->changes.end());
    }
    const cSquadStateMachine* machine = entity->m_stateMachine;
    if (machine == nullptr) {
        return model;
    }
    const CTrellwickDoc::ScenarioFiles& files = document.GetScenarioFiles();
    model.machineFile = QString::fromStdString(
        model.kind == QStringLiteral("Squad Leader") ? files.leaderMachine : files.memberMachine);
    const auto& current = machine->GetCurrentState();
    if (current) {
        model.currentState = QString::fromStdString(current->GetName());
        if (entry != nullptr && entry->state.lock() == current && model.tick >= entry->enteredTick) {
            model.ticksInState = model.tick - entry->enteredTick;
            model.secondsInState = TicksToSeconds(model.ticksInState);
        }
        for (const auto& transition : current->GetTransitions()) {
            if (transition) {
                model.transitions.push_back(DescribeTransition(*transition, *current, past));
            }
        }
    }
    for (const auto& state : machine->GetStates()) {
        if (!state) {
            continue;
        }
        const QString stateName = QString::fromStdString(state->GetName());
        model.keptValues.push_back({stateName, QStringLiteral("Value"),
                                    QString::fromStdString(FormatNumber(state->GetValue())), stateName});
        AddActionValues(model, stateName, "On Enter", state->GetEnterActions(), past);
        AddActionValues(model, stateName, "Iterate", state->GetIterateActions(), past);
        AddActionValues(model, stateName, "On Exit", state->GetExitActions(), past);
        for (const auto& transition : state->GetTransitions()) {
            if (const auto* scripted = dynamic_cast<const cScriptedTransition*>(transition.get())) {
                AddKeptValues(model, stateName,
                              stateName + QStringLiteral(" / Transition / ") +
                                  QString::fromStdString(scripted->GetDescription()),
                              KeptValuesOf(scripted->GetKeptValues(), past));
            }
        }
    }
    return model;
}

}  // namespace

std::vector<WatchedEntityModel::Row> WatchedEntityModel::Rows() const {
    std::vector<Row> rows;
    const auto section = [&rows](const QString& title) {
        rows.push_back({title, QString(), QString(), QString()});
    };
    const auto field = [&rows](const QString& label, const QString& value) {
        rows.push_back({rows.empty() ? QString() : rows.back().section, label, value, QString()});
    };
    if (!hasEntity) {
        section(QStringLiteral("Nothing watched"));
        return rows;
    }
    section(QStringLiteral("Entity"));
    field(QStringLiteral("Name"), name);
    field(QStringLiteral("Kind"), kind);
    field(QStringLiteral("Id"), QString::number(id));
    field(QStringLiteral("Position"), Triple(position));
    field(QStringLiteral("Velocity"), Triple(velocity));
    field(QStringLiteral("Speed"), Number(speed));
    field(QStringLiteral("Heading"), Number(heading, 1) + QStringLiteral("\u00B0"));

    section(QStringLiteral("Route"));
    field(QStringLiteral("Goal"), hasGoal ? QStringLiteral("(%1, %2)").arg(Number(goal[0]), Number(goal[1]))
                                          : QStringLiteral("none (the leader stays)"));
    field(QStringLiteral("Waypoints"), QString::number(routeWaypoints));
    field(QStringLiteral("Remaining length"), hasGoal ? Number(remainingLength) : QStringLiteral("none"));
    field(QStringLiteral("Next waypoint"), nextWaypoint.isEmpty() ? QStringLiteral("none") : nextWaypoint);

    section(QStringLiteral("State machine"));
    if (machineFile.isEmpty()) {
        field(QStringLiteral("Machine"), QStringLiteral("none"));
    } else {
        field(QStringLiteral("File"), machineFile);
        field(QStringLiteral("Current state"),
              currentState.isEmpty() ? QStringLiteral("not started") : currentState);
        field(QStringLiteral("In state for"),
              QStringLiteral("%1 ticks (%2 s)").arg(ticksInState).arg(Number(secondsInState)));
    }

    section(QStringLiteral("Transitions"));
    for (const Transition& transition : transitions) {
        const QString holdsText = !transition.holds   ? QStringLiteral("unknown")
                                  : *transition.holds ? QStringLiteral("holds")
                                                      : QStringLiteral("does not hold");
        field(QStringLiteral("To %1 (%2)").arg(transition.target, transition.kind),
              QStringLiteral("%1; %2; %3").arg(transition.tests, transition.now, holdsText));
    }

    section(QStringLiteral("Kept values"));
    // A group per state, the current state's first, then the others in the machine's order.
    const auto keep = [&](const KeptValue& kept) {
        field(kept.element + QStringLiteral(": ") + kept.name, kept.value);
        rows.back().group = kept.state;
    };
    for (const KeptValue& kept : keptValues) {
        if (!currentState.isEmpty() && kept.state == currentState) {
            keep(kept);
        }
    }
    for (const KeptValue& kept : keptValues) {
        if (currentState.isEmpty() || kept.state != currentState) {
            keep(kept);
        }
    }

    section(QStringLiteral("Recent state changes"));
    for (const StateChange& change : recentChanges) {
        field(QStringLiteral("Tick %1").arg(change.tick),
              QStringLiteral("%1 \u2192 %2")
                  .arg(change.from.isEmpty() ? QStringLiteral("(none)") : change.from,
                       change.to.isEmpty() ? QStringLiteral("(none)") : change.to));
    }
    return rows;
}

QString WatchedEntityModel::ToText() const {
    QStringList lines;
    for (const Row& row : Rows()) {
        lines << (row.field.isEmpty() ? row.section : QStringLiteral("  %1: %2").arg(row.field, row.value));
    }
    // join puts breaks only between lines, so the last one is added here; an unwatched model gives
    // "Nothing watched" and a line break.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
