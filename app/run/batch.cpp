#include "app/run/batch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/document/error_stream.h"
#include "app/document/file_safety.h"
#include "app/run/batch_plan.h"
#include "app/run/batch_summary.h"
#include "app/run/stop_signals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a run told to stop (SIGTERM, which ends a headless run at its next tick with its outputs) has
// before it is killed: a run stuck in native code never reads the request.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// This program's own executable: the runs are made by exactly the program that plans them, wherever it was
// started from.
std::string OwnExecutable() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return "trellwick";
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::string SignalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? " (SIG" + std::string(name) + ")" : "");
}

// Why a run that ended by itself failed, in the words of the program's exit statuses; empty when it went
// through.
std::string ExitReason(int status) {
    if (WIFSIGNALED(status)) {
        return "killed by " + SignalText(WTERMSIG(status));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (code) {
        case kExitOk:
            return {};
        case kExitUsage:
            return "exit status 2 (bad usage, a missing input or an unwritable output)";
        case kExitScriptError:
            return "exit status 3 (a script error stopped it)";
        case kExitLoadError:
            return "exit status 4 (a state-machine file failed to load)";
        default:
            return code > 128 ? "exit status " + std::to_string(code) + " (stopped by " +
                                    SignalText(code - 128) + ")"
                              : "exit status " + std::to_string(code);
    }
}

std::string NumberText(double value) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%g", value);
    return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

bool WriteStatus(const fs::path& folder, const std::string& line, std::string& error) {
    CAtomicFile file;
    const std::string text = line + "\n";
    if (!file.Open((folder / kRunStatus).string(), error) ||
        std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size() || !file.Commit(error)) {
        error = "cannot write " + Quoted((folder / kRunStatus).string()) + ": " + error;
        return false;
    }
    return true;
}

// The process groups of the runs going on, for the end at once after a second signal, which kills them all
// from the stop signals' thread.
struct RunningGroups {
    std::mutex mutex;
    std::vector<pid_t> groups;
};

// Starts and watches the runs of a batch, each a headless run of this program in a process group of its own,
// with its standard output and error in its log.
class CBatchRunner {
public:
    CBatchRunner(const CommandLineOptions& options, std::size_t total)
        : m_options(options),
          m_program(OwnExecutable()),
          m_total(total),
          m_groups(std::make_shared<RunningGroups>()) {
        const double limit = BatchTimeoutOf(options);
        if (limit > 0) {
            m_limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
        }
        // A second signal ends this program at once; the runs must not outlive it.
        CStopSignals::SetLastWrite([groups = m_groups] {
            const std::lock_guard lock(groups->mutex);
            for (const pid_t group : groups->groups) {
                ::kill(-group, SIGKILL);
            }
        });
    }
    ~CBatchRunner() { CStopSignals::SetLastWrite(nullptr); }
    CBatchRunner(const CBatchRunner&) = delete;
    CBatchRunner& operator=(const CBatchRunner&) = delete;

    // Makes the run's folder (which must be new) and starts its run. A run that cannot start is a failed
    // run; false only when not even its folder could be made or its status written (the message printed).
    bool Start(std::uint32_t seed) {
        const fs::path folder = fs::path(m_options.batchFolder) / RunFolderName(seed);
        if (::mkdir(folder.c_str(), 0777) != 0) {
            ErrorMessage() << "trellwick: cannot make the run folder " << Quoted(folder.string()) << ": "
                           << (errno == EEXIST ? "it is there already (nothing there is replaced)"
                                               : std::strerror(errno));
            ++m_failed;
            return false;
        }
        const std::vector<std::string> arguments = RunArguments(m_program, m_options, seed, folder.string());
        std::string error;
        const pid_t pid = Spawn(arguments, (folder / kRunLog).string(), error);
        if (pid < 0) {
            return Finish(seed, folder, "failed: could not start: " + error);
        }
        {
            const std::lock_guard lock(m_groups->mutex);
            m_groups->groups.push_back(pid);
        }
        Run run;
        run.pid = pid;
        run.seed = seed;
        run.folder = folder;
        run.started = Clock::now();
        m_running.push_back(run);
        return true;
    }

    // Reaps the runs that ended and ends those past their limit. False when a status could not be written.
    bool Poll() {
        bool written = true;
        const Clock::time_point now = Clock::now();
        for (auto run = m_running.begin(); run != m_running.end();) {
            int status = 0;
            const pid_t ended = ::waitpid(run->pid, &status, WNOHANG);
            if (ended == run->pid || (ended < 0 && errno == ECHILD)) {
                {
                    const std::lock_guard lock(m_groups->mutex);
                    std::erase(m_groups->groups, run->pid);
                }
                std::string line;
                if (run->stopSignal != 0) {
                    line = "stopped: the batch was stopped by " + SignalText(run->stopSignal);
                } else if (run->timedOut) {
                    line = "failed: time limit: still running after " +
                           NumberText(BatchTimeoutOf(m_options)) + " s";
                } else if (const std::string reason = ExitReason(status); !reason.empty()) {
                    line = "failed: " + reason;
                } else {
                    line = "ok";
                }
                written = Finish(run->seed, run->folder, line) && written;
                run = m_running.erase(run);
                continue;
            }
            if (!run->endSent && m_limit && now - run->started > *m_limit) {
                run->timedOut = true;
                End(*run, now);
            } else if (run->endSent && now - run->endSentAt > kStopGrace) {
                ::kill(-run->pid, SIGKILL);
            }
            ++run;
        }
        return written;
    }

    // Asks every run still going to stop; their folders will say the batch was stopped.
    void StopAll(int signal) {
        const Clock::time_point now = Clock::now();
        for (Run& run : m_running) {
            run.stopSignal = signal;
            if (!run.endSent) {
                End(run, now);
            }
        }
    }

    std::size_t Running() const { return m_running.size(); }
    std::size_t Failed() const { return m_failed; }
    std::size_t Stopped() const { return m_stopped; }

private:
    struct Run {
        pid_t pid = -1;
        std::uint32_t seed = 0;
        fs::path folder;
        Clock::time_point started;
        bool endSent = false;
        Clock::time_point endSentAt;
        bool timedOut = false;
        int stopSignal = 0;
    };

    // The run's whole process group, so that what it started (a layout helper, a script's own child) ends
    // with it.
    static void End(Run& run, Clock::time_point now) {
        ::kill(-run.pid, SIGTERM);
        run.endSent = true;
        run.endSentAt = now;
    }

    pid_t Spawn(const std::vector<std::string>& arguments, const std::string& log, std::string& error) const {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // A group of its own: Ctrl+C in the terminal reaches this program alone, which stops the runs
        // itself, and a run's time limit ends everything it started.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = -1;
        const int result =
            ::posix_spawn(&pid, m_program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            error = std::strerror(result);
            return -1;
        }
        return pid;
    }

    bool Finish(std::uint32_t seed, const fs::path& folder, const std::string& line) {
        ++m_done;
        if (line.rfind("stopped", 0) == 0) {
            ++m_stopped;
        } else if (line != "ok") {
            ++m_failed;
        }
        std::string error;
        const bool written = WriteStatus(folder, line, error);
        std::string progress = "trellwick: run " + std::to_string(seed) + " " + line;
        if (line != "ok") {
            progress += "; its messages: " + (folder / kRunLog).string();
        }
        if (m_total > 1) {
            progress += " (" + std::to_string(m_done) + " of " + std::to_string(m_total) + ")";
        }
        WriteErrorMessage(progress);
        if (!written) {
            ErrorMessage() << "trellwick: " << error;
        }
        return written;
    }

    const CommandLineOptions& m_options;
    std::string m_program;
    std::size_t m_total = 0;
    std::size_t m_done = 0;
    std::size_t m_failed = 0;
    std::size_t m_stopped = 0;
    std::optional<Clock::duration> m_limit;
    std::vector<Run> m_running;
    std::shared_ptr<RunningGroups> m_groups;
};

unsigned CoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The cores this process may use (taskset, a container's share), not all the machine has.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// Runs `seeds` into the batch's folder, `jobs` at once. The exit status: 0 all went through, 1 a run failed,
// 2 a run's folder or status could not be written, 128 + N stopped by signal N.
int RunSeeds(const CommandLineOptions& options, const std::vector<std::uint32_t>& seeds, unsigned jobs) {
    CBatchRunner runner(options, seeds.size());
    std::size_t next = 0;
    int stopSignal = 0;
    bool written = true;
    for (;;) {
        if (const int signal = CStopSignals::Received(); signal != 0 && stopSignal == 0) {
            stopSignal = signal;
            runner.StopAll(signal);
        }
        while (stopSignal == 0 && next < seeds.size() && runner.Running() < jobs) {
            written = runner.Start(seeds[next++]) && written;
        }
        written = runner.Poll() && written;
        if (runner.Running() == 0 && (stopSignal != 0 || next == seeds.size())) {
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (stopSignal != 0) {
        ErrorMessage() << "trellwick: the batch was stopped by " << SignalText(stopSignal) << "; "
                       << seeds.size() - next << " runs were not started";
        return 128 + stopSignal;
    }
    if (!written) {
        return kExitUsage;
    }
    return runner.Failed() > 0 ? kExitRunsFailed : kExitOk;
}

bool MakeBatchFolder(const std::string& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return true;
    }
    // Several lines of a plan may start at once on a folder none of them finds.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        ErrorMessage() << "trellwick: cannot make the batch folder " << Quoted(folder) << ": "
                       << std::strerror(errno);
        return false;
    }
    return true;
}

bool Summarise(const std::vector<std::string>& folders, const std::string& out) {
    std::string error;
    BatchSummaryCounts counts;
    if (!WriteBatchSummary(folders, out, error, &counts)) {
        ErrorMessage() << "trellwick: no summary written: " << error;
        return false;
    }
    for (const std::uint32_t seed : counts.stopped) {
        ErrorMessage() << "trellwick: the run of seed " << seed
                       << " was stopped before it ended; the summary leaves it out";
    }
    ErrorMessage() << "trellwick: summary of " << counts.ok + counts.failed << " runs (" << counts.ok
                   << " ok, " << counts.failed << " failed) in " << (fs::path(out) / kSummaryCsv).string()
                   << ", " << kSummaryStatesCsv << " and " << kSummarySqlite;
    return true;
}

}  // namespace

int RunBatchCommand(const CommandLineOptions& options) {
    using Batch = CommandLineOptions::Batch;
    if (options.batch == Batch::kMerge) {
        const std::string out =
            options.batchFolder.empty() ? options.batchMergeFolders.front() : options.batchFolder;
        // A folder of its own for the summary must be one that holds no other files: the summary's names
        // are replaced there.
        if (!options.batchFolder.empty()) {
            if (const std::string problem = BatchFolderProblem(out, {}); !problem.empty()) {
                ErrorMessage() << "trellwick: " << problem;
                return kExitUsage;
            }
        }
        for (const std::string& folder : options.batchMergeFolders) {
            std::error_code error;
            if (!fs::is_directory(folder, error)) {
                const std::string problem = PathProblem(folder);
                ErrorMessage() << "trellwick: cannot merge " << Quoted(folder) << ": "
                               << (problem.empty() ? "it is not a folder" : problem);
                return kExitUsage;
            }
        }
        return MakeBatchFolder(out) && Summarise(options.batchMergeFolders, out) ? kExitOk : kExitUsage;
    }
    if (const std::string problem = BatchFolderProblem(options.batchFolder, options.batchSeeds);
        !problem.empty()) {
        ErrorMessage() << "trellwick: " << problem;
        return kExitUsage;
    }
    if (options.batch == Batch::kPlan) {
        const std::string program = OwnExecutable();
        std::string plan;
        for (const std::uint32_t seed : options.batchSeeds) {
            plan += ShellLine(PlanArguments(program, options, seed)) + '\n';
        }
        std::cout << plan << std::flush;
        return std::cout ? kExitOk : kExitUsage;
    }
    if (!MakeBatchFolder(options.batchFolder)) {
        return kExitUsage;
    }
    if (options.batch == Batch::kOne) {
        return RunSeeds(options, options.batchSeeds, 1);
    }
    const unsigned jobs = options.batchJobs > 0 ? options.batchJobs : CoreCount();
    const int status = RunSeeds(options, options.batchSeeds, jobs);
    // Also after a signal: the runs that ended are summed up.
    if (!Summarise({options.batchFolder}, options.batchFolder)) {
        return status == kExitOk || status == kExitRunsFailed ? kExitUsage : status;
    }
    return status;
}
