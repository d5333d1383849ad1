#include "layout/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define TRELLWICK_LAYOUT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELLWICK_LAYOUT_ADDRESS_SANITIZER 1
#endif
#endif

namespace layout {

namespace {

constexpr const char* kHelperName = "trellwick-layout";
constexpr std::size_t kErrorTailBytes = 4096;

// The error_code overload makes a missing path plain false instead of an exception. The
// regular-file test is needed because a directory can pass X_OK as well.
bool IsExecutable(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// The build writes this file beside every program it makes, naming its helper; an installed tree never has it.
constexpr const char* kBuildTreeFile = "trellwick-build-tree";

std::string BuildTreeHelper(const std::filesystem::path& program) {
    constexpr std::string_view kKey = "layout-helper=";
    std::ifstream in(program.parent_path() / kBuildTreeFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, kKey.size(), kKey) == 0) {
            return line.substr(kKey.size());
        }
    }
    return {};
}

// Marks every descriptor from 3 up to close at exec. Runs between fork and exec: system calls only.
void CloseOnExecFromThree() {
#ifdef SYS_close_range
    constexpr unsigned int kCloseRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC, Linux 5.11
    if (syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec) == 0) {
        return;
    }
#endif
    // Reached when the kernel lacks or refuses the call above. A limit of 1,024 marks 3 to 1,023;
    // an unlimited or very high one is cut to 65,536 to keep the loop bounded.
    rlimit files{};
    const rlim_t last =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? files.rlim_cur : 65536;
    for (int fd = 3; fd < static_cast<int>(last); ++fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// The child's side of Start, between fork and exec: only async-signal-safe calls, everything prepared before.
[[noreturn]] void RunChild(int channel, int errors, int report, const char* path, char* const* argv,
                           char* const* envp, pid_t parent, const HelperLimits& limits) {
    // Copies made by dup2 do not inherit close-on-exec, so the standard streams survive the exec
    // while the descriptors they came from do not.
    if (dup2(channel, STDIN_FILENO) < 0 || dup2(channel, STDOUT_FILENO) < 0 ||
        dup2(errors, STDERR_FILENO) < 0) {
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = write(report, &error, sizeof error);
        _exit(127);
    }
    // Marking instead of closing keeps `report` writable until the exec, whose closing of it gives
    // Start its end of file.
    CloseOnExecFromThree();
    // Its own process group: a Ctrl+C in the terminal is the program's to handle, not the helper's to die of.
    setpgid(0, 0);
    // Ends with the thread that started it; and if that thread is gone already, at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after the prctl, not before: a parent that dies between the two steps would
    // otherwise go unnoticed, as the death signal is sent only for deaths after it was requested.
    if (getppid() != parent) {
        _exit(0);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#ifndef TRELLWICK_LAYOUT_ADDRESS_SANITIZER
    // (AddressSanitizer reserves terabytes of shadow memory at start; a sanitized helper is bounded through
    // ASAN_OPTIONS instead, see Start.)
    if (limits.addressSpaceBytes > 0) {
        const rlimit space{limits.addressSpaceBytes, limits.addressSpaceBytes};
        setrlimit(RLIMIT_AS, &space);
    }
#endif
    if (limits.cpuSecondsPerLayout > 0) {
        rlimit cpu{};
        getrlimit(RLIMIT_CPU, &cpu);
        // Only the soft limit is set, because the helper raises it again before each layout and
        // could not raise a lowered hard limit. This first value covers start-up: an allowance of
        // 10 gives 11 seconds.
        cpu.rlim_cur = static_cast<rlim_t>(limits.cpuSecondsPerLayout + 1);
        if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_cur > cpu.rlim_max) {
            cpu.rlim_cur = cpu.rlim_max;
        }
        setrlimit(RLIMIT_CPU, &cpu);
    }
    // What the program ignores or blocks (SIGPIPE, the stop signals of a headless run) the helper must not.
    struct sigaction plain {};
    // Ignored signals stay ignored across an exec, and so does the blocked mask, so both are reset
    // here. SIGKILL and SIGSTOP cannot be changed and are passed over.
    plain.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &plain, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, envp);
    // Reached only if the exec failed. The error number is saved before write can change it, and
    // Start reads it from the other end.
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(report, &error, sizeof error);
    _exit(127);
}

std::vector<std::string> ChildEnvironment(const HelperLimits& limits) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
#ifdef TRELLWICK_LAYOUT_ADDRESS_SANITIZER
    // The sanitized helper's bound on memory: its allocator fails past the resident size, as an address-space
    // limit makes malloc fail in a plain build.
    if (limits.addressSpaceBytes > 0) {
        // The option counts in megabytes: the default of 1 << 30 bytes becomes 1024.
        const std::string bound = "soft_rss_limit_mb=" + std::to_string(limits.addressSpaceBytes >> 20) +
                                  ":allocator_may_return_null=1";
        bool found = false;
        for (std::string& entry : environment) {
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
                // 13 is the length of "ASAN_OPTIONS=", so options already there are kept and
                // joined with a colon, and an empty value gets none.
                entry += (entry.size() > 13 ? ":" : "") + bound;
                found = true;
            }
        }
        if (!found) {
            environment.push_back("ASAN_OPTIONS=" + bound);
        }
    }
#else
    (void)limits;
#endif
    return environment;
}

// The pointers borrow the strings' own buffers: `texts` must outlive them and stay unchanged until
// the exec. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What the helper's words say when memory ran out: its own (and Graphviz's) message, or the memory
// sanitizer's in a sanitized build, whose allocator may die of a refused mapping before malloc can fail. The
// sanitizer names the cause first and then writes a stack trace or the whole memory map, kilobytes more, so
// the sign is looked for in everything as it arrives, not in the last words.
bool SaysOutOfMemory(std::string_view words) {
    for (const char* sign : {"out of memory", "out-of-memory", "failed to allocate", "rss limit exhausted"}) {
        if (words.find(sign) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Resetting to -1 makes a second call harmless; closing the same number twice could hit a
// descriptor opened since.
void CloseQuietly(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

std::string FindLayoutHelperFor(const std::filesystem::path& program, std::string* placesTried) {
    std::vector<std::string> candidates;
    if (const char* chosen = std::getenv("TRELLWICK_LAYOUT_HELPER"); chosen != nullptr && *chosen != '\0') {
        candidates.emplace_back(chosen);
    } else if (program.has_parent_path()) {
        // TRELLWICK_HELPER_FROM_BINDIR is relative ("../libexec/trellwick"), so an installed tree works
        // wherever it was installed, unpacked or moved.
        const std::filesystem::path folder = program.parent_path();
        candidates.push_back((folder / TRELLWICK_HELPER_FROM_BINDIR / kHelperName).lexically_normal().string());
        candidates.push_back((folder / kHelperName).string());
        candidates.push_back(BuildTreeHelper(program));
    }
    std::string tried;
    for (const std::string& candidate : candidates) {
        if (IsExecutable(candidate)) {
            return candidate;
        }
        if (!candidate.empty()) {
            tried += (tried.empty() ? "" : ", ") + candidate;
        }
    }
    if (placesTried != nullptr) {
        *placesTried = tried;
    }
    return {};
}

std::string FindLayoutHelper(std::string* placesTried) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return FindLayoutHelperFor(error ? std::filesystem::path() : program, placesTried);
}

HelperProcess::~HelperProcess() {
    Stop(std::chrono::milliseconds(0));
}

void HelperProcess::CloseDescriptors() {
    CloseQuietly(m_channel);
    CloseQuietly(m_errors);
}

bool HelperProcess::Start(const std::string& path, const HelperLimits& limits, std::string& error) {
    Stop(std::chrono::milliseconds(0));
    m_errorTail.clear();
    m_saidOutOfMemory = false;
    int channel[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 || pipe2(errors, O_CLOEXEC) != 0 ||
        pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("the layout program could not be started: ") + std::strerror(errno);
        for (int* pair : {channel, errors, report}) {
            CloseQuietly(pair[0]);
            CloseQuietly(pair[1]);
        }
        return false;
    }
    std::vector<std::string> arguments = {path};
    if (limits.cpuSecondsPerLayout > 0) {
        arguments.push_back("--cpu-seconds=" + std::to_string(limits.cpuSecondsPerLayout));
    }
    std::vector<std::string> environment = ChildEnvironment(limits);
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        RunChild(channel[1], errors[1], report[1], path.c_str(), argv.data(), envp.data(), parent, limits);
    }
    const int forkError = errno;
    CloseQuietly(channel[1]);
    CloseQuietly(errors[1]);
    CloseQuietly(report[1]);
    if (pid < 0) {
        CloseQuietly(channel[0]);
        CloseQuietly(errors[0]);
        CloseQuietly(report[0]);
        error = std::string("the layout program could not be started: ") + std::strerror(forkError);
        return false;
    }
    m_pid = pid;
    m_channel = channel[0];
    m_errors = errors[0];
    // The report pipe closes at the exec; anything on it is the errno of an exec that failed.
    int execError = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    CloseQuietly(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        Stop(std::chrono::milliseconds(0));
        error = "the layout program could not be started: " + path + ": " + std::strerror(execError);
        return false;
    }
    SetNonBlocking(m_channel);
    SetNonBlocking(m_errors);
    return true;
}

void HelperProcess::DrainErrorStream() {
    if (m_errors < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_errors, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        // The tail still holds what came before this piece, so a sign cut in two by the reads is found.
        const std::size_t before = m_errorTail.size();
        m_errorTail.append(buffer, static_cast<std::size_t>(n));
        constexpr std::size_t kLongestSign = 32;
        const std::size_t from = before > kLongestSign ? before - kLongestSign : 0;
        m_saidOutOfMemory = m_saidOutOfMemory || SaysOutOfMemory(std::string_view(m_errorTail).substr(from));
        if (m_errorTail.size() > kErrorTailBytes) {
            m_errorTail.erase(0, m_errorTail.size() - kErrorTailBytes);
        }
    }
}

std::string HelperProcess::Stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) {
        CloseDescriptors();
        return {};
    }
    CloseQuietly(m_channel);
    int status = 0;
    pid_t reaped = 0;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        reaped = waitpid(m_pid, &status, WNOHANG);
        if (reaped != 0 && !(reaped < 0 && errno == EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            do {
                reaped = waitpid(m_pid, &status, 0);
            } while (reaped < 0 && errno == EINTR);
            break;
        }
        DrainErrorStream();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    DrainErrorStream();
    CloseDescriptors();
    m_pid = -1;
    if (reaped < 0) {
        return "the layout program ended without a trace";  // reaped elsewhere (SIGCHLD ignored)
    }
    if (m_saidOutOfMemory) {
        return "out of memory";
    }
    if (WIFSIGNALED(status)) {
        return "the layout program ended with signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        // Its last line on the error stream, if it left one, says why.
        std::string why = m_errorTail;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) {
            why.pop_back();
        }
        why.erase(0, why.find_last_of('\n') + 1);
        constexpr std::size_t kLongest = 200;
        if (why.size() > kLongest) {
            why.resize(kLongest);
        }
        return "the layout program ended with status " + std::to_string(WEXITSTATUS(status)) +
               (why.empty() ? "" : ": " + why);
    }
    return {};
}

}  // namespace layout
