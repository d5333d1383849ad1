#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// The signals that end the program, for its whole life, taken once in main before any other thread starts
// (a signal ignored at that moment, as nohup leaves SIGHUP, stays ignored).
//
// SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2 and SIGALRM stop the run with its outputs whole. The handler
// itself only notes the signal and writes its number to a pipe (both async-signal-safe); a thread of its own,
// which takes no signals, reads the pipe and does the rest outside the handler:
// - the first signal is noted (Received); a script call that still runs a moment later (it loops, it
//   sleeps) is interrupted inside the interpreter with a KeyboardInterrupt that names the signal, also while
//   it waits in a system call; and the window, when there is one, is closed from its event loop as
//   File / Exit closes it.
//   The run then ends at the next point where it can end whole, with 128 + the signal's number;
// - the second signal ends the program at once with 128 + its number: the trace's rows so far reach the
//   file, nothing else runs (a script stuck in native code never returns);
// - a third one, if that thread is itself stuck, ends the program from the handler.
// SIGQUIT and the signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGXCPU: native code
// a script called through ctypes, say) cannot wait for a tick's end: their handler writes the trace's whole
// ticks (WriteTraceOnFatalSignal) and hands the signal on to what had it before, so the program ends as that
// signal ends it. SIGPIPE is caught and does nothing: a write to a pipe nobody reads fails with EPIPE.
// The output locks die with the process however it ends (COutputLocks). The previous handlers come back
// when the object goes.
class CStopSignals : public QObject {
public:
    CStopSignals();
    ~CStopSignals() override;
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The first signal's number, 0 while none came. Any thread.
    static int Received();

    // Calls `onStop` from the event loop once the first signal has come (at once, through the loop, when it
    // came before this call). An empty one ends that.
    void NotifyInEventLoop(std::function<void()> onStop);

    // Held by the program's main thread while it writes an output, so an end at once never writes a trace
    // that is being written to: it waits for the lock a while (an output being written is usually done in a
    // moment) and ends without the last write when the lock does not come.
    static std::unique_lock<std::timed_mutex> HoldOutputs();
    // What the end at once writes before the program goes (the trace's rows gathered so far), called with
    // HoldOutputs held; empty for nothing. Set and cleared by the run that owns the output.
    static void SetLastWrite(std::function<void()> write);

private:
    void Watch();
    void EndAtOnce(int signal);
    // Has the event loop call m_onStop. Any thread.
    void PostStop();

    std::thread m_thread;
    std::function<void()> m_onStop;  // main thread only
    bool m_stopCalled = false;       // main thread only
    std::atomic<bool> m_notify{false};
};
