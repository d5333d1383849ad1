#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

// One running layout helper: started with its limits, talked to over a socket on its standard input and
// output, its standard error stream kept (the tail of it) to say why it ended, and always reaped.
namespace layout {

struct HelperLimits {
    // Address space of the helper (setrlimit RLIMIT_AS); 0 for none.
    std::size_t addressSpaceBytes = std::size_t{1} << 30;
    // Processor time of one layout, renewed by the helper before each (RLIMIT_CPU); 0 for none.
    long cpuSecondsPerLayout = 0;
};

// The helper program: $TRELLWICK_LAYOUT_HELPER when set, else trellwick-layout in the libexec/trellwick/ of
// the installed tree the running program belongs to, beside the program, or in the build tree that the
// "trellwick-build-tree" file beside the program names, whichever exists first. Empty when none does;
// `placesTried` then lists where it was looked for.
std::string FindLayoutHelper(std::string* placesTried = nullptr);
// The same for a program at `program`.
std::string FindLayoutHelperFor(const std::filesystem::path& program, std::string* placesTried = nullptr);

class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts the program at `path`. False, with `error`, when it cannot be started.
    bool Start(const std::string& path, const HelperLimits& limits, std::string& error);
    bool IsRunning() const { return m_pid > 0; }
    pid_t GetPid() const { return m_pid; }
    // Non-blocking; requests are written to it and answers read from it.
    int GetChannel() const { return m_channel; }
    // Non-blocking; the helper's standard error stream.
    int GetErrorStream() const { return m_errors; }
    // Reads what is waiting on the error stream, keeping the last few kilobytes; whether the helper said it
    // ran out of memory is judged on everything it wrote, however long its report.
    void DrainErrorStream();
    const std::string& GetErrorTail() const { return m_errorTail; }

    // Ends the helper and reaps it: with `grace` > 0 it first closes the channel and gives the helper that
    // long to end by itself. Returns how it ended, in words: "out of memory", "the layout program ended with
    // signal 11", ...; empty after a plain exit with status 0.
    std::string Stop(std::chrono::milliseconds grace);

private:
    void CloseDescriptors();

    pid_t m_pid = -1;
    int m_channel = -1;
    int m_errors = -1;
    std::string m_errorTail;
    bool m_saidOutOfMemory = false;
};

}  // namespace layout
