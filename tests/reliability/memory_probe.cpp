/*
 * Measures heap use and interpreter blocks, so that tests can compare two moments of a long run.
 * The heap figure comes from the sanitizer's allocator or from mallinfo2, depending on the build.
 */
#include "tests/reliability/memory_probe.h"

#include <Python.h>
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TRELLWICK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELLWICK_ASAN 1
#endif
#endif

#ifdef TRELLWICK_ASAN
// From the sanitizer runtime's allocator interface; declared here because not every compiler installs its
// header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t HeapBytesInUse() {
#ifdef TRELLWICK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps separately are counted only in hblkhd.
    return info.uordblks + info.hblkhd;
#endif
}

std::size_t InterpreterBlocks() {
    if (!Py_IsInitialized()) {
        return 0;
    }
    PyObject* sys = PyImport_ImportModule("sys");
    PyObject* blocks = sys != nullptr ? PyObject_CallMethod(sys, "getallocatedblocks", nullptr) : nullptr;
    const Py_ssize_t count = blocks != nullptr ? PyLong_AsSsize_t(blocks) : 0;
    Py_XDECREF(blocks);
    Py_XDECREF(sys);
    // A failed import or call leaves a Python exception pending, which would otherwise surface in
    // a later, unrelated call.
    PyErr_Clear();
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

MemoryFigure MeasureMemory() {
    if (Py_IsInitialized()) {
        PyGC_Collect();
    }
    return MemoryFigure{HeapBytesInUse(), InterpreterBlocks()};
}
