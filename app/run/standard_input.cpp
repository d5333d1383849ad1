#include "app/run/standard_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "fsm/text_input.h"
#include "record/run_file.h"

namespace {

bool g_inputClosed = false;
int g_reservedOutput = -1;

}  // namespace

void ClaimStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number: this one.
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
            g_inputClosed = g_inputClosed || fd == STDIN_FILENO;
        }
    }
}

std::size_t StandardInputLimit() {
    static_assert(kMaxRunInputBytes == kMaxTextBytes);
    return kMaxRunInputBytes;
}

bool ReadStandardInput(std::size_t limit, std::string& bytes, std::string& error,
                       const std::function<bool()>& stop) {
    bytes.clear();
    error.clear();
    if (g_inputClosed) {
        error = "cannot read the standard input: the program was started with it closed";
        return false;
    }
    constexpr std::size_t kStep = std::size_t{64} << 10;
    for (;;) {
        // Waited for in short rounds, so that a stop signal (which does not interrupt a read) is seen while
        // nothing comes.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (stop && stop()) {
            error = "stopped while reading the standard input";
            return false;
        }
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled < 0) {
            error = std::string("cannot read the standard input: ") + std::strerror(errno);
            return false;
        }
        if (polled == 0) {
            continue;
        }
        if ((ready.revents & POLLNVAL) != 0) {
            error = std::string("cannot read the standard input: ") + std::strerror(EBADF);
            return false;
        }
        const std::size_t before = bytes.size();
        // One byte beyond the limit is enough to know the input is too large.
        const std::size_t room = std::min(kStep, limit + 1 - before);
        bytes.resize(before + room);
        const ssize_t got = ::read(STDIN_FILENO, bytes.data() + before, room);
        if (got < 0) {
            bytes.resize(before);
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            error = std::string("cannot read the standard input: ") + std::strerror(errno);
            return false;
        }
        bytes.resize(before + static_cast<std::size_t>(got));
        if (got == 0) {
            return true;
        }
        if (bytes.size() > limit) {
            bytes.clear();
            error = "the standard input holds more than " + std::to_string(limit) + " bytes, the most it may";
            return false;
        }
    }
}

void ReserveStandardOutput() {
    if (g_reservedOutput < 0) {
        g_reservedOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (g_reservedOutput >= 0) {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        }
    }
}

bool WriteStandardOutput(const std::string& bytes, std::string& error) {
    const int out = g_reservedOutput >= 0 ? g_reservedOutput : STDOUT_FILENO;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(out, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = std::strerror(written == 0 ? EIO : errno);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool CStandardInputFile::Take(const std::string& name, std::string& error, const std::function<bool()>& stop) {
    std::string bytes;
    if (!ReadStandardInput(StandardInputLimit(), bytes, error, stop)) {
        return false;
    }
    if (!m_folder.IsValid()) {
        error = "the standard input could not be kept: no private folder could be made in " + TemporaryFolder();
        return false;
    }
    const std::string path = m_folder.Path() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "the standard input could not be kept in " + path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    return true;
}
