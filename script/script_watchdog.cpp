#include "script/script_watchdog.h"

#include "script/script_guards.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_limitMicros{2'000'000};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_running{false};
std::atomic<bool> g_nudgeWanted{false};

// Made before main runs, so a signal handler may post it at any moment.
struct WakeSemaphore {
    sem_t semaphore{};
    WakeSemaphore() { sem_init(&semaphore, 0, 0); }
} g_wake, g_exited;

// The last interruption raised, with its reason; touched only on the script thread, with the interpreter's
// lock held.
PyObject* g_lastRaised = nullptr;
std::string g_lastReason;

std::string SecondsText(std::int64_t micros) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(micros) / 1e6);
    return std::string(buffer, result.ptr) + " s";
}

// What the next interruption is for: the call it is meant for, and 0 for the time limit or the signal's
// number. Written by the watchdog thread or a signal handler, read by the script thread.
std::atomic<std::uint64_t> g_targetCall{0};
std::atomic<int> g_targetCode{0};

// The signal through which an interruption reaches the interpreter. Tripping a signal is the one way the
// interpreter offers to break into its loop from another thread (or a signal handler) without its lock:
// the loop then runs the signal's handler, ours, on the script thread between two instructions. The time
// limit only trips it; a stop request also sends it to the script thread, whose system call (a sleep) then
// returns early, and the interpreter looks at its signals there too.
int NudgeSignal() {
    return SIGRTMAX - 3;
}

// The thread scripts run on, and whether the interpreter has its handler for the nudge signal, without
// which the signal would end the process.
pthread_t g_scriptThread{};
std::atomic<bool> g_nudgeHandled{false};

// The handler, on the script thread inside the interpreter's loop: it raises into the running script, and
// only if the call it was meant for is still the one running.
PyObject* RaiseInterrupt(PyObject*, PyObject*) {
    const std::uint64_t call = g_targetCall.load();
    const int code = g_targetCode.load();
    if (script_detail::g_scriptCalls.load(std::memory_order_relaxed) != call || (call & 1u) == 0) {
        Py_RETURN_NONE;
    }
    std::string reason = code == 0
                             ? "still running after " + SecondsText(g_limitMicros.load()) + "; interrupted"
                             : "interrupted by " + script_detail::SignalText(code);
    PyObject* exception = PyObject_CallFunction(PyExc_KeyboardInterrupt, "s", reason.c_str());
    if (exception == nullptr) {
        return nullptr;
    }
    Py_XSETREF(g_lastRaised, Py_NewRef(exception));
    g_lastReason = std::move(reason);
    PyErr_SetObject(PyExc_KeyboardInterrupt, exception);
    Py_DECREF(exception);
    return nullptr;
}

PyMethodDef g_handlerDefinition{"_trellwick_interrupt", RaiseInterrupt, METH_VARARGS, nullptr};

// Async-signal-safe: atomics and the interpreter's own signal trip. The trip alone only reaches the loop
// when it happens on the script thread; from any other thread the loop is woken by asking for its lock
// (Nudge).
void Interrupt(std::uint64_t call, int code) noexcept {
    g_targetCode.store(code);
    g_targetCall.store(call);
    (void)PyErr_SetInterruptEx(NudgeSignal());
}

// Asks for the interpreter's lock and gives it straight back: the loop that holds it lets go between two
// instructions, and there it runs the tripped handler first. If the call is over by then, the lock comes
// when the script thread next runs a script, and the handler does nothing.
void Nudge() {
    const PyGILState_STATE state = PyGILState_Ensure();
    PyGILState_Release(state);
}

void WaitFor(std::int64_t micros) {
    if (micros <= 0) {
        while (sem_wait(&g_wake.semaphore) != 0 && errno == EINTR) {
        }
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(micros / 1'000'000);
    deadline.tv_nsec += static_cast<long>((micros % 1'000'000) * 1000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (sem_clockwait(&g_wake.semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
}

// Looks at the call counter a few times per limit: a call seen running at two looks a limit apart is
// interrupted, and again every look after that while it goes on (a script may catch the first one).
void Watch() {
    std::uint64_t seen = 0;
    Clock::time_point since;
    Clock::time_point lastFired;
    bool fired = false;
    while (!g_stop.load()) {
        const std::int64_t limit = g_limitMicros.load();
        const std::int64_t period = limit > 0 ? std::clamp<std::int64_t>(limit / 10, 2'000, 100'000) : 0;
        WaitFor(period);
        if (g_stop.load()) {
            break;
        }
        const std::uint64_t calls = script_detail::g_scriptCalls.load(std::memory_order_acquire);
        if (g_nudgeWanted.exchange(false) && (calls & 1u) != 0) {
            Nudge();
        }
        if (limit <= 0 || (calls & 1u) == 0) {
            seen = 0;
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (calls != seen) {
            seen = calls;
            since = now;
            fired = false;
        } else if (now - since >= std::chrono::microseconds(limit) &&
                   (!fired || now - lastFired >= std::chrono::microseconds(period))) {
            Interrupt(calls, 0);
            Nudge();
            fired = true;
            lastFired = now;
        }
    }
}

}  // namespace

void SetScriptTimeLimit(double seconds) {
    const double micros = seconds > 0 ? std::min(seconds, 1e9) * 1e6 : 0.0;
    g_limitMicros.store(static_cast<std::int64_t>(micros));
    sem_post(&g_wake.semaphore);
}

double GetScriptTimeLimit() {
    return static_cast<double>(g_limitMicros.load()) / 1e6;
}

bool RequestScriptInterrupt(int signalNumber) noexcept {
    const std::uint64_t calls = script_detail::g_scriptCalls.load(std::memory_order_relaxed);
    if ((calls & 1u) == 0 || signalNumber <= 0 || signalNumber > 0xff) {
        return false;
    }
    Interrupt(calls, signalNumber);
    if (g_nudgeHandled.load()) {
        pthread_kill(g_scriptThread, NudgeSignal());
    }
    g_nudgeWanted.store(true);
    sem_post(&g_wake.semaphore);
    return true;
}

bool IsScriptRunning() noexcept {
    return (script_detail::g_scriptCalls.load(std::memory_order_relaxed) & 1u) != 0;
}

std::string InterruptReason(PyObject* exception) {
    return exception != nullptr && exception == g_lastRaised ? g_lastReason : std::string();
}

namespace script_detail {

std::string SignalText(int signalNumber) {
    switch (signalNumber) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "signal " + std::to_string(signalNumber);
    }
}

void StartWatchdog() {
    if (g_running.load()) {
        return;
    }
    // Our handler for the nudge signal, set through the signal module so that the interpreter runs it; from
    // then on no script may change it.
    script_detail::ProtectSignal(NudgeSignal());
    cOwnSignalChange own;
    PyObject* handler = PyCFunction_New(&g_handlerDefinition, nullptr);
    PyObject* module = PyImport_ImportModule("signal");
    PyObject* result = handler != nullptr && module != nullptr
                           ? PyObject_CallMethod(module, "signal", "iO", NudgeSignal(), handler)
                           : nullptr;
    if (result == nullptr) {
        PyErr_Clear();  // then scripts run without a watchdog, as they did before there was one
    } else {
        g_scriptThread = pthread_self();
        g_nudgeHandled.store(true);
    }
    Py_XDECREF(result);
    Py_XDECREF(module);
    Py_XDECREF(handler);
    g_stop.store(false);
    g_running.store(true);
    // Signals go to the other threads: a handler that ran here could not wake the interpreter's loop.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // Detached, so that a program that never stops the interpreter does not end in std::terminate; Stop
    // waits for it to say it has finished.
    std::thread([] {
        Watch();
        sem_post(&g_exited.semaphore);
    }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void StopWatchdog() {
    // A stop request that saw the handler a moment ago may still send the signal: ignored from now on, also
    // once the interpreter has stopped (which would put back the default, ending the process, for a
    // signal it handles).
    if (g_nudgeHandled.exchange(false)) {
        cOwnSignalChange own;
        PyObject* module = PyImport_ImportModule("signal");
        PyObject* ignore = module != nullptr ? PyObject_GetAttrString(module, "SIG_IGN") : nullptr;
        PyObject* result =
            ignore != nullptr ? PyObject_CallMethod(module, "signal", "iO", NudgeSignal(), ignore) : nullptr;
        if (result == nullptr) {
            PyErr_Clear();
        }
        Py_XDECREF(result);
        Py_XDECREF(ignore);
        Py_XDECREF(module);
    }
    if (g_running.exchange(false)) {
        g_stop.store(true);
        sem_post(&g_wake.semaphore);
        // The watchdog may be waiting for the interpreter's lock, which this thread holds.
        Py_BEGIN_ALLOW_THREADS;
        while (sem_wait(&g_exited.semaphore) != 0 && errno == EINTR) {
        }
        Py_END_ALLOW_THREADS;
    }
    Py_CLEAR(g_lastRaised);
    g_lastReason.clear();
}

}  // namespace script_detail
