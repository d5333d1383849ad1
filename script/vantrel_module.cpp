#include "script/vantrel_module.h"

#include "fsm/action.h"
#include "fsm/squad_state.h"
#include "fsm/state.h"
#include "fsm/transition.h"
#include "script/pybind11_internals.h"
#include "script/scripted_action.h"
#include "script/scripted_transition.h"
#include "sim/entity.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// pybind11's metaclass refuses an object of a script class whose __init__ did not call the base
// __init__. A scripted action or transition may do without its native part as long as it never asks for
// its states, so these two classes get a metaclass that is pybind11's own minus that refusal; the methods
// that need the native part check for it themselves.
// `plain` is a class of the module with pybind11's default metaclass.
py::object MakeLenientMetaclass(py::handle plain) {
    PyObject* defaultMetaclass = reinterpret_cast<PyObject*>(Py_TYPE(plain.ptr()));
    py::dict body;
    body["__call__"] =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type)).attr("__call__");
    body["__module__"] = "Vantrel";
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(defaultMetaclass)))(
        "pybind11_lenient_type", py::make_tuple(py::handle(defaultMetaclass)), body);
}

// The native part of `self`, a script object of class `Native` (registered with `scriptName`), or a
// TypeError when the object's __init__ never built it.
template <typename Native>
const Native& NativePart(py::handle self, const char* scriptName) {
    if (!py::isinstance<Native>(self)) {
        throw py::type_error(std::string("descriptor requires a '") + scriptName + "' object");
    }
    const Native* native = vantrel_internals::BuiltNativePart<Native>(self);
    if (native == nullptr) {
        throw py::type_error(std::string(scriptName) + ".__init__() was not called, so this " +
                             Py_TYPE(self.ptr())->tp_name + " object has no states");
    }
    return *native;
}

// The script objects that a state exclusively owns, through the proxies in its lists. The state's script
// object owns the state, the state its proxies, a proxy its script object, and that object usually keeps
// the state it was given: a cycle through native code that the interpreter's collector cannot see. Showing
// it these edges, but only while nothing besides the one script object owns the state and nothing besides
// the state owns the proxy, lets it collect such cycles once the machine has let go of its states.
template <typename Proxy, typename List>
int VisitExclusiveProxies(const List& list, visitproc visit, void* arg) {
    for (const auto& element : list) {
        if (element.use_count() == 1) {
            if (const auto* proxy = dynamic_cast<const Proxy*>(element.get())) {
                Py_VISIT(proxy->GetInstance().ptr());
            }
        }
    }
    return 0;
}

template <typename Holder>
int VisitStateEdges(const Holder& holder, visitproc visit, void* arg) {
    if (holder.use_count() != 1) {
        return 0;
    }
    const cState& state = *holder;
    for (const ActionList* list :
         {&state.GetEnterActions(), &state.GetIterateActions(), &state.GetExitActions()}) {
        if (const int result = VisitExclusiveProxies<cPythonScriptedAction>(*list, visit, arg)) {
            return result;
        }
    }
    return VisitExclusiveProxies<cPythonScriptedTransition>(state.GetTransitions(), visit, arg);
}

int TraverseState(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    using vantrel_internals::NativeHolderOf;
    if (const auto* squad = NativeHolderOf<std::shared_ptr<cSquadState>>(self, typeid(cSquadState))) {
        return VisitStateEdges(*squad, visit, arg);
    }
    if (const auto* plain = NativeHolderOf<std::shared_ptr<cState>>(self, typeid(cState))) {
        return VisitStateEdges(*plain, visit, arg);
    }
    return 0;  // not built, or mixed with another native class by a script: left alone
}

// The edges above are all owned through the one shared pointer; the collector breaks the cycle by
// clearing the script objects on it, whose release then frees the state.
int ClearState(PyObject*) {
    return 0;
}

// pybind11's own deallocation, which the type would have inherited from its base.
destructor g_pybind11Dealloc = nullptr;

// pybind11's own deallocation does not take the object out of the collector's lists first; the native
// destructors it runs may run scripts, and a collection then must not meet a half-destroyed object.
void DeallocState(PyObject* self) {
    PyObject_GC_UnTrack(self);
    g_pybind11Dealloc(self);
}

void EnableStateCollection(PyHeapTypeObject* heapType) {
    PyTypeObject* type = &heapType->ht_type;
    // Called before the type is ready, when it has not yet inherited its base's deallocation.
    g_pybind11Dealloc = type->tp_base->tp_dealloc;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = TraverseState;
    type->tp_clear = ClearState;
    type->tp_dealloc = DeallocState;
}

// Entities take the nine arguments of their native constructor; the entity refers to its world by plain
// pointer, so the world object is kept alive as long as the entity object.
template <typename Entity>
auto EntityConstructor() {
    return py::init([](cWorld& world, std::uint32_t id, float neighbourRadius, float maxSteering,
                       float maxSpeed, float spare, float dampingX, float dampingY, float dampingZ) {
        return std::make_shared<Entity>(&world, id, neighbourRadius, maxSteering, maxSpeed, spare, dampingX,
                                        dampingY, dampingZ);
    });
}

int AsScriptInt(bool value) {
    return value ? 1 : 0;
}

// The deleter of the shared pointers through which scripts see the entities they do not own (those the
// group owns): it deletes nothing, and keeps the entity's life token and id, so that a script that kept
// the object past the entity's end (in a global, an atexit handler, a thread) is refused instead of
// reaching freed memory.
struct cEntityHandle {
    std::weak_ptr<const void> life;
    std::uint32_t id = 0;
    void operator()(const cEntity*) const {}
};

[[noreturn]] void ThrowGone(const std::string& what) {
    PyErr_SetString(PyExc_ReferenceError, what.c_str());
    throw py::error_already_set();
}

// The entity of a squad state as state.entity() hands it out: a ReferenceError when it is gone, null when
// there is none; watched from here on, so that a later call learns when it goes.
cSquadEntity* EntityOfState(cSquadState& state) {
    if (state.IsEntityGone()) {
        ThrowGone("the entity of state " + state.GetName() +
                  " no longer exists: its world was rebuilt, or the program is closing");
    }
    cSquadEntity* entity = state.GetEntity();
    if (entity != nullptr && !state.IsEntityWatched()) {
        state.WatchEntity(entity->GetLifeToken());
    }
    return entity;
}

// The entity behind a script's object, or a ReferenceError when the object is a handle whose entity is gone.
template <typename Entity>
Entity& Live(const std::shared_ptr<Entity>& self) {
    if (const auto* handle = std::get_deleter<cEntityHandle>(self);
        handle != nullptr && handle->life.expired()) {
        ThrowGone("entity " + std::to_string(handle->id) +
                  " no longer exists: its world was rebuilt, or the program is closing");
    }
    return *self;
}

template <typename Holder, typename Entity>
bool IsDeadHandle(PyObject* object) {
    const auto* holder = vantrel_internals::NativeHolderOf<Holder>(object, typeid(Entity));
    const auto* handle = holder != nullptr ? std::get_deleter<cEntityHandle>(*holder) : nullptr;
    return handle != nullptr && handle->life.expired();
}

// A script's object for `entity`, which the group owns. pybind11 gives every address one object; an object
// left from an entity that died at this same address is a dead handle, which must go on refusing every
// call however long a script keeps it, so it is taken out of pybind11's table and the entity gets an
// object of its own.
py::object HandOut(cSquadEntity& entity) {
    std::vector<PyObject*> dead;
    auto range = py::detail::get_internals().registered_instances.equal_range(static_cast<void*>(&entity));
    for (auto it = range.first; it != range.second; ++it) {
        auto* object = reinterpret_cast<PyObject*>(it->second);
        if (IsDeadHandle<std::shared_ptr<cSquadEntity>, cSquadEntity>(object) ||
            IsDeadHandle<std::shared_ptr<cSquadLeaderEntity>, cSquadLeaderEntity>(object)) {
            dead.push_back(object);
        }
    }
    for (PyObject* object : dead) {
        vantrel_internals::ForgetAddressOf(object);
    }
    const std::shared_ptr<cSquadEntity> handle(&entity, cEntityHandle{entity.GetLifeToken(), entity.m_id});
    return py::cast(handle);
}

// The squad entity's script methods, each refused once the entity is gone.
template <typename Entity, typename Call>
auto Checked(Call call) {
    return [call](const std::shared_ptr<Entity>& self) { return call(Live(self)); };
}

// What an editor shows for each class and member; Vantrel.pyi carries the same texts, word for word, for
// the editors that read stubs in place of the module.
namespace doc {
const char* const kState =
    "A state of a state machine: a number that its actions work on and its transitions test.\n"
    "State(initial_value, name) makes a state of the script's own, outside any machine.";
const char* const kValue = "The state's working value; writing it changes the running state at once.";
const char* const kInitialValue = "The value the machine's start puts into value.";
const char* const kWorld = "A world of the script's own, empty; nothing adds it to the running simulation.";
const char* const kEntity =
    "An entity of a world. Entity(world, id, neighbour_radius, max_steering, max_speed, spare, damping_x,\n"
    "damping_y, damping_z) makes an entity of the script's own, outside the running simulation.";
const char* const kSquadEntity =
    "A squad entity as a member's state machine sees it; the leader is one too. The tests answer 1 or 0.";
const char* const kWaypointReached =
    "1 when the entity is within its current waypoint's radius + 0.75, else 0.";
const char* const kGoalReached = "1 when the entity is closer than 1.5 to its goal point, else 0.";
const char* const kHasValidWaypoint = "1 when the entity is steering to a waypoint, else 0.";
const char* const kHasValidPath = "1 when waypoints remain after the current one, else 0.";
const char* const kOnWaitingForCommand =
    "Shows the entity in light green (150, 255, 150): it waits for a command.";
const char* const kOnWaypointReached =
    "Shows the entity in the colour stored in its current waypoint's blind data.";
const char* const kOnGoalReached = "Shows the entity in light red (255, 150, 150): it has reached its goal.";
const char* const kSquadLeaderEntity = "The squad's leader, as the states of the leader's machine give it.";
const char* const kSendSquadToRandomPoi =
    "Picks a point of interest other than the one the squad is at or heading for, and plans a route\n"
    "there for every member.";
const char* const kSquadArrivedAtGoal =
    "1 when every member is closer than 1.5 to its goal (also for a squad without members), else 0.";
const char* const kSquadState =
    "A state of a squad entity's machine: the states the program hands to scripts are of this class.\n"
    "SquadState(entity, name) makes a state of the script's own, with value and initial value 0.";
const char* const kEntityOfState =
    "The entity whose machine holds the state: a SquadLeaderEntity in the leader's machine, a\n"
    "SquadEntity in a member's.";
const char* const kAction = "A built-in action that does nothing; not the base of PythonScriptedAction.";
const char* const kScriptedAction =
    "Base of a scripted action class: calling PythonScriptedAction.__init__(self, state) from the class's\n"
    "own __init__ gives its objects state(). The program calls execute(self) of the class on every run of "
    "the\n"
    "action.";
const char* const kStateOfAction = "The state that owns the action; None once that state no longer exists.";
const char* const kTransition =
    "A built-in transition that never fires; not the base of PythonScriptedTransition.";
const char* const kScriptedTransition =
    "Base of a scripted transition class: calling PythonScriptedTransition.__init__(self, source, target)\n"
    "from the class's own __init__ gives its objects source() and target(). The program calls\n"
    "should_transition(self) of the class, which answers a truth value or an integer.";
const char* const kSource = "The state the transition leaves; None once that state no longer exists.";
const char* const kTarget =
    "The state the transition enters; None when the file names a state the machine does not have, or\n"
    "once that state no longer exists.";
}  // namespace doc

void DefineModule(py::module_& m) {
    // 1. State
    py::class_<cState, std::shared_ptr<cState>>(m, "State", doc::kState,
                                                py::custom_type_setup(EnableStateCollection))
        .def(py::init<float, std::string>())
        .def_property("value", &cState::GetValue, &cState::SetValue, doc::kValue)
        .def_property("initial_value", &cState::GetInitialValue, &cState::SetInitialValue,
                      doc::kInitialValue);

    // 2. World
    py::class_<cWorld, std::shared_ptr<cWorld>>(m, "World", doc::kWorld).def(py::init<>());

    // 3. Entity
    py::class_<cEntity, std::shared_ptr<cEntity>>(m, "Entity", doc::kEntity)
        .def(EntityConstructor<cEntity>(), py::keep_alive<1, 2>());

    // 4. SquadEntity. Its tests answer with the integers 1 and 0, as scripts have always seen them.
    py::class_<cSquadEntity, cEntity, std::shared_ptr<cSquadEntity>>(m, "SquadEntity", doc::kSquadEntity)
        .def(EntityConstructor<cSquadEntity>(), py::keep_alive<1, 2>())
        .def("waypoint_reached", Checked<cSquadEntity>([](cSquadEntity& entity) {
                 return AsScriptInt(entity.WaypointReached());
             }),
             doc::kWaypointReached)
        .def("goal_reached",
             Checked<cSquadEntity>([](cSquadEntity& entity) { return AsScriptInt(entity.GoalReached()); }),
             doc::kGoalReached)
        .def("has_valid_waypoint", Checked<cSquadEntity>([](cSquadEntity& entity) {
                 return AsScriptInt(entity.HasValidWaypoint());
             }),
             doc::kHasValidWaypoint)
        .def("has_valid_path",
             Checked<cSquadEntity>([](cSquadEntity& entity) { return AsScriptInt(entity.HasValidPath()); }),
             doc::kHasValidPath)
        .def("on_waiting_for_command",
             Checked<cSquadEntity>([](cSquadEntity& entity) { entity.OnWaitingForCommand(); }),
             doc::kOnWaitingForCommand)
        .def("on_waypoint_reached",
             Checked<cSquadEntity>([](cSquadEntity& entity) { entity.OnWaypointReached(); }),
             doc::kOnWaypointReached)
        .def("on_goal_reached", Checked<cSquadEntity>([](cSquadEntity& entity) { entity.OnGoalReached(); }),
             doc::kOnGoalReached);

    // 5. SquadLeaderEntity
    py::class_<cSquadLeaderEntity, cSquadEntity, std::shared_ptr<cSquadLeaderEntity>>(m, "SquadLeaderEntity",
                                                                                      doc::kSquadLeaderEntity)
        .def(EntityConstructor<cSquadLeaderEntity>(), py::keep_alive<1, 2>())
        .def("send_squad_to_random_poi",
             Checked<cSquadLeaderEntity>([](cSquadLeaderEntity& leader) { leader.SendSquadToRandomPoi(); }),
             doc::kSendSquadToRandomPoi)
        .def("squad_arrived_at_goal", Checked<cSquadLeaderEntity>([](cSquadLeaderEntity& leader) {
                 return AsScriptInt(leader.SquadArrivedAtGoal());
             }),
             doc::kSquadArrivedAtGoal);

    // 6. SquadState. The state refers to its entity by plain pointer, so a script's entity object is kept
    // alive as long as the state object. entity() hands out the existing entity without owning it (the
    // group owns its entities), as a handle that is refused once the entity is gone; so is entity() of a
    // state kept longer than its entity.
    py::class_<cSquadState, cState, std::shared_ptr<cSquadState>>(m, "SquadState", doc::kSquadState)
        .def(py::init([](const std::shared_ptr<cSquadEntity>& entity, std::string name) {
                 auto state = std::make_shared<cSquadState>(&Live(entity), std::move(name));
                 state->WatchEntity(entity->GetLifeToken());
                 return state;
             }),
             py::keep_alive<1, 2>())
        .def(
            "entity",
            [](cSquadState& state) -> py::object {
                cSquadEntity* entity = EntityOfState(state);
                return entity != nullptr ? HandOut(*entity) : py::none();
            },
            doc::kEntityOfState);

    // 7. Action
    py::class_<cAction>(m, "Action", doc::kAction).def(py::init<const std::shared_ptr<cState>&>());

    // 8. PythonScriptedAction
    py::object lenient = MakeLenientMetaclass(py::type::of<cAction>());
    py::class_<cScriptedAction, cPythonScriptedActionWrap>(m, "PythonScriptedAction", doc::kScriptedAction,
                                                           py::metaclass(lenient))
        .def(
            "__init__",
            [](vantrel_internals::NativeSlot& part, const std::shared_ptr<cState>& state) {
                vantrel_internals::ConstructNativePart(part, [&](PyObject* self) {
                    return static_cast<cScriptedAction*>(new cPythonScriptedActionWrap(self, state));
                });
            },
            vantrel_internals::NewStyleConstructor())
        .def(
            "state",
            [](py::handle self) {
                return NativePart<cScriptedAction>(self, "PythonScriptedAction").GetState();
            },
            doc::kStateOfAction);

    // 9. Transition
    py::class_<cTransition>(m, "Transition", doc::kTransition)
        .def(py::init<const std::shared_ptr<cState>&, const std::shared_ptr<cState>&>());

    // 10. PythonScriptedTransition
    py::class_<cScriptedTransition, cPythonScriptedTransitionWrap>(
        m, "PythonScriptedTransition", doc::kScriptedTransition, py::metaclass(lenient))
        .def(
            "__init__",
            [](vantrel_internals::NativeSlot& part, const std::shared_ptr<cState>& source,
               const std::shared_ptr<cState>& target) {
                vantrel_internals::ConstructNativePart(part, [&](PyObject* self) {
                    return static_cast<cScriptedTransition*>(
                        new cPythonScriptedTransitionWrap(self, source, target));
                });
            },
            vantrel_internals::NewStyleConstructor())
        .def(
            "source",
            [](py::handle self) {
                return NativePart<cScriptedTransition>(self, "PythonScriptedTransition").GetSource();
            },
            doc::kSource)
        .def(
            "target",
            [](py::handle self) {
                return NativePart<cScriptedTransition>(self, "PythonScriptedTransition").GetTarget();
            },
            doc::kTarget);
}

// The calls of every tick.
//
// pybind11 reaches a bound method through its dispatcher: a bound method object made for the call, the
// argument records walked, each argument's class looked up by its C++ type in a hash table, a holder copied
// out of the instance, and the same again for every object handed back. The methods that the scripts call on
// every tick (the tests and events of an entity, the state's entity, the action's state and the transition's
// states) are plain CPython methods instead, method descriptors that the interpreter calls straight from the
// script's bytecode: they read the native part of an object of exactly their class from its layout, hand
// back the object that already stands for the result when there is one, and answer as the pybind11 function
// would. Every other call (one given arguments, on an object of another class or of a class a script
// derived, on one whose native part was never built) goes on to pybind11's own function, so its results,
// errors and texts are what they have always been. For that the descriptors are made for any object
// (`object`'s), and leave refusing a wrong one to pybind11.

struct cTickTypes {
    PyTypeObject* squadEntity = nullptr;
    PyTypeObject* leader = nullptr;
    PyTypeObject* state = nullptr;
    PyTypeObject* squadState = nullptr;
    const py::detail::type_info* stateInfo = nullptr;
    const py::detail::type_info* squadStateInfo = nullptr;
    PyTypeObject* action = nullptr;      // PythonScriptedAction
    PyTypeObject* transition = nullptr;  // PythonScriptedTransition
};
// Borrowed from the module of the running interpreter; set again when a new interpreter makes the module.
cTickTypes g_tickTypes;

// What a fast method's body answers: its result (null with the error pending), or that pybind11's function
// is to take the call.
struct cAnswer {
    bool handled;
    PyObject* result;
};
constexpr cAnswer kGeneral{false, nullptr};

cAnswer Handled(PyObject* result) {
    return {true, result};
}

cAnswer Answer(bool value) {
    return Handled(PyLong_FromLong(AsScriptInt(value)));
}

cAnswer AnswerNone() {
    return Handled(Py_NewRef(Py_None));
}

// The live entity of `self` when it is an object of exactly SquadEntity or SquadLeaderEntity with its
// native part; null otherwise. Throws the ReferenceError of Live for a handle whose entity is gone.
cSquadEntity* EntityOf(PyObject* self) {
    using vantrel_internals::SimpleHolder;
    if (Py_TYPE(self) == g_tickTypes.squadEntity) {
        auto* holder = SimpleHolder<std::shared_ptr<cSquadEntity>>(self);
        return holder != nullptr ? &Live(*holder) : nullptr;
    }
    if (Py_TYPE(self) == g_tickTypes.leader) {
        auto* holder = SimpleHolder<std::shared_ptr<cSquadLeaderEntity>>(self);
        return holder != nullptr ? &Live(*holder) : nullptr;
    }
    return nullptr;
}

cSquadLeaderEntity* LeaderOf(PyObject* self) {
    if (Py_TYPE(self) != g_tickTypes.leader) {
        return nullptr;
    }
    auto* holder = vantrel_internals::SimpleHolder<std::shared_ptr<cSquadLeaderEntity>>(self);
    return holder != nullptr ? &Live(*holder) : nullptr;
}

template <bool (cSquadEntity::*Test)() const>
cAnswer EntityTest(PyObject* self) {
    cSquadEntity* entity = EntityOf(self);
    return entity != nullptr ? Answer((entity->*Test)()) : kGeneral;
}

template <void (cSquadEntity::*Event)()>
cAnswer EntityEvent(PyObject* self) {
    cSquadEntity* entity = EntityOf(self);
    if (entity == nullptr) {
        return kGeneral;
    }
    (entity->*Event)();
    return AnswerNone();
}

cAnswer SquadArrivedAtGoal(PyObject* self) {
    cSquadLeaderEntity* leader = LeaderOf(self);
    return leader != nullptr ? Answer(leader->SquadArrivedAtGoal()) : kGeneral;
}

cAnswer SendSquadToRandomPoi(PyObject* self) {
    cSquadLeaderEntity* leader = LeaderOf(self);
    if (leader == nullptr) {
        return kGeneral;
    }
    leader->SendSquadToRandomPoi();
    return AnswerNone();
}

// The object pybind11 has already made for `value` as an object of `type`; null when there is none.
PyObject* ExistingObject(const void* value, PyTypeObject* type) {
    PyObject* found = vantrel_internals::FindObjectOf(value, type);
    return found != nullptr ? Py_NewRef(found) : nullptr;
}

// The object that already stands for `entity` as an object of `type` (its class), when it is a handle
// whose entity lives: a handle left from an entity that died at the same address is not (HandOut retires it).
template <typename Entity>
PyObject* LiveHandleObject(Entity* entity, PyTypeObject* type) {
    PyObject* found = vantrel_internals::FindObjectOf(entity, type);
    if (found == nullptr) {
        return nullptr;
    }
    const auto* holder = vantrel_internals::SimpleHolder<std::shared_ptr<Entity>>(found);
    if (holder == nullptr) {
        return nullptr;
    }
    if (const auto* handle = std::get_deleter<cEntityHandle>(*holder);
        handle != nullptr && handle->life.expired()) {
        return nullptr;
    }
    return Py_NewRef(found);
}

// state.entity(): as the pybind11 function, without making a handle when an object stands for the entity.
cAnswer StateEntity(PyObject* self) {
    if (Py_TYPE(self) != g_tickTypes.squadState) {
        return kGeneral;
    }
    auto* holder = vantrel_internals::SimpleHolder<std::shared_ptr<cSquadState>>(self);
    if (holder == nullptr) {
        return kGeneral;
    }
    cSquadEntity* entity = EntityOfState(**holder);
    if (entity == nullptr) {
        return AnswerNone();
    }
    // pybind11 gives an entity the object of its most derived registered class.
    const std::type_info& dynamic = typeid(*entity);
    PyObject* found = nullptr;
    if (dynamic == typeid(cSquadLeaderEntity)) {
        found = LiveHandleObject(static_cast<cSquadLeaderEntity*>(entity), g_tickTypes.leader);
    } else if (dynamic == typeid(cSquadMemberEntity) || dynamic == typeid(cSquadEntity)) {
        found = LiveHandleObject(entity, g_tickTypes.squadEntity);
    }
    return Handled(found != nullptr ? found : HandOut(*entity).release().ptr());
}

// A state handed back by action.state(), transition.source() or target(): the object that already stands for
// it, or a new one of its class (pybind11's polymorphic cast, without the lookups).
cAnswer StateObject(const std::shared_ptr<cState>& state) {
    if (state == nullptr) {
        return AnswerNone();
    }
    const cState& target = *state;
    const std::type_info& dynamic = typeid(target);
    if (dynamic == typeid(cSquadState)) {
        auto* squad = static_cast<cSquadState*>(state.get());
        if (PyObject* found = ExistingObject(squad, g_tickTypes.squadState)) {
            return Handled(found);
        }
        return Handled(vantrel_internals::NewObjectHolding(g_tickTypes.squadState, g_tickTypes.squadStateInfo,
                                                           std::static_pointer_cast<cSquadState>(state)));
    }
    if (dynamic == typeid(cState)) {
        if (PyObject* found = ExistingObject(state.get(), g_tickTypes.state)) {
            return Handled(found);
        }
        return Handled(vantrel_internals::NewObjectHolding(g_tickTypes.state, g_tickTypes.stateInfo, state));
    }
    return Handled(py::cast(state).release().ptr());
}

// The native part of `self`, an object of `type` (PythonScriptedAction or PythonScriptedTransition) or of a
// script class deriving from it, when that is its only native class and its __init__ built it; null
// otherwise.
template <typename Native>
const Native* ScriptNativePart(PyObject* self, PyTypeObject* type) {
    return PyObject_TypeCheck(self, type) ? vantrel_internals::SimpleNativePart<Native>(self) : nullptr;
}

cAnswer ActionState(PyObject* self) {
    const auto* action = ScriptNativePart<cScriptedAction>(self, g_tickTypes.action);
    return action != nullptr ? StateObject(action->GetState()) : kGeneral;
}

cAnswer TransitionSource(PyObject* self) {
    const auto* transition = ScriptNativePart<cScriptedTransition>(self, g_tickTypes.transition);
    return transition != nullptr ? StateObject(transition->GetSource()) : kGeneral;
}

cAnswer TransitionTarget(PyObject* self) {
    const auto* transition = ScriptNativePart<cScriptedTransition>(self, g_tickTypes.transition);
    return transition != nullptr ? StateObject(transition->GetTarget()) : kGeneral;
}

using FastBody = cAnswer (*)(PyObject*);

struct cFastMethod {
    cFastMethod(const char* ofClass, const char* called, FastBody answer)
        : className(ofClass), name(called), body(answer) {}

    const char* className;
    const char* name;
    FastBody body;
    PyMethodDef definition{};
    std::string doc;  // pybind11's own, which names the argument and result types
    // pybind11's function, which takes every call the body leaves, and the descriptor; from the running
    // interpreter (those of an interpreter that has ended are forgotten, not released).
    PyObject* general = nullptr;
    PyObject* descriptor = nullptr;
    PyTypeObject* type = nullptr;  // the class, borrowed from the module
};

template <std::size_t Index>
PyObject* CallFast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Every fast method, in the order of its index.
cFastMethod g_fastMethods[] = {
    {"SquadEntity", "waypoint_reached", EntityTest<&cSquadEntity::WaypointReached>},
    {"SquadEntity", "goal_reached", EntityTest<&cSquadEntity::GoalReached>},
    {"SquadEntity", "has_valid_waypoint", EntityTest<&cSquadEntity::HasValidWaypoint>},
    {"SquadEntity", "has_valid_path", EntityTest<&cSquadEntity::HasValidPath>},
    {"SquadEntity", "on_waiting_for_command", EntityEvent<&cSquadEntity::OnWaitingForCommand>},
    {"SquadEntity", "on_waypoint_reached", EntityEvent<&cSquadEntity::OnWaypointReached>},
    {"SquadEntity", "on_goal_reached", EntityEvent<&cSquadEntity::OnGoalReached>},
    {"SquadLeaderEntity", "send_squad_to_random_poi", SendSquadToRandomPoi},
    {"SquadLeaderEntity", "squad_arrived_at_goal", SquadArrivedAtGoal},
    {"SquadState", "entity", StateEntity},
    {"PythonScriptedAction", "state", ActionState},
    {"PythonScriptedTransition", "source", TransitionSource},
    {"PythonScriptedTransition", "target", TransitionTarget},
};

// Hands the call to pybind11's function, self first, as the class's own attribute would have taken it.
PyObject* CallGeneral(const cFastMethod& method, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    std::vector<PyObject*> stack;
    stack.reserve(static_cast<std::size_t>(1 + nargs + keywords));
    stack.push_back(self);
    stack.insert(stack.end(), args, args + nargs + keywords);
    return PyObject_Vectorcall(method.general, stack.data(), static_cast<std::size_t>(1 + nargs), kwnames);
}

template <std::size_t Index>
PyObject* CallFast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const cFastMethod& method = g_fastMethods[Index];
    if (nargs == 0 && kwnames == nullptr) {
        try {
            const cAnswer answer = method.body(self);
            if (answer.handled) {
                return answer.result;
            }
        } catch (...) {
            vantrel_internals::RaiseCurrentException();
            return nullptr;
        }
    }
    return CallGeneral(method, self, args, nargs, kwnames);
}

template <std::size_t... Index>
void SetEntryPoints(std::index_sequence<Index...>) {
    ((g_fastMethods[Index].definition.ml_meth =
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&CallFast<Index>))),
     ...);
}

// Puts each fast method on its class in place of pybind11's attribute, keeping pybind11's function for the
// calls the fast one leaves, and its documentation.
void BindFastMethods(py::module_& m) {
    static const bool entryPointsSet = [] {
        SetEntryPoints(std::make_index_sequence<std::size(g_fastMethods)>());
        return true;
    }();
    (void)entryPointsSet;
    g_tickTypes.squadEntity = reinterpret_cast<PyTypeObject*>(m.attr("SquadEntity").ptr());
    g_tickTypes.leader = reinterpret_cast<PyTypeObject*>(m.attr("SquadLeaderEntity").ptr());
    g_tickTypes.state = reinterpret_cast<PyTypeObject*>(m.attr("State").ptr());
    g_tickTypes.squadState = reinterpret_cast<PyTypeObject*>(m.attr("SquadState").ptr());
    g_tickTypes.stateInfo = py::detail::get_type_info(typeid(cState));
    g_tickTypes.squadStateInfo = py::detail::get_type_info(typeid(cSquadState));
    g_tickTypes.action = reinterpret_cast<PyTypeObject*>(m.attr("PythonScriptedAction").ptr());
    g_tickTypes.transition = reinterpret_cast<PyTypeObject*>(m.attr("PythonScriptedTransition").ptr());
    for (cFastMethod& method : g_fastMethods) {
        py::object cls = m.attr(method.className);
        auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
        py::object attribute =
            py::reinterpret_borrow<py::object>(PyDict_GetItemString(type->tp_dict, method.name));
        if (!attribute || !PyInstanceMethod_Check(attribute.ptr())) {
            throw std::logic_error(std::string("Vantrel.") + method.className + "." + method.name +
                                   " is not a pybind11 method");
        }
        py::object general =
            py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(attribute.ptr()));
        if (method.doc.empty()) {
            method.doc = py::str(general.attr("__doc__"));
        }
        method.definition.ml_name = method.name;
        method.definition.ml_flags = METH_FASTCALL | METH_KEYWORDS;
        method.definition.ml_doc = method.doc.c_str();
        py::object descriptor =
            py::reinterpret_steal<py::object>(PyDescr_NewMethod(&PyBaseObject_Type, &method.definition));
        if (!descriptor) {
            throw py::error_already_set();
        }
        cls.attr(method.name) = descriptor;
        method.general = general.release().ptr();
        method.descriptor = descriptor.release().ptr();
        method.type = type;
    }
}

}  // namespace

PyObject* NewScriptEntityObject(cSquadEntity& entity) {
    try {
        return HandOut(entity).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    }
}

void UseQuickTickMethods(bool quick) {
    for (const cFastMethod& method : g_fastMethods) {
        py::object attribute = py::reinterpret_borrow<py::object>(method.descriptor);
        if (!quick) {
            attribute = py::reinterpret_steal<py::object>(PyInstanceMethod_New(method.general));
        }
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(method.type)).attr(method.name) =
            attribute;
    }
}

extern "C" PyObject* initVantrel() {
    static PyModuleDef definition{};
    try {
        py::module_ m = py::module_::create_extension_module("Vantrel", nullptr, &definition);
        DefineModule(m);
        BindFastMethods(m);
        return m.release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_ImportError, error.what());
    }
    return nullptr;
}
