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
#include <memory>
#include <string>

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

// A script's object for `entity`, which the group owns. pybind11 gives every address one object; an object
// left from an entity that died at this same address is a dead handle, and now stands for this entity.
template <typename Holder, typename Entity>
void RefreshDeadHandle(py::handle object, const std::shared_ptr<cSquadEntity>& handle) {
    auto* holder =
        const_cast<Holder*>(vantrel_internals::NativeHolderOf<Holder>(object.ptr(), typeid(Entity)));
    if (holder == nullptr) {
        return;
    }
    if (const auto* old = std::get_deleter<cEntityHandle>(*holder); old != nullptr && old->life.expired()) {
        *holder = std::static_pointer_cast<Entity>(handle);
    }
}

py::object HandOut(cSquadEntity& entity) {
    const std::shared_ptr<cSquadEntity> handle(&entity, cEntityHandle{entity.GetLifeToken(), entity.m_id});
    py::object object = py::cast(handle);
    RefreshDeadHandle<std::shared_ptr<cSquadEntity>, cSquadEntity>(object, handle);
    RefreshDeadHandle<std::shared_ptr<cSquadLeaderEntity>, cSquadLeaderEntity>(object, handle);
    return object;
}

// The squad entity's script methods, each refused once the entity is gone.
template <typename Entity, typename Call>
auto Checked(Call call) {
    return [call](const std::shared_ptr<Entity>& self) { return call(Live(self)); };
}

void DefineModule(py::module_& m) {
    // 1. State
    py::class_<cState, std::shared_ptr<cState>>(m, "State", py::custom_type_setup(EnableStateCollection))
        .def(py::init<float, std::string>())
        .def_property("value", &cState::GetValue, &cState::SetValue)
        .def_property("initial_value", &cState::GetInitialValue, &cState::SetInitialValue);

    // 2. World
    py::class_<cWorld, std::shared_ptr<cWorld>>(m, "World").def(py::init<>());

    // 3. Entity
    py::class_<cEntity, std::shared_ptr<cEntity>>(m, "Entity")
        .def(EntityConstructor<cEntity>(), py::keep_alive<1, 2>());

    // 4. SquadEntity. Its tests answer with the integers 1 and 0, as scripts have always seen them.
    py::class_<cSquadEntity, cEntity, std::shared_ptr<cSquadEntity>>(m, "SquadEntity")
        .def(EntityConstructor<cSquadEntity>(), py::keep_alive<1, 2>())
        .def("waypoint_reached", Checked<cSquadEntity>([](cSquadEntity& entity) {
                 return AsScriptInt(entity.WaypointReached());
             }))
        .def("goal_reached",
             Checked<cSquadEntity>([](cSquadEntity& entity) { return AsScriptInt(entity.GoalReached()); }))
        .def("has_valid_waypoint", Checked<cSquadEntity>([](cSquadEntity& entity) {
                 return AsScriptInt(entity.HasValidWaypoint());
             }))
        .def("has_valid_path",
             Checked<cSquadEntity>([](cSquadEntity& entity) { return AsScriptInt(entity.HasValidPath()); }))
        .def("on_waiting_for_command",
             Checked<cSquadEntity>([](cSquadEntity& entity) { entity.OnWaitingForCommand(); }))
        .def("on_waypoint_reached",
             Checked<cSquadEntity>([](cSquadEntity& entity) { entity.OnWaypointReached(); }))
        .def("on_goal_reached", Checked<cSquadEntity>([](cSquadEntity& entity) { entity.OnGoalReached(); }));

    // 5. SquadLeaderEntity
    py::class_<cSquadLeaderEntity, cSquadEntity, std::shared_ptr<cSquadLeaderEntity>>(m, "SquadLeaderEntity")
        .def(EntityConstructor<cSquadLeaderEntity>(), py::keep_alive<1, 2>())
        .def("send_squad_to_random_poi",
             Checked<cSquadLeaderEntity>([](cSquadLeaderEntity& leader) { leader.SendSquadToRandomPoi(); }))
        .def("squad_arrived_at_goal", Checked<cSquadLeaderEntity>([](cSquadLeaderEntity& leader) {
                 return AsScriptInt(leader.SquadArrivedAtGoal());
             }));

    // 6. SquadState. The state refers to its entity by plain pointer, so a script's entity object is kept
    // alive as long as the state object. entity() hands out the existing entity without owning it (the
    // group owns its entities), as a handle that is refused once the entity is gone; so is entity() of a
    // state kept longer than its entity.
    py::class_<cSquadState, cState, std::shared_ptr<cSquadState>>(m, "SquadState")
        .def(py::init([](const std::shared_ptr<cSquadEntity>& entity, std::string name) {
                 auto state = std::make_shared<cSquadState>(&Live(entity), std::move(name));
                 state->WatchEntity(entity->GetLifeToken());
                 return state;
             }),
             py::keep_alive<1, 2>())
        .def("entity", [](cSquadState& state) -> py::object {
            if (state.IsEntityGone()) {
                ThrowGone("the entity of state " + state.GetName() +
                          " no longer exists: its world was rebuilt, or the program is closing");
            }
            cSquadEntity* entity = state.GetEntity();
            if (entity == nullptr) {
                return py::none();
            }
            if (!state.IsEntityWatched()) {
                state.WatchEntity(entity->GetLifeToken());
            }
            return HandOut(*entity);
        });

    // 7. Action
    py::class_<cAction>(m, "Action").def(py::init<const std::shared_ptr<cState>&>());

    // 8. PythonScriptedAction
    py::object lenient = MakeLenientMetaclass(py::type::of<cAction>());
    py::class_<cScriptedAction, cPythonScriptedActionWrap>(m, "PythonScriptedAction", py::metaclass(lenient))
        .def(
            "__init__",
            [](vantrel_internals::NativeSlot& part, const std::shared_ptr<cState>& state) {
                vantrel_internals::ConstructNativePart(part, [&](PyObject* self) {
                    return static_cast<cScriptedAction*>(new cPythonScriptedActionWrap(self, state));
                });
            },
            vantrel_internals::NewStyleConstructor())
        .def("state", [](py::handle self) {
            return NativePart<cScriptedAction>(self, "PythonScriptedAction").GetState();
        });

    // 9. Transition
    py::class_<cTransition>(m, "Transition")
        .def(py::init<const std::shared_ptr<cState>&, const std::shared_ptr<cState>&>());

    // 10. PythonScriptedTransition
    py::class_<cScriptedTransition, cPythonScriptedTransitionWrap>(m, "PythonScriptedTransition",
                                                                   py::metaclass(lenient))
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
        .def("source",
             [](py::handle self) {
                 return NativePart<cScriptedTransition>(self, "PythonScriptedTransition").GetSource();
             })
        .def("target", [](py::handle self) {
            return NativePart<cScriptedTransition>(self, "PythonScriptedTransition").GetTarget();
        });
}

}  // namespace

extern "C" PyObject* initVantrel() {
    static PyModuleDef definition{};
    try {
        py::module_ m = py::module_::create_extension_module("Vantrel", nullptr, &definition);
        DefineModule(m);
        return m.release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_ImportError, error.what());
    }
    return nullptr;
}
