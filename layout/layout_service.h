#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layout/helper_process.h"
#include "layout/layout_cache.h"

// Diagram layouts for the program, done by a helper process (trellwick-layout) so that Graphviz can neither
// crash, freeze nor exhaust the program. One helper serves every layout, one at a time, on a thread of the
// service's own; a helper that dies, stalls past the time limit or answers garbage is ended and replaced.
// Nothing the caller does waits for a layout, except LayOutAndWait, which says so.
namespace layout {

using RequestId = std::uint64_t;

struct LayoutAnswer {
    RequestId id = 0;
    // The text that was laid out: an answer whose text is no longer the one wanted is stale.
    std::shared_ptr<const std::string> dot;
    std::shared_ptr<const LayoutResult> result;
};

// "The diagram could not be laid out: <reason>", the words the diagram pane and the error stream show.
std::string DiagramFailureText(const std::string& reason);
// "the layout took longer than 5 s" for a limit of 5000 ms.
std::string TimeLimitReason(std::chrono::milliseconds limit);

struct LayoutServiceOptions {
    // The helper program; empty to look for it (FindLayoutHelper) when the service is made.
    std::string helperPath;
    // Wall-clock time one layout may take before its helper is ended.
    std::chrono::milliseconds timeLimit{5000};
    HelperLimits limits;
    std::size_t cacheEntries = 64;
    std::size_t cacheBytes = std::size_t{64} << 20;
};

class LayoutService {
public:
    explicit LayoutService(LayoutServiceOptions options = {});
    // Ends the helper and the service's thread; answers still owed are dropped.
    ~LayoutService();
    LayoutService(const LayoutService&) = delete;
    LayoutService& operator=(const LayoutService&) = delete;

    // Asks for `dot` to be laid out and returns at once. The answer comes with the id returned here: through
    // TakeAnswers, after the notifier has been called. A text laid out before is answered from the cache (the
    // answer is ready when this returns); a text already being laid out is laid out once for both requests.
    // The latest request is laid out first.
    RequestId Request(std::string dot);
    // The answers that arrived since the last call, in the order they arrived.
    std::vector<LayoutAnswer> TakeAnswers();
    // Drops a request whose answer is no longer wanted; a layout already running still ends in the cache.
    void Cancel(RequestId id);
    // Cancel, and when nobody else waits for the layout running for it, ends that layout too (its helper is
    // replaced): for a large machine that the user would rather not wait for. Nothing is cached for it.
    void Abandon(RequestId id);
    // Called, on the service's thread or in Request, whenever TakeAnswers has something new; it must only
    // arrange for TakeAnswers to be called on the caller's own thread (a queued event, a flag). Once this
    // returns, the notifier it replaced is neither running nor called again.
    void SetNotifier(std::function<void()> notifier);

    // Lays out `dot` and waits for the answer, at most `wait` (the time limit and a second more when zero).
    // For headless runs, which have nothing else to do meanwhile. Never null.
    std::shared_ptr<const LayoutResult> LayOutAndWait(
        std::string dot, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // The cached result for `dot`, or null.
    std::shared_ptr<const LayoutResult> FindCached(const std::string& dot);

    void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // Ends every LayOutAndWait waiting now, and any later one, with "the layout was interrupted"; layouts
    // asked for without waiting go on. For a program that has been told to stop: nothing it waits for may
    // hold it up any more. Any thread.
    void InterruptWaits();
    std::chrono::milliseconds GetTimeLimit() const { return m_timeLimit.load(); }
    // The running helper's process id, or -1 (for tests and diagnostics).
    pid_t GetHelperPid() const { return m_helperPid.load(); }
    std::size_t GetCacheSize();
    // Layouts asked for and not begun yet.
    std::size_t GetWaitingCount();
    void ClearCache();

private:
    struct Waiter {
        RequestId id;
        bool synchronous;
    };
    struct Job {
        std::shared_ptr<const std::string> dot;
        std::vector<Waiter> waiters;
    };

    void Run();
    // Lays out one text through the helper, starting or replacing it as needed. `cacheable` is false for an
    // outcome that says nothing about the text (no helper to be had, the service stopping).
    std::shared_ptr<const LayoutResult> LayOut(const std::string& dot, bool& cacheable);
    std::shared_ptr<const LayoutResult> LayOutOnce(const std::string& dot, bool& cacheable,
                                                   bool& helperGoneEarly);
    void Notify();
    bool EnsureHelper(std::string& error);
    void Deliver(Job& job, const std::shared_ptr<const LayoutResult>& result, bool cacheable);
    void WakeWorker();

    const LayoutServiceOptions m_options;
    std::string m_helperSearch;  // where the helper was looked for, when it was not found
    const std::string m_helperPath;
    std::atomic<std::chrono::milliseconds> m_timeLimit;
    std::atomic<pid_t> m_helperPid{-1};

    std::mutex m_mutex;
    std::condition_variable m_work;      // the worker waits for jobs
    std::condition_variable m_answered;  // LayOutAndWait waits for its answer
    bool m_stopping = false;
    bool m_interrupted = false;
    bool m_abandonCurrent = false;  // the layout in progress is wanted by nobody any more
    RequestId m_lastId = 0;
    std::deque<Job> m_queue;
    Job* m_current = nullptr;  // the job being laid out, outside the queue
    std::vector<LayoutAnswer> m_ready;
    std::map<RequestId, std::shared_ptr<const LayoutResult>> m_synchronous;
    std::mutex m_notifierMutex;
    std::function<void()> m_notifier;
    LayoutCache m_cache;

    int m_wake = -1;  // eventfd that interrupts a layout in progress when the service stops
    // Touched by the worker thread only.
    HelperProcess m_helper;
    HelperLimits m_helperLimits;
    std::uint64_t m_frameId = 0;
    std::thread m_worker;
};

// InterruptWaits for every LayoutService of the process (the diagram pane's and the one the synchronous
// layouts share). Any thread, not a signal handler.
void InterruptAllLayoutWaits();

}  // namespace layout
