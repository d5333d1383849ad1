#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <string>

// Every call into a script (running a file's code, making a script object, execute, should_transition)
// runs under a time limit. A watchdog thread watches the calls; one that is still running when the limit
// is up is interrupted inside the interpreter with a KeyboardInterrupt that says so, which then fails the
// call like any exception the script raised. A call stuck inside one long native operation (a huge
// arithmetic, a sleep) is interrupted when that operation returns to the interpreter.
//
// Scripts run on the thread that started the interpreter; so do these functions unless said otherwise.

// The limit in seconds; 0 (or anything not above 0) turns the watchdog off. 2 s until set.
void SetScriptTimeLimit(double seconds);
double GetScriptTimeLimit();

// Asks for the script now running to be interrupted with a KeyboardInterrupt naming `signalNumber`; a
// script waiting in a system call (a sleep, a read) is woken for it. Async-signal-safe, any thread. True when
// a script call was running at that moment (the request is dropped otherwise, so it never hits a later
// script); the caller decides what a second signal does.
bool RequestScriptInterrupt(int signalNumber) noexcept;

// Whether a script call is running right now. Async-signal-safe.
bool IsScriptRunning() noexcept;

// The reason text when `exception` is an interruption this layer raised ("still running after 2 s;
// interrupted", "interrupted by SIGINT"); empty otherwise.
std::string InterruptReason(PyObject* exception);

namespace script_detail {

// Odd while a script call runs, even between calls; every outermost call moves it on twice, so the
// watchdog can tell a call that is still running from a new one. Written by the script thread only.
inline std::atomic<std::uint64_t> g_scriptCalls{0};
inline int g_scriptCallDepth = 0;

// "SIGINT", "SIGTERM", ...; "signal N" for one without a name of its own here.
std::string SignalText(int signalNumber);

// Starts and stops the watchdog thread with the interpreter.
void StartWatchdog();
void StopWatchdog();

}  // namespace script_detail

// Marks one call into a script for the watchdog: two counter steps on the outermost call, nothing else, so
// the calls made every tick stay as cheap as the call itself.
class cScriptCallGuard {
public:
    cScriptCallGuard() noexcept {
        if (script_detail::g_scriptCallDepth++ == 0) {
            Step();
        }
    }
    ~cScriptCallGuard() {
        if (--script_detail::g_scriptCallDepth == 0) {
            Step();
        }
    }
    cScriptCallGuard(const cScriptCallGuard&) = delete;
    cScriptCallGuard& operator=(const cScriptCallGuard&) = delete;

private:
    static void Step() noexcept {
        auto& calls = script_detail::g_scriptCalls;
        calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
};
