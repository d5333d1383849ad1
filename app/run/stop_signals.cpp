#include "app/run/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "app/document/output_hold.h"
#include "app/document/trace_writer.h"
#include "layout/layout_service.h"
#include "script/script_watchdog.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler's atomics must be lock-free");

std::atomic<int> g_received{0};
std::atomic<int> g_count{0};
// The handler's pipe to the stop thread; the write end never blocks, so the handler never waits.
std::atomic<int> g_wakeWrite{-1};
int g_wakeRead = -1;

// What each signal did before the program took it, given back when CStopSignals goes (and what a fatal
// signal hands on to: the sanitizers' reports, a script's faulthandler).
struct sigaction g_previous[NSIG] {};
bool g_taken[NSIG] = {};

// Signals that end the run at the next point where it can end whole, as Ctrl+C does: the termination
// requests, a closed terminal, and the signals whose default would end the program without a word (a stray
// alarm or user signal); a second one ends it at once.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
// Signals after which the program cannot go on, or that ask it to go at once: a fault in native code (a
// script's ctypes call), an abort, Ctrl+\. Their handler writes the trace's whole ticks and hands the signal
// on, so the program still ends as the signal ends it (a core file where one is asked for).
constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGXCPU};

// The handler's alternate stack: a fault from a stack that overflowed still gets its trace written.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) char g_alternateStack[kAlternateStackSize];

std::function<void()> g_lastWrite;  // with the outputs' lock

// After the first signal, a script call still running at two looks this far apart is interrupted (again),
// also one that begins after the signal (the rest of the tick, an exit action): none may hold the run.
constexpr int kLookMilliseconds = 200;
// How long the end at once waits for an output the main thread is writing.
constexpr auto kOutputWait = std::chrono::seconds(2);

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGUSR1:
            return "SIGUSR1";
        case SIGUSR2:
            return "SIGUSR2";
        case SIGALRM:
            return "SIGALRM";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGSYS:
            return "SIGSYS";
        case SIGXCPU:
            return "SIGXCPU";
        default:
            return "a signal";
    }
}

// The pieces as one line in one write, so that no other thread's message lands in the middle of it. Only
// async-signal-safe work: a handler calls it.
void WriteLine(const char* first, const char* second, const char* third) {
    char line[512];
    std::size_t size = 0;
    for (const char* piece : {first, second, third}) {
        for (; *piece != '\0' && size < sizeof line; ++piece) {
            line[size++] = *piece;
        }
    }
    [[maybe_unused]] const ssize_t written = ::write(2, line, size);
}

void WriteAtOnceText(int signal) {
    WriteLine("trellwick: stopped at once by a second ", SignalName(signal), "\n");
}

// Writing to a pipe nobody reads fails with EPIPE instead of ending the program: the trace's writer says so
// and the run stops with its other outputs. A handler rather than SIG_IGN, so that the programs a script or
// the layout service starts get the default back when they exec.
extern "C" void OnBrokenPipe(int) {}

extern "C" void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        // Another thread's fault or signal is ending the program already; it needs this thread no more.
        for (;;) {
            ::pause();
        }
    }
    WriteTraceOnFatalSignal();
    WriteLine("trellwick: ended by ", SignalName(signal),
              signal == SIGQUIT
                  ? ": the trace keeps every whole tick written so far; no other output is written\n"
                  : " (a fault in native code, such as a library a script called); the trace keeps "
                    "every whole tick written so far; no other output is written\n");
    const struct sigaction previous = g_previous[signal];
    ::sigaction(signal, &previous, nullptr);
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        if ((previous.sa_flags & SA_SIGINFO) != 0) {
            previous.sa_sigaction(signal, info, context);
        } else {
            previous.sa_handler(signal);
        }
    }
    // Whatever came before returned: the signal's default ends the program, as soon as this handler returns
    // (a fault repeats its instruction, a sent signal is pending now).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const int count = g_count.fetch_add(1) + 1;
    if (count == 1) {
        // Said before the signal is noted, so the run's own last words ("stopped after") come after it.
        WriteLine("trellwick: ", SignalName(signal),
                  ": stopping once the outputs are complete; another one ends the program at once\n");
    }
    int none = 0;
    g_received.compare_exchange_strong(none, signal);
    if (count >= 3) {
        // The stop thread did not end the program on the second one: it is stuck itself (a trace written to a
        // pipe nobody reads, say).
        WriteAtOnceText(signal);
        ::_exit(128 + signal);
    }
    if (const int fd = g_wakeWrite.load(); fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

CStopSignals::CStopSignals() {
    g_received = 0;
    g_count = 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // Without the pipe the signals keep their default: they end the program, as they did before.
        return;
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
    // The stop thread takes no signals: they go to the threads that do their work, the main thread above all,
    // whose system calls (a script's sleep) a signal should cut short.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    m_thread = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // A signal ignored when the program starts stays ignored: nohup's SIGHUP, the SIGINT and SIGQUIT of a
    // job a shell started in the background.
    const auto take = [](int signal, const struct sigaction& action) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            return;
        }
        g_previous[signal] = before;
        g_taken[signal] = true;
        ::sigaction(signal, &action, nullptr);
    };
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    // Whatever a signal cuts short goes on; the run looks at Received where it can stop, and a script is
    // woken through the interpreter's own signal (RequestScriptInterrupt).
    stop.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) {
        take(signal, stop);
    }
    struct sigaction pipe {};
    pipe.sa_handler = OnBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    take(SIGPIPE, pipe);

    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t alternate{};
        alternate.ss_sp = g_alternateStack;
        alternate.ss_size = sizeof g_alternateStack;
        ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction fatal {};
    fatal.sa_sigaction = OnFatalSignal;
    // The other fatal signals wait while one is handled: the trace is written once.
    sigemptyset(&fatal.sa_mask);
    for (const int signal : kFatalSignals) {
        sigaddset(&fatal.sa_mask, signal);
    }
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (const int signal : kFatalSignals) {
        take(signal, fatal);
    }
}

CStopSignals::~CStopSignals() {
    if (!m_thread.joinable()) {
        return;
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        if (g_taken[signal]) {
            ::sigaction(signal, &g_previous[signal], nullptr);
            g_taken[signal] = false;
        }
    }
    const int wakeWrite = g_wakeWrite.exchange(-1);
    const unsigned char quit = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &quit, 1);
    m_thread.join();
    ::close(wakeWrite);
    ::close(g_wakeRead);
    g_wakeRead = -1;
}

int CStopSignals::Received() {
    return g_received.load();
}

void CStopSignals::NotifyInEventLoop(std::function<void()> onStop) {
    m_notify.store(false);
    m_onStop = std::move(onStop);
    if (!m_onStop) {
        return;
    }
    m_notify.store(true);
    if (Received() != 0) {
        PostStop();
    }
}

void CStopSignals::PostStop() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both this thread and the stop thread may have posted it, when the signal came just now.
            if (!m_stopCalled && m_onStop) {
                m_stopCalled = true;
                m_onStop();
            }
        },
        Qt::QueuedConnection);
}

std::unique_lock<std::timed_mutex> CStopSignals::HoldOutputs() {
    return ::HoldOutputs();
}

void CStopSignals::SetLastWrite(std::function<void()> write) {
    const std::lock_guard lock(OutputsLock());
    g_lastWrite = std::move(write);
}

void CStopSignals::Watch() {
    int signals = 0;
    int first = 0;
    std::uint64_t seenCall = 0;
    for (;;) {
        pollfd wake{g_wakeRead, POLLIN, 0};
        const int ready = ::poll(&wake, 1, signals == 0 ? -1 : kLookMilliseconds);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0) {
            // A look after the first signal.
            const std::uint64_t call = script_detail::g_scriptCalls.load(std::memory_order_acquire);
            if ((call & 1u) != 0 && call == seenCall) {
                RequestScriptInterrupt(first);
            }
            seenCall = call;
            continue;
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(g_wakeRead, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == 0) {
            return;
        }
        if (++signals > 1) {
            EndAtOnce(byte);
        }
        first = byte;
        // A tick waiting for a diagram's layout ends its wait now; the run then ends at that tick.
        layout::InterruptAllLayoutWaits();
        // The script running now is interrupted at the next look if it is still running then, even in the
        // middle of a sleep. Not at once: a call of a moment would fail for nothing, and its tick with it,
        // which a saved run then could not replay.
        seenCall = script_detail::g_scriptCalls.load(std::memory_order_acquire);
        if (m_notify.load()) {
            PostStop();
        }
    }
}

void CStopSignals::EndAtOnce(int signal) {
    WriteAtOnceText(signal);
    // Nothing else of the program runs from here: its main thread may be in the middle of anything, so no
    // destructor, no exit handler, only the write that is ours. The output locks end with the process.
    if (std::unique_lock lock(OutputsLock(), std::defer_lock);
        lock.try_lock_for(kOutputWait) && g_lastWrite) {
        g_lastWrite();
    }
    ::_exit(128 + signal);
}
