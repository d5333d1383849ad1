#include "app/document/trellwick_doc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>

#include "app/document/data_files.h"
#include "app/document/file_safety.h"
#include "app/document/load_report.h"
#include "app/document/view_hints.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "script/machine_loader.h"
#include "script/script_debugger.h"
#include "script/script_engine.h"
#include "sim/group.h"
#include "sim/pathfind_behavior.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// Every squad entity is built alike: id 1, neighbour radius 20, steering 1, speed 5, spare 2 (5 x 0.4),
// damping (1, 1, 0).
constexpr std::uint32_t kEntityId = 1;
constexpr float kNeighbourRadius = 20.0f;
constexpr float kMaxSteering = 1.0f;
constexpr float kMaxSpeed = 5.0f;
constexpr float kSpare = 5.0f * 0.4f;
constexpr int kMemberCount = 3;

const Vector3 kLeaderPosition{34.0f, 10.0f, 0.0f};

// The current state of an entity's machine, or none.
const cState* CurrentState(const cSquadEntity* entity) {
    if (entity == nullptr || entity->m_stateMachine == nullptr) {
        return nullptr;
    }
    return entity->m_stateMachine->GetCurrentState().get();
}

// PickRandomPointOfInterest needs a point other than the excluded one; without one there is no answer.
bool CanPick(const PointOfInterestMap& map, const UniqueId& excluded) {
    for (const auto& entry : map) {
        if (entry.first != excluded) {
            return true;
        }
    }
    return false;
}

// The entity as the window names it: the leader, or a member by its place in the squad from 1 (which is also
// its entity number in a trace).
std::string EntityLabel(const cSquadLeaderEntity* leader, const cEntity& entity) {
    if (leader != nullptr) {
        if (&entity == static_cast<const cEntity*>(leader)) {
            return "Squad Leader";
        }
        for (std::size_t i = 0; i < leader->m_members.size(); ++i) {
            if (static_cast<const cEntity*>(leader->m_members[i]) == &entity) {
                return "Squad Member " + std::to_string(i + 1);
            }
        }
    }
    return "An entity outside the squad";
}

// Shortest text that reads back as the same float, as the trace writes it: "inf", "-inf" and "nan" included.
void AppendNumber(std::string& out, float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

std::string LostEntityText(const std::string& label, std::uint64_t tick, const Vector3& p) {
    std::string text = label + ": in tick " + std::to_string(tick) + " its position became (";
    AppendNumber(text, p.x);
    text += ", ";
    AppendNumber(text, p.y);
    text += ", ";
    AppendNumber(text, p.z);
    text += "), which is no point on the map; the squad goes on without it";
    return text;
}

std::string StuckEntityText(const std::string& label, std::uint64_t tick, const cSquadEntity& entity, float dt) {
    std::string text = label + ": in tick " + std::to_string(tick) + " it stands at (";
    AppendNumber(text, entity.m_position.x);
    text += ", ";
    AppendNumber(text, entity.m_position.y);
    text += ", ";
    AppendNumber(text, entity.m_position.z);
    text += "), so far out that a step of ";
    AppendNumber(text, entity.m_maxSpeed * dt);
    text += " no longer moves it; it cannot reach its goal at (";
    AppendNumber(text, entity.GetGoal().x);
    text += ", ";
    AppendNumber(text, entity.GetGoal().y);
    text += ", ";
    AppendNumber(text, entity.GetGoal().z);
    text += ")";
    return text;
}

}  // namespace

CTrellwickDoc::CTrellwickDoc() = default;

CTrellwickDoc::~CTrellwickDoc() {
    DeleteScenario();
}

void CTrellwickDoc::ReportLostEntities(float dt) {
    for (const cGroup* group : m_world->m_groups) {
        for (const cEntity* entity : group->m_entities) {
            if (std::find(m_lostEntities.begin(), m_lostEntities.end(), entity) != m_lostEntities.end()) {
                continue;
            }
            const Vector3& p = entity->m_position;
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
                m_lostEntities.push_back(entity);
                Notice(LostEntityText(EntityLabel(m_leader, *entity), m_tickCount, p));
                continue;
            }
            const cSquadEntity* squadEntity = entity->AsSquad();
            if (squadEntity != nullptr && squadEntity->CannotReachGoal(dt)) {
                m_lostEntities.push_back(entity);
                Notice(StuckEntityText(EntityLabel(m_leader, *entity), m_tickCount, *squadEntity, dt));
            }
        }
    }
}

void CTrellwickDoc::DeleteScenario() {
    // The machines go first: their scripts may still reach the entities they drive.
    if (m_world != nullptr) {
        for (cSquadEntity* entity : SquadOf(*m_world)) {
            entity->m_stateMachine = nullptr;
        }
    }
    m_stateMachines.clear();
    m_lostEntities.clear();
    m_watchedEntity = nullptr;
    m_leader = nullptr;
    delete m_world;
    m_world = nullptr;
    delete m_pathfindBehavior;
    m_pathfindBehavior = nullptr;
    delete m_network;
    m_network = nullptr;
    ClearPointsOfInterest(m_pointsOfInterest);
}

void CTrellwickDoc::ShowScriptError(const std::string& errorText, const std::string& details) {
    MessageBox("Script Error!\n" + errorText, "Script Error!", details);
}

cSquadStateMachine* CTrellwickDoc::LoadStateMachine(cSquadEntity* entity, const std::string& file,
                                                    const std::string& failureMessage,
                                                    bool* failsForEveryReader) {
    const std::string path = FindDataFile(file);
    MachineLoadResult loaded = LoadMachineFile(entity, path, false);
    for (const std::string& warning : LoadWarnings(path, loaded.diagnostics, loaded.scriptWarnings)) {
        if (m_shownReports.IsNew(warning)) {
            Notice(warning);
        }
    }
    if (!loaded) {
        ReportLoadFailure(*loaded.failure, failureMessage);
        if (failsForEveryReader != nullptr) {
            *failsForEveryReader = loaded.failure->FailsForEveryReader();
        }
        return nullptr;
    }
    m_stateMachines.push_back(std::move(loaded.machine));
    return m_stateMachines.back().get();
}

void CTrellwickDoc::ReportLoadFailure(const MachineLoadFailure& failure, const std::string& failureMessage) {
    if (!m_shownReports.IsNew(LoadFailureKey(failure))) {
        return;
    }
    // The boxes say what they always said, each with the reason beside it; the last one carries the
    // details, so a reader of the error stream meets them once, after the boxes' fixed texts.
    const std::string details = LoadFailureDetails(failure);
    switch (failure.kind) {
        case MachineLoadFailure::Kind::kUnreadable:
        case MachineLoadFailure::Kind::kTooLarge:
        case MachineLoadFailure::Kind::kRefused:
            // The reader said no: the message, then the interpreter's own report of what failed, when the
            // failure was a script that would not run.
            LeadingMessageBox(failureMessage, "Bummer.", details);
            ShowScriptError(failure.report, details);
            break;
        case MachineLoadFailure::Kind::kScript:
            ShowScriptError(failure.report, details);
            break;
        case MachineLoadFailure::Kind::kError:
            ShowScriptError(failure.reason, details);
            break;
    }
}

void CTrellwickDoc::StartStateMachine(cSquadStateMachine* machine) {
    if (machine == nullptr) {
        return;
    }
    // A machine whose first enter actions fail is kept: the failure is reported like any script error.
    if (auto failure = StartMachine(*machine)) {
        ReportLoadFailure(*failure, {});
    }
}

void CTrellwickDoc::ReadNetwork(std::istream& in, const std::string& path) {
    // What was read before the fault stays, as it always did; the notice says where reading stopped, so a
    // network that came out smaller than its file is never a silent surprise.
    wpn::ReadError error;
    if (!m_network->Read(in, error) && error.Failed()) {
        Notice(path + ':' + std::to_string(error.line) + ": error: " + error.message);
    }
}

void CTrellwickDoc::NoticeUnreachablePoints(const std::string& path) {
    if (const std::string warning = UnreachablePointsWarning(path, *m_network, m_pointsOfInterest);
        !warning.empty()) {
        Notice(warning);
    }
}

bool CTrellwickDoc::NewDocument() {
    if (!CDocument::OnNewDocument()) {
        return false;
    }
    m_paused = true;
    DeleteScenario();
    m_shownReports = {};
    m_tickCount = 0;
    m_simulatedTime = 0.0;

    m_network = new cWaypointNetwork();
    m_world = new cWorld();
    auto* group = new cGroup(m_world);
    m_world->AddGroup(group);
    m_pathfindBehavior = new cPathfindBehavior(0.2f, 1.0f, 1.5f, 5.0f, Vector3{0.0f, 0.0f, 1.0f}, m_network);

    // A network file that is not a regular file (a FIFO, a device) is read as a missing one: not at all.
    if (const std::string network = FindDataFile(m_files.network); InputFileProblem(network).empty()) {
        std::ifstream in(network);
        ReadNetwork(in, network);
        ClearPointsOfInterest(m_pointsOfInterest);
        ReadPointsOfInterest(m_pointsOfInterest, in);
        NoticeUnreachablePoints(network);
    }
    ++m_networkRevision;

    // With fewer than two points of interest there is no journey to make: the squad stands where it starts.
    const cPointOfInterest* start = nullptr;
    const cPointOfInterest* goal = nullptr;
    if (CanPick(m_pointsOfInterest, UniqueId{})) {
        start = FindPointOfInterest(m_pointsOfInterest,
                                    PickRandomPointOfInterest(m_pointsOfInterest, UniqueId{}));
    }
    if (start != nullptr && CanPick(m_pointsOfInterest, start->m_id)) {
        goal = FindPointOfInterest(m_pointsOfInterest,
                                   PickRandomPointOfInterest(m_pointsOfInterest, start->m_id));
    }
    const Vector3 startPosition = start != nullptr ? start->m_position : Vector3{};
    const Vector3 goalPosition = goal != nullptr ? goal->m_position : Vector3{};

    auto* leader = new cSquadLeaderEntity(m_world, kEntityId, kNeighbourRadius, kMaxSteering, kMaxSpeed,
                                          kSpare, 1.0f, 1.0f, 0.0f);
    m_leader = leader;
    leader->m_pointsOfInterest = &m_pointsOfInterest;
    leader->m_orientation = Quaternion{0.0f, 0.0f, 1.0f, 0.0f};
    leader->m_goalPoint = const_cast<cPointOfInterest*>(goal);
    cSquadStateMachine* leaderMachine =
        LoadStateMachine(leader, m_files.leaderMachine, "Unable to Load SquadLeader state machine.");
    StartStateMachine(leaderMachine);
    leader->m_position = kLeaderPosition;
    leader->m_stateMachine = leaderMachine;
    leader->m_network = m_network;
    group->AddEntity(leader);

    // Every member reads the same file: once it failed in a way that is every reader's, the others are not
    // made to fail again (a file whose code loops would be waited for once per member).
    bool memberFileFailed = false;
    for (int i = 0; i < kMemberCount; ++i) {
        auto* member = new cSquadMemberEntity(m_world, kEntityId, kNeighbourRadius, kMaxSteering, kMaxSpeed,
                                              kSpare, 1.0f, 1.0f, 0.0f);
        cSquadStateMachine* machine =
            memberFileFailed
                ? nullptr
                : LoadStateMachine(member, m_files.memberMachine, "Unable to Load SquadMember state machine.",
                                   &memberFileFailed);
        member->AddBehavior(m_pathfindBehavior);
        member->m_position =
            Vector3{startPosition.x, startPosition.y + static_cast<float>(i), startPosition.z};
        member->m_network = m_network;
        StartStateMachine(machine);
        member->m_stateMachine = machine;
        group->AddEntity(member);
        leader->AddMember(member);
        if (m_watchedEntity == nullptr) {
            m_watchedEntity = member;
        }
        if (goal != nullptr) {
            WaypointPath path;
            if (m_network->FindPath(startPosition, goalPosition, cWaypointVisibilityFunctor(), path)) {
                member->m_path = path;
                member->m_goal = goalPosition;
            }
        } else {
            member->m_goal = member->m_position;  // nowhere to go: brake where it stands
        }
    }

    SetPaused(false);
    return true;
}

bool CTrellwickDoc::OpenDocument(const std::string& path, const std::string& shownAs) {
    const std::string& name = shownAs.empty() ? path : shownAs;
    NotifyWorldAboutToChange();
    m_paused = true;
    if (!CDocument::OnOpenDocument(path)) {
        return false;
    }
    if (m_network == nullptr || m_world == nullptr) {
        // Opened before any scenario exists (a file named on the command line): build it first.
        if (!NewDocument()) {
            return false;
        }
        m_paused = true;
    }

    m_network->Clear();
    ++m_networkRevision;
    const cPointOfInterest* goal = nullptr;
    {
        std::ifstream in(path);
        ReadNetwork(in, name);
        ClearPointsOfInterest(m_pointsOfInterest);
        ReadPointsOfInterest(m_pointsOfInterest, in);
        NoticeUnreachablePoints(name);
        if (CanPick(m_pointsOfInterest, UniqueId{})) {
            goal = FindPointOfInterest(m_pointsOfInterest,
                                       PickRandomPointOfInterest(m_pointsOfInterest, UniqueId{}));
        }
    }
    const Vector3 goalPosition = goal != nullptr ? goal->m_position : Vector3{};

    if (m_leader != nullptr) {
        m_leader->m_network = m_network;
        // The old goal point went with the old map.
        m_leader->m_goalPoint = const_cast<cPointOfInterest*>(goal);
    }
    const std::vector<cSquadEntity*> squad = SquadOf(*m_world);
    for (cSquadEntity* entity : squad) {
        entity->m_network = m_network;
    }
    if (goal == nullptr) {
        // No point of interest to head for: stop where it stands rather than chase stale ids.
        StopSquad(squad);
    } else {
        // An entity the new network has no route for heads straight for the goal: the route it had named
        // waypoints of the old network, and keeping it left it walking nowhere while the leader waited.
        SendSquadTo(squad, m_network, goalPosition, NoRoute::kHeadStraight);
    }

    SetPathName(name);
    SetPaused(false);
    if (m_runListener != nullptr) {
        m_runListener->OnNetworkOpened(*this, path);
    }
    return true;
}

void CTrellwickDoc::RetireStateMachine(cSquadEntity* entity, std::unique_ptr<cSquadStateMachine> machine) {
    if (m_runListener != nullptr && machine) {
        m_runListener->OnMachineRetired(*this, entity, std::move(machine));
    }
}

void CTrellwickDoc::NotifyWorldAboutToChange() {
    if (m_runListener != nullptr) {
        m_runListener->OnWorldAboutToChange(*this);
    }
}

void CTrellwickDoc::NotifyMachinesReloaded() {
    if (m_runListener != nullptr) {
        m_runListener->OnMachinesReloaded(*this);
    }
}

CRunListener::~CRunListener() = default;

void CRunListener::OnScriptInput(CTrellwickDoc&, const ScriptInputPlace&, const std::string&) {}
std::string CRunListener::RefusesAction(const std::vector<ActionFile>&) const {
    return {};
}

namespace {

// The file as the journal would carry it; one that cannot be looked at counts as empty, as its reading
// would find nothing.
ActionFile AsActionFile(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return ActionFile{std::filesystem::path(path).filename().string(), error ? 0 : std::uint64_t{size}};
}

}  // namespace

std::string CTrellwickDoc::RefusalOfOpen(const std::string& path) const {
    return m_runListener != nullptr ? m_runListener->RefusesAction({AsActionFile(path)}) : std::string();
}

std::string CTrellwickDoc::RefusalOfReload() const {
    if (m_runListener == nullptr) {
        return {};
    }
    return m_runListener->RefusesAction({AsActionFile(FindDataFile(m_files.leaderMachine)),
                                         AsActionFile(FindDataFile(m_files.memberMachine))});
}

void CTrellwickDoc::Tick(float dt) {
    // While a script call is stopped in the debugger, its tick is still open: a timer message that arrives
    // meanwhile must not start another one inside it.
    if (m_paused || m_world == nullptr || cScriptDebugger::Get().IsStopped()) {
        return;
    }
    const cState* before = CurrentState(m_watchedEntity);
    ++m_tickCount;
    cScriptDebugger::Get().OnTickBegins();
    m_simulatedTime += static_cast<double>(dt);
    // The tick is recorded before the error box is shown: the box lets other messages in while it is open.
    std::string failure;
    std::string details;
    bool failed = false;
    try {
        m_world->Update(dt);
    } catch (const error_already_set&) {
        const cScriptReport report = GetScriptEngine().TakeScriptReport();
        failure = report.text;
        if (!report.IsEmpty()) {
            details = report.Details();
        }
        m_lastScriptReport = report;
        failed = true;
    } catch (const std::exception& error) {
        failure = error.what();
        m_lastScriptReport = cScriptReport();
        m_lastScriptReport.text = failure;
        m_lastScriptReport.reason = failure;
        failed = true;
    }
    // A script error can cut a tick short after some entities moved.
    ReportLostEntities(dt);
    if (failed) {
        m_paused = true;
        m_stoppedByScriptError = true;
        if (m_runListener != nullptr) {
            m_runListener->OnTicked(*this, &failure);
        }
        ShowScriptError(failure, details);
        return;
    }
    if (m_runListener != nullptr) {
        m_runListener->OnTicked(*this, nullptr);
    }
    if (m_watchedEntity != nullptr && CurrentState(m_watchedEntity) != before) {
        UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
    }
}

std::unique_ptr<cSquadStateMachine> CTrellwickDoc::ReplaceStateMachine(
    cSquadEntity* entity, std::unique_ptr<cSquadStateMachine> machine) {
    if (entity == nullptr) {
        return machine;
    }
    std::unique_ptr<cSquadStateMachine> old;
    const auto it = std::find_if(m_stateMachines.begin(), m_stateMachines.end(),
                                 [entity](const auto& held) { return held.get() == entity->m_stateMachine; });
    if (it != m_stateMachines.end()) {
        old = std::move(*it);
        m_stateMachines.erase(it);
    }
    entity->m_stateMachine = machine.get();
    if (machine) {
        m_stateMachines.push_back(std::move(machine));
    }
    return old;
}

void CTrellwickDoc::SetWatchedEntity(cSquadEntity* entity) {
    m_watchedEntity = entity;
    UpdateAllViews(nullptr, hints::kWatchedEntityChanged);
}

cPointOfInterest* CTrellwickDoc::GetLeaderGoalPoint() const {
    return m_leader != nullptr ? m_leader->m_goalPoint : nullptr;
}
