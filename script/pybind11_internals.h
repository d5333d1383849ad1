#pragma once

// The things the module Vantrel needs that pybind11 has no public way to do, and nothing else:
//
// - A scripted action or transition is a native object that calls back into the script object containing
//   it, so its constructor needs that object. pybind11's public py::init never shows it; a "new-style"
//   __init__ that takes the instance's value-and-holder slot does, and builds the part in place the way
//   pybind11's own constructors do.
// - A script object whose __init__ did not call the base __init__ has no native part, and a cast would
//   not say so: only the instance's layout knows whether the part was built.
// - A state's script object must show the interpreter's collector the script objects its native part owns.
//   The collector's traverse function may neither allocate nor call into the interpreter, so the holder
//   is found from the instance's layout directly.
// - The methods scripts call on every tick are plain CPython methods (script/vantrel_module.cpp says why);
//   they read the native part from the instance's layout, find the object pybind11 already gave a native
//   pointer, and turn a native exception into a Python error as pybind11's own dispatcher does.
//
// These names live in pybind11::detail, which changes between releases without notice: script/CMakeLists.txt
// refuses any pybind11 but the release line this was written for (TRELLWICK_PYBIND11_VERSION there).

#include <pybind11/pybind11.h>

#include <typeinfo>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace vantrel_internals {

// The argument of a new-style __init__: the instance's slot for its native part.
using NativeSlot = pybind11::detail::value_and_holder;

// The marker that makes pybind11 treat an __init__ taking a NativeSlot as a constructor.
inline pybind11::detail::is_new_style_constructor NewStyleConstructor() {
    return {};
}

// Builds the native part made by `make` (given the containing script object) into `slot`, and its holder.
template <typename Make>
void ConstructNativePart(NativeSlot& slot, Make make) {
    slot.value_ptr() = make(reinterpret_cast<PyObject*>(slot.inst));
    slot.type->init_instance(slot.inst, nullptr);
}

// The native part of type `Native` of `self`, an instance of a class registered for it; null when the
// object's __init__ never built it.
template <typename Native>
const Native* BuiltNativePart(pybind11::handle self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self.ptr());
    pybind11::detail::value_and_holder part =
        instance->get_value_and_holder(pybind11::detail::get_type_info(typeid(Native)), false);
    if (part.inst == nullptr || !part.holder_constructed()) {
        return nullptr;
    }
    return part.template value_ptr<Native>();
}

// The holder of the native part of `self` when that part was built and is of type `type`; null otherwise,
// and for an object a script mixed with another native class. Allocates nothing: the type's entry in
// pybind11's cache exists since the object was made.
template <typename Holder>
const Holder* NativeHolderOf(PyObject* self, const std::type_info& type) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    if (!instance->simple_layout) {
        return nullptr;
    }
    pybind11::detail::values_and_holders parts(instance);
    if (parts.begin() == parts.end()) {
        return nullptr;
    }
    pybind11::detail::value_and_holder part = *parts.begin();
    if (part.type == nullptr || !part.holder_constructed() || *part.type->cpptype != type) {
        return nullptr;
    }
    return &part.holder<Holder>();
}

// The holder of `self` when its layout is the simple one (one native part, which is what an object of
// exactly a registered class has) and the holder was built; null otherwise. The caller knows the type.
template <typename Holder>
Holder* SimpleHolder(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    if (!instance->simple_layout || !instance->simple_holder_constructed) {
        return nullptr;
    }
    return reinterpret_cast<Holder*>(&instance->simple_value_holder[1]);
}

// The native part of `self` when its layout is the simple one and the part was built; null otherwise. For
// an object of a script class deriving from one registered class (and from no other), that part is the
// registered class's.
template <typename Native>
Native* SimpleNativePart(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    if (!instance->simple_layout || !instance->simple_holder_constructed) {
        return nullptr;
    }
    return static_cast<Native*>(instance->simple_value_holder[0]);
}

// The object pybind11 gave the native pointer `value` whose class is exactly `type`, borrowed; null when
// there is none.
inline PyObject* FindObjectOf(const void* value, PyTypeObject* type) {
    auto range = pybind11::detail::get_internals().registered_instances.equal_range(value);
    for (auto it = range.first; it != range.second; ++it) {
        if (Py_TYPE(it->second) == type) {
            return reinterpret_cast<PyObject*>(it->second);
        }
    }
    return nullptr;
}

// Takes `self` out of pybind11's table of objects by native address, so that the next object handed out for
// that address is a new one; `self` lives on as it was, and its deallocation knows it is no longer listed.
inline void ForgetAddressOf(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    for (pybind11::detail::value_and_holder part : pybind11::detail::values_and_holders(instance)) {
        if (part.instance_registered()) {
            pybind11::detail::deregister_instance(instance, part.value_ptr(), part.type);
            part.set_instance_registered(false);
        }
    }
}

// A new object of `type`, a registered class whose holder `Holder` is copied from `holder`, made as pybind11
// makes the object for a holder it hands out when no object stands for its value yet. `info` is the class's
// record (pybind11::detail::get_type_info of its C++ type).
template <typename Holder>
PyObject* NewObjectHolding(PyTypeObject* type, const pybind11::detail::type_info* info,
                           const Holder& holder) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        return nullptr;
    }
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    instance->allocate_layout();
    instance->owned = true;
    pybind11::detail::values_and_holders(instance).begin()->value_ptr() = holder.get();
    info->init_instance(instance, &holder);
    return self;
}

// Sets the Python error for the native exception being handled, through pybind11's translators as its
// dispatcher does (error_already_set restores its error). Call only inside a catch block.
inline void RaiseCurrentException() {
    try {
        throw;
    } catch (pybind11::error_already_set& error) {
        error.restore();
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        if (pybind11::detail::apply_exception_translators(
                pybind11::detail::get_local_internals().registered_exception_translators)) {
            return;
        }
        if (pybind11::detail::apply_exception_translators(
                pybind11::detail::get_internals().registered_exception_translators)) {
            return;
        }
        PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
    }
}

}  // namespace vantrel_internals
