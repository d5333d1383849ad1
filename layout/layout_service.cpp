#include "layout/layout_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "layout/protocol.h"

namespace layout {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kInterruptedReason = "the layout was interrupted";
constexpr const char* kAbandonedReason = "the layout was cancelled";

std::shared_ptr<const LayoutResult> Failure(std::string reason) {
    return std::make_shared<const LayoutResult>(LayoutResult{false, std::move(reason)});
}

// The processor time a layout may take in the helper: the wall-clock limit, rounded up, and a second more,
// so that the program's own clock always ends a stalled layout first.
long ProcessorSeconds(milliseconds limit) {
    // For a limit of 5000 ms this is 5999 / 1000 + 1 = 6 s, for 5001 ms it is 7 s; a negative
    // limit counts as zero and gives 1 s.
    return static_cast<long>((std::max<milliseconds::rep>(limit.count(), 0) + 999) / 1000) + 1;
}

bool SameText(const std::shared_ptr<const std::string>& a, const std::string& b) {
    return a->size() == b.size() && *a == b;
}

}  // namespace

std::string DiagramFailureText(const std::string& reason) {
    return "The diagram could not be laid out: " + reason;
}

std::string TimeLimitReason(milliseconds limit) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(limit.count()) / 1000.0);
    std::string text = seconds;
    // The point stops the stripping, so zeros of the whole part stay: 10000 ms goes from "10.000"
    // to "10." to "10", and 2500 ms becomes "2.5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return "the layout took longer than " + text + " s";
}

namespace {

// The services alive, for InterruptAllLayoutWaits.
std::mutex g_servicesMutex;
std::vector<LayoutService*> g_services;

}  // namespace

void InterruptAllLayoutWaits() {
    // Held across the calls: a service's destructor must take this mutex to leave the list, so
    // none can be destroyed while it is being interrupted.
    std::lock_guard lock(g_servicesMutex);
    for (LayoutService* service : g_services) {
        service->InterruptWaits();
    }
}

void LayoutService::InterruptWaits() {
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_answered.notify_all();
}

LayoutService::LayoutService(LayoutServiceOptions options)
    : m_options(std::move(options)),
      m_helperPath(m_options.helperPath.empty() ? FindLayoutHelper(&m_helperSearch) : m_options.helperPath),
      m_timeLimit(m_options.timeLimit),
      m_cache(m_options.cacheEntries, m_options.cacheBytes),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_worker = std::thread([this] { Run(); });
    std::lock_guard lock(g_servicesMutex);
    g_services.push_back(this);
}

LayoutService::~LayoutService() {
    {
        std::lock_guard lock(g_servicesMutex);
        std::erase(g_services, this);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The worker may be in poll or waiting for a job, and callers may be in LayOutAndWait, so all
    // three are woken, after the flag is set. A layout cut short here is still delivered, so the
    // notifier can run until the join returns.
    WakeWorker();
    m_work.notify_all();
    m_answered.notify_all();
    // The worker polls m_wake, so the descriptor may be closed only after the join.
    m_worker.join();
    if (m_wake >= 0) {
        close(m_wake);
    }
}

void LayoutService::WakeWorker() {
    if (m_wake >= 0) {
        // An eventfd takes an 8-byte count. Nothing reads it back, so m_wake stays readable and a
        // poll that begins after this call sees it too.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(m_wake, &one, sizeof one);
    }
}

void LayoutService::SetNotifier(std::function<void()> notifier) {
    std::lock_guard lock(m_notifierMutex);
    m_notifier = std::move(notifier);
}

void LayoutService::Notify() {
    // Under its own lock, so that once SetNotifier returns the previous notifier is not running any more and
    // will not be called again: whoever it calls back may be gone then.
    std::lock_guard lock(m_notifierMutex);
    // The notifier must not call SetNotifier, which would wait for the mutex held here.
    if (m_notifier) {
        m_notifier();
    }
}

std::size_t LayoutService::GetWaitingCount() {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void LayoutService::ClearCache() {
    std::lock_guard lock(m_mutex);
    m_cache.Clear();
}

std::size_t LayoutService::GetCacheSize() {
    std::lock_guard lock(m_mutex);
    return m_cache.GetSize();
}

std::shared_ptr<const LayoutResult> LayoutService::FindCached(const std::string& dot) {
    std::lock_guard lock(m_mutex);
    return m_cache.Find(dot);
}

RequestId LayoutService::Request(std::string dot) {
    auto text = std::make_shared<const std::string>(std::move(dot));
    bool answered = false;
    RequestId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_lastId;
        if (auto cached = m_cache.Find(*text)) {
            m_ready.push_back(LayoutAnswer{id, std::move(text), std::move(cached)});
            answered = true;
        } else if (m_current != nullptr && !m_abandonCurrent && SameText(m_current->dot, *text)) {
            m_current->waiters.push_back(Waiter{id, false});
        } else {
            // The latest request first: what was asked for before is most likely wanted less by now.
            Job job{std::move(text), {}};
            const auto same = std::find_if(m_queue.begin(), m_queue.end(),
                                           [&](const Job& queued) { return SameText(queued.dot, *job.dot); });
            if (same != m_queue.end()) {
                job = std::move(*same);
                m_queue.erase(same);
            }
            job.waiters.push_back(Waiter{id, false});
            m_queue.push_front(std::move(job));
        }
    }
    if (answered) {
        Notify();
    } else {
        m_work.notify_one();
    }
    return id;
}

std::vector<LayoutAnswer> LayoutService::TakeAnswers() {
    std::lock_guard lock(m_mutex);
    std::vector<LayoutAnswer> answers;
    answers.swap(m_ready);
    return answers;
}

void LayoutService::Cancel(RequestId id) {
    std::lock_guard lock(m_mutex);
    const auto other = [id](const Waiter& waiter) { return waiter.id == id; };
    if (m_current != nullptr) {
        std::erase_if(m_current->waiters, other);
    }
    for (Job& job : m_queue) {
        std::erase_if(job.waiters, other);
    }
    std::erase_if(m_queue, [](const Job& job) { return job.waiters.empty(); });
    std::erase_if(m_ready, [id](const LayoutAnswer& answer) { return answer.id == id; });
}

void LayoutService::Abandon(RequestId id) {
    bool endCurrent = false;
    {
        std::lock_guard lock(m_mutex);
        const bool forCurrent =
            m_current != nullptr && std::any_of(m_current->waiters.begin(), m_current->waiters.end(),
                                                [id](const Waiter& waiter) { return waiter.id == id; });
        std::erase_if(m_ready, [id](const LayoutAnswer& answer) { return answer.id == id; });
        if (forCurrent) {
            std::erase_if(m_current->waiters, [id](const Waiter& waiter) { return waiter.id == id; });
            endCurrent = m_current->waiters.empty();
            m_abandonCurrent = m_abandonCurrent || endCurrent;
        }
    }
    if (endCurrent) {
        WakeWorker();
    } else {
        Cancel(id);
    }
}

std::shared_ptr<const LayoutResult> LayoutService::LayOutAndWait(std::string dot, milliseconds wait) {
    const bool waitForTheLimit = wait <= milliseconds(0);
    if (waitForTheLimit) {
        wait = m_timeLimit.load() + milliseconds(1000);
    }
    auto text = std::make_shared<const std::string>(std::move(dot));
    std::unique_lock lock(m_mutex);
    if (auto cached = m_cache.Find(*text)) {
        return cached;
    }
    if (m_interrupted) {
        return Failure(kInterruptedReason);
    }
    const RequestId id = ++m_lastId;
    if (m_current != nullptr && !m_abandonCurrent && SameText(m_current->dot, *text)) {
        m_current->waiters.push_back(Waiter{id, true});
    } else {
        const auto same = std::find_if(m_queue.begin(), m_queue.end(),
                                       [&](const Job& job) { return SameText(job.dot, *text); });
        if (same != m_queue.end()) {
            same->waiters.push_back(Waiter{id, true});
        } else {
            // Whoever waits goes first: the answers nobody waits for can come later.
            m_queue.push_front(Job{std::move(text), {Waiter{id, true}}});
        }
        // A layout already running for someone else may still take its whole time limit.
        if (waitForTheLimit && m_current != nullptr) {
            wait += m_timeLimit.load();
        }
    }
    m_work.notify_one();
    const bool answered = m_answered.wait_for(
        lock, wait, [&] { return m_stopping || m_interrupted || m_synchronous.count(id) != 0; });
    const auto found = m_synchronous.find(id);
    if (answered && found != m_synchronous.end()) {
        auto result = found->second;
        m_synchronous.erase(found);
        return result;
    }
    const bool interrupted = m_interrupted;
    lock.unlock();
    Cancel(id);
    return Failure(m_stopping    ? "the program is closing"
                   : interrupted ? kInterruptedReason
                                 : TimeLimitReason(wait));
}

bool LayoutService::EnsureHelper(std::string& error) {
    const long processorSeconds = ProcessorSeconds(m_timeLimit.load());
    HelperLimits limits = m_options.limits;
    if (limits.cpuSecondsPerLayout == 0) {
        // Zero means derived from the time limit. Limits of 4500 and 5000 ms both give 6 s and
        // keep the helper; 5500 ms gives 7 s and replaces it.
        limits.cpuSecondsPerLayout = processorSeconds;
    }
    // A changed time limit needs a helper started with the matching processor-time allowance.
    if (m_helper.IsRunning() && limits.cpuSecondsPerLayout != m_helperLimits.cpuSecondsPerLayout) {
        m_helper.Stop(milliseconds(0));
    }
    if (m_helper.IsRunning()) {
        return true;
    }
    if (m_helperPath.empty()) {
        error = "the layout program trellwick-layout was not found (looked for " + m_helperSearch + ")";
        return false;
    }
    m_helperLimits = limits;
    const bool started = m_helper.Start(m_helperPath, limits, error);
    m_helperPid = started ? m_helper.GetPid() : -1;
    return started;
}

// Tries a second time at most: if the new helper goes early too, that failure is the result, so a
// helper that dies at every start cannot cause an endless loop.
std::shared_ptr<const LayoutResult> LayoutService::LayOut(const std::string& dot, bool& cacheable) {
    bool helperGoneEarly = false;
    auto result = LayOutOnce(dot, cacheable, helperGoneEarly);
    if (helperGoneEarly) {
        result = LayOutOnce(dot, cacheable, helperGoneEarly);  // with a new helper
    }
    return result;
}

std::shared_ptr<const LayoutResult> LayoutService::LayOutOnce(const std::string& dot, bool& cacheable,
                                                              bool& helperGoneEarly) {
    cacheable = true;
    helperGoneEarly = false;
    if (dot.size() > kMaxRequestBytes) {
        return Failure("the diagram text is too large: " + std::to_string(dot.size()) + " bytes");
    }
    std::string error;
    if (!EnsureHelper(error)) {
        cacheable = false;
        return Failure(error);
    }
    const std::uint64_t id = ++m_frameId;
    const milliseconds limit = m_timeLimit.load();
    const auto deadline = Clock::now() + limit;
    const std::string request = EncodeFrame(FrameKind::kLayout, id, dot);
    std::size_t sent = 0;
    FrameReader reader(FrameReader::Direction::kAnswers);
    std::string buffer(std::size_t{1} << 16, '\0');

    // How the helper went, once it will answer no more: ended (look at how), stalled or garbled (end it). A
    // helper that was gone before it had the whole text (it died while idle) says nothing about the text.
    const auto helperEnded = [&]() {
        std::string reason = m_helper.Stop(milliseconds(1000));
        m_helperPid = -1;
        helperGoneEarly = sent < request.size();
        return Failure(reason.empty() ? "the layout program ended without an answer" : reason);
    };
    const auto endHelper = [&](std::string reason) {
        m_helper.Stop(milliseconds(0));
        m_helperPid = -1;
        return Failure(std::move(reason));
    };

    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds(0)) {
            return endHelper(TimeLimitReason(limit));
        }
        pollfd fds[3] = {
            {m_helper.GetChannel(), static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0},
            {m_helper.GetErrorStream(), POLLIN, 0},
            {m_wake, POLLIN, 0}};
        const int ready = poll(fds, 3, static_cast<int>(std::min<milliseconds::rep>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) {
            return endHelper(std::string("the layout could not be waited for: ") + std::strerror(errno));
        }
        if (ready <= 0) {
            continue;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            std::unique_lock lock(m_mutex);
            if (m_stopping) {
                cacheable = false;
                return endHelper("the program is closing");
            }
            // Not stopping: a layout abandoned, this one or (a late wake) the one before.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = read(m_wake, &count, sizeof count);
            if (m_abandonCurrent) {
                m_abandonCurrent = false;
                lock.unlock();
                cacheable = false;
                return endHelper(kAbandonedReason);
            }
        }
        if (fds[1].revents != 0) {
            m_helper.DrainErrorStream();
        }
        if ((fds[0].revents & POLLOUT) != 0 && sent < request.size()) {
            const ssize_t n = send(m_helper.GetChannel(), request.data() + sent, request.size() - sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return helperEnded();  // EPIPE, ECONNRESET: the helper is gone
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t n = recv(m_helper.GetChannel(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return helperEnded();
        }
        reader.Feed(buffer.data(), static_cast<std::size_t>(n));
        Frame answer;
        switch (reader.Next(answer)) {
            case FrameReader::Status::kNeedMore:
                continue;
            case FrameReader::Status::kRefused:
                return endHelper("the layout program's answer was garbled: " + reader.GetError());
            case FrameReader::Status::kFrame:
                break;
        }
        if (answer.id != id || reader.GetBufferedBytes() != 0 || sent < request.size()) {
            return endHelper("the layout program answered out of turn");
        }
        switch (answer.kind) {
            case FrameKind::kLaidOut:
                return std::make_shared<const LayoutResult>(LayoutResult{true, std::move(answer.payload)});
            case FrameKind::kTooLarge:
                return Failure("too large: " + answer.payload);
            default:
                return Failure(std::move(answer.payload));
        }
    }
}

void LayoutService::Deliver(Job& job, const std::shared_ptr<const LayoutResult>& result, bool cacheable) {
    bool answered = false;
    {
        std::lock_guard lock(m_mutex);
        // Cleared in the same locked section that stores the result and walks the waiters: a
        // request for this text comes either before, and is in the list, or after, and finds no
        // running job to join.
        m_current = nullptr;
        if (cacheable) {
            m_cache.Store(job.dot, result);
        }
        for (const Waiter& waiter : job.waiters) {
            if (waiter.synchronous) {
                m_synchronous[waiter.id] = result;
            } else {
                m_ready.push_back(LayoutAnswer{waiter.id, job.dot, result});
                answered = true;
            }
        }
    }
    m_answered.notify_all();
    if (answered) {
        Notify();
    }
}

void LayoutService::Run() {
    // The helper is started for the first request, not before: a process that never lays out (a headless run
    // that takes no picture) pays nothing for it.
    std::string error;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                break;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_current = &job;
            m_abandonCurrent = false;
        }
        bool cacheable = true;
        const auto result = LayOut(*job.dot, cacheable);
        Deliver(job, result, cacheable);
        if (!m_helper.IsRunning()) {
            EnsureHelper(error);  // the replacement, before it is needed
        }
    }
    // The helper ends by itself when its input closes; a layout still running is cut short.
    m_helper.Stop(milliseconds(200));
    m_helperPid = -1;
}

}  // namespace layout
