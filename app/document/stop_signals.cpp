#include "app/document/stop_signals.h"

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

#include "layout/layout_service.h"
#include "script/script_watchdog.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler's atomics must be lock-free");

std::atomic<int> g_received{0};
std::atomic<int> g_count{0};
// The handler's pipe to the stop thread; the write end never blocks, so the handler never waits.
std::atomic<int> g_wakeWrite{-1};
int g_wakeRead = -1;

struct sigaction g_previousInterrupt {};
struct sigaction g_previousTerminate {};

std::timed_mutex g_outputs;
std::function<void()> g_lastWrite;  // with g_outputs
std::timed_mutex g_filesGuard;
std::vector<std::string> g_filesToRemove;  // with g_filesGuard

// After the first signal, a script call still running at two looks this far apart is interrupted (again),
// also one that begins after the signal (the rest of the tick, an exit action): none may hold the run.
constexpr int kLookMilliseconds = 200;
// How long the end at once waits for an output the main thread is writing.
constexpr auto kOutputWait = std::chrono::seconds(2);

void WriteText(const char* text) {
    [[maybe_unused]] const ssize_t written = ::write(2, text, std::strlen(text));
}

const char* StoppingText(int signal) {
    switch (signal) {
        case SIGINT:
            return "trellwick: SIGINT: stopping once the outputs are complete; another one ends the program "
                   "at "
                   "once\n";
        case SIGTERM:
            return "trellwick: SIGTERM: stopping once the outputs are complete; another one ends the program "
                   "at "
                   "once\n";
        default:
            return "trellwick: stopping once the outputs are complete; another signal ends the program at "
                   "once\n";
    }
}

const char* AtOnceText(int signal) {
    switch (signal) {
        case SIGINT:
            return "trellwick: stopped at once by a second SIGINT\n";
        case SIGTERM:
            return "trellwick: stopped at once by a second SIGTERM\n";
        default:
            return "trellwick: stopped at once by a second signal\n";
    }
}

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    g_received.compare_exchange_strong(none, signal);
    if (g_count.fetch_add(1) + 1 >= 3) {
        // The stop thread did not end the program on the second one: it is stuck itself (a trace written to a
        // pipe nobody reads, say).
        WriteText(AtOnceText(signal));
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

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Whatever a signal cuts short goes on; the run looks at Received where it can stop, and a script is
    // woken through the interpreter's own signal (RequestScriptInterrupt).
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_previousInterrupt);
    ::sigaction(SIGTERM, &action, &g_previousTerminate);
}

CStopSignals::~CStopSignals() {
    if (!m_thread.joinable()) {
        return;
    }
    ::sigaction(SIGINT, &g_previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerminate, nullptr);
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
    return std::unique_lock<std::timed_mutex>(g_outputs);
}

void CStopSignals::SetLastWrite(std::function<void()> write) {
    const std::lock_guard lock(g_outputs);
    g_lastWrite = std::move(write);
}

void CStopSignals::SetFilesToRemove(std::vector<std::string> paths) {
    const std::lock_guard lock(g_filesGuard);
    g_filesToRemove = std::move(paths);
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
        WriteText(StoppingText(first));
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
    WriteText(AtOnceText(signal));
    // Nothing else of the program runs from here: its main thread may be in the middle of anything, so no
    // destructor, no exit handler, only the write that is ours and the removal of the locks.
    if (std::unique_lock lock(g_outputs, std::defer_lock); lock.try_lock_for(kOutputWait) && g_lastWrite) {
        g_lastWrite();
    }
    if (std::unique_lock lock(g_filesGuard, std::defer_lock); lock.try_lock_for(kOutputWait)) {
        for (const std::string& path : g_filesToRemove) {
            ::unlink(path.c_str());
        }
    }
    ::_exit(128 + signal);
}
