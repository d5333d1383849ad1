// A layout helper that misbehaves on request, for the tests of the program's side: a text that starts with
// one of the words below does what the word says; any other text is laid out by Graphviz like the real helper
// does.
//   crash      ends by SIGSEGV
//   stall      never answers
//   spin       computes without end
//   hog        takes memory until there is no more (then ends as Graphviz does: a message and status 1)
//   oomreport  ends as a sanitized helper does when its allocator runs out: the cause, then a long stack
//              trace, then "==PID==ABORTING", status 1
//   mapreport  the same for a mapping the system refused: the cause, then the whole memory map
//   garbage    answers with bytes that are not a frame
//   quit       ends without answering
//   sleep:MS   waits MS milliseconds, then lays out the rest of the text
//   fds        answers with the descriptors it has open
//   limits     answers with its address-space limit and whether it leads its own process group
// A state machine's text has no room for a word in front, so one that names a state LayoutCrashes crashes the
// helper, and one that names a state LayoutTakesItsTime is laid out after 600 ms.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "layout/graphviz_layout.h"
#include "layout/helper_main.h"

namespace {

bool StartsWith(const std::string& text, const char* word) {
    return text.rfind(word, 0) == 0;
}

layout::LayoutOutcome Answer(std::string text) {
    return layout::LayoutOutcome{layout::LayoutOutcome::Kind::kLaidOut, std::move(text)};
}

layout::LayoutOutcome Hog() {
    constexpr std::size_t kChunk = std::size_t{32} << 20;
    constexpr std::size_t kEnough = std::size_t{4} << 30;  // far past any limit the tests set
    std::vector<void*> chunks;
    for (std::size_t taken = 0; taken < kEnough; taken += kChunk) {
        void* chunk = std::malloc(kChunk);
        if (chunk == nullptr) {
            std::fputs("out of memory\n", stderr);
            std::_Exit(1);
        }
        std::memset(chunk, 1, kChunk);
        chunks.push_back(chunk);
    }
    for (void* chunk : chunks) {
        std::free(chunk);
    }
    return Answer("took " + std::to_string(kEnough) + " bytes without a limit");
}

// A report far longer than the pipe holds, its cause in the first line only.
[[noreturn]] void SanitizerReport(const char* cause, const char* line) {
    const std::string pid = "==" + std::to_string(getpid()) + "==";
    std::string report = pid + cause + "\n";
    for (int i = 0; report.size() < (std::size_t{96} << 10); ++i) {
        report += "    #" + std::to_string(i) + line + "\n";
    }
    report += pid + "ABORTING\n";
    for (std::size_t written = 0; written < report.size();) {
        const ssize_t n = write(STDERR_FILENO, report.data() + written, report.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    std::_Exit(1);
}

std::string OpenDescriptors() {
    std::string list;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return "?";
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
            list += std::string(list.empty() ? "" : " ") + entry->d_name;
        }
    }
    closedir(folder);
    return list;
}

layout::LayoutOutcome Misbehave(const std::string& dot) {
    if (StartsWith(dot, "crash") || dot.find("LayoutCrashes") != std::string::npos) {
        std::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler: the plain death
        std::raise(SIGSEGV);
    } else if (StartsWith(dot, "stall")) {
        for (;;) {
            pause();
        }
    } else if (StartsWith(dot, "spin")) {
        volatile unsigned long n = 0;
        for (;;) {
            n = n + 1;
        }
    } else if (StartsWith(dot, "hog")) {
        return Hog();
    } else if (StartsWith(dot, "oomreport")) {
        SanitizerReport("ERROR: AddressSanitizer: allocator is out of memory trying to allocate 0x200 bytes",
                        " 0x55d44fba170e in std::vector<void*, std::allocator<void*> >::_M_realloc_insert"
                        "<void* const&>(...) /usr/include/c++/12/bits/vector.tcc:453");
    } else if (StartsWith(dot, "mapreport")) {
        SanitizerReport(
            "ERROR: AddressSanitizer failed to allocate 0x2001000 (33558528) bytes of "
            "LargeMmapAllocator (error code: 12)",
            " 0x7fe039600000-0x7fe039628000 r--p 00000000 fe:01 1234 /usr/lib/libgvc.so.6");
    } else if (StartsWith(dot, "garbage")) {
        static const char kGarbage[] = "HTTP/1.1 200 OK\r\n\r\n";
        [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, kGarbage, sizeof kGarbage - 1);
        for (;;) {
            pause();
        }
    } else if (StartsWith(dot, "quit")) {
        std::_Exit(0);
    } else if (StartsWith(dot, "sleep:")) {
        char* rest = nullptr;
        const long ms = std::strtol(dot.c_str() + 6, &rest, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return layout::LayOutWithGraphviz(rest);
    } else if (dot.find("LayoutTakesItsTime") != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    } else if (StartsWith(dot, "fds")) {
        return Answer(OpenDescriptors());
    } else if (StartsWith(dot, "limits")) {
        rlimit space{};
        getrlimit(RLIMIT_AS, &space);
        const std::string bound = space.rlim_cur == RLIM_INFINITY ? "none" : std::to_string(space.rlim_cur);
        return Answer("address space " + bound + (getpgrp() == getpid() ? ", own group" : ", shared group"));
    }
    return layout::LayOutWithGraphviz(dot);
}

}  // namespace

int main(int argc, char** argv) {
    layout::PrepareGraphviz();
    return layout::LayoutHelperMain(argc, argv, Misbehave);
}
