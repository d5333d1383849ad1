#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CTrellwickDoc;
class cEntity;
class cRecording;
class cSquadEntity;
class cState;

// What the inspector shows of one entity at one tick, as plain values. The inspector's view draws only
// this; it is filled from the live document by BuildWatchedEntityModel, and can as well be filled from a
// recording of a past tick.
struct WatchedEntityModel {
    struct Transition {
        QString target;             // the target state's name
        QString kind;               // "Comparison", or the script class of a scripted transition
        QString tests;              // "Value >= 10.000", "should_transition()"
        QString now;                // the tested value now, or a script's last answer
        std::optional<bool> holds;  // whether it holds now; for a script, its last answer (empty: not asked)
    };
    struct KeptValue {
        QString element;  // "Walking" (a state), "Walking / Iterate / Wander" (an element of it)
        QString name;     // "Value", or the script object's attribute
        QString value;
        QString state;    // the state it belongs to: "Walking"
    };
    struct StateChange {
        std::uint64_t tick = 0;
        QString from;
        QString to;
    };
    // One line of the inspector: a section heading (field empty) or a field with its value; a field with
    // a group stands under that group's heading within its section (the kept values, by state).
    struct Row {
        QString section;
        QString field;
        QString value;
        QString group;
    };

    bool hasEntity = false;  // false: nothing watched; every other field is empty
    std::uint64_t tick = 0;  // the tick these values are of
    QString name;            // "Squad Member 2"
    QString kind;            // "Squad Member"
    std::uint32_t id = 0;
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    double speed = 0;
    double heading = 0;  // degrees, anticlockwise from the x axis in the world's frame

    bool hasGoal = false;        // false: nothing steers the entity (the leader), so it walks no route
    double goal[2] = {0, 0};
    int routeWaypoints = 0;      // the current waypoint (if any) and those after it
    double remainingLength = 0;  // from the entity along the route to the goal
    QString nextWaypoint;        // id of the waypoint steered to; empty for none

    QString machineFile;   // empty without a machine
    QString currentState;  // empty without a machine or before it started
    std::uint64_t ticksInState = 0;
    double secondsInState = 0;
    std::vector<KeptValue> keptValues;       // state by state, in the machine's order
    std::vector<Transition> transitions;     // of the current state, in the machine's order
    std::vector<StateChange> recentChanges;  // the last ten, oldest first

    // Everything above as the inspector lists it, section by section: what the current state does first
    // (its transitions right after the machine, its kept values before every other state's), so that a
    // machine of thousands of states still shows them at once.
    std::vector<Row> Rows() const;
    // The rows as text, one "field: value" a line under each section heading, for copying.
    QString ToText() const;
};

// Keeps, for every squad entity, when its current state was entered and its last state changes. Told after
// every tick (Observe); it reads the states and changes nothing.
class CStateHistory {
public:
    static constexpr std::size_t kKeptChanges = 10;

    struct Entry {
        std::weak_ptr<cState> state;  // weak: a reload may free the machine under it
        bool hadState = false;
        QString stateName;
        std::uint64_t enteredTick = 0;
        std::deque<WatchedEntityModel::StateChange> changes;
    };

    // Compares every squad entity's current state with the one last seen, at the document's tick count.
    void Observe(const CTrellwickDoc& document);
    void Clear() { m_entries.clear(); }
    // Null for an entity never observed.
    const Entry* Find(const cEntity* entity) const;
    // Puts `entry` in place of what was observed of `entity` (a history read back from a recording).
    void Set(const cEntity* entity, Entry entry);

private:
    std::map<const cEntity*, Entry> m_entries;
};

// The history of entity `lane` (its place in squad order) up to and including `tick`, read from the
// recording the way CStateHistory would have seen it live: a transition back into the same state is no
// change. `current` is the state object the entity shows at that tick. Before the first tick held (ticks a
// cap has dropped) nothing is known, so the time in state counts from there.
CStateHistory::Entry HistoryFromRecording(const cRecording& recording, std::uint32_t lane,
                                          std::uint64_t tick, const std::shared_ptr<cState>& current);

// The model of `entity` (null: nothing watched) as the document has it now.
WatchedEntityModel BuildWatchedEntityModel(const CTrellwickDoc& document, const cSquadEntity* entity,
                                           const CStateHistory& history);
// The same for the document's world showing `tick` (a past tick on show): the time in state counts to it.
WatchedEntityModel BuildWatchedEntityModel(const CTrellwickDoc& document, const cSquadEntity* entity,
                                           const CStateHistory& history, std::uint64_t tick);
