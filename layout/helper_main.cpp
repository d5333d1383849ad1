#include "layout/helper_main.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace layout {

namespace {

[[noreturn]] void OutOfMemory() {
    static const char kMessage[] = "trellwick-layout: out of memory\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(3);
}

// The processor-time limit counts over the helper's whole life, so before each layout it is set to what has
// been used so far plus one layout's allowance.
void RenewProcessorTimeLimit(long allowance) {
    rusage usage{};
    rlimit limit{};
    if (allowance <= 0 || getrusage(RUSAGE_SELF, &usage) != 0 || getrlimit(RLIMIT_CPU, &limit) != 0) {
        return;
    }
    const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    const rlim_t wanted = used + static_cast<rlim_t>(allowance);
    limit.rlim_cur = (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) ? limit.rlim_max : wanted;
    setrlimit(RLIMIT_CPU, &limit);
}

int Usage(const char* why) {
    std::fprintf(stderr,
                 "trellwick-layout: %s\n"
                 "usage: trellwick-layout [--cpu-seconds=N]\n"
                 "Lays out diagrams for trellwick, which starts it and talks to it over a pipe.\n",
                 why);
    return 2;
}

}  // namespace

int LayoutHelperMain(int argc, char** argv, LayoutFunction layOut) {
    long cpuSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view kCpu = "--cpu-seconds=";
        if (arg.substr(0, kCpu.size()) == kCpu) {
            char* end = nullptr;
            errno = 0;
            cpuSeconds = std::strtol(argv[i] + kCpu.size(), &end, 10);
            if (errno != 0 || end == argv[i] + kCpu.size() || *end != '\0' || cpuSeconds < 0) {
                return Usage("--cpu-seconds takes a whole number of seconds");
            }
        } else {
            return Usage("unknown argument");
        }
    }
    if (isatty(STDIN_FILENO) != 0) {
        return Usage("the standard input is a terminal");
    }
    // A program that went away shows as a failed write (EPIPE), not a signal that ends us mid-answer.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_new_handler(OutOfMemory);
    LayoutServer server(std::move(layOut));
    server.SetBeforeEachLayout([cpuSeconds] { RenewProcessorTimeLimit(cpuSeconds); });
    return ServeLayoutRequests(STDIN_FILENO, STDOUT_FILENO, server);
}

}  // namespace layout
