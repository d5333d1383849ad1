#include "app/document/file_safety.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

const char* KindOfNonFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// What a file may be at most: the computer's memory. Anything larger could not be held once read.
std::uint64_t LargestReadableFile() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// The path a file would be created at: symbolic links followed, also one whose target does not exist yet.
fs::path Normal(const std::string& path) {
    std::error_code error;
    fs::path followed = fs::absolute(path, error);
    for (int depth = 0; depth < 40 && fs::is_symlink(followed, error); ++depth) {
        const fs::path target = fs::read_symlink(followed, error);
        if (error) {
            break;
        }
        followed = target.is_absolute() ? target : followed.parent_path() / target;
    }
    fs::path resolved = fs::weakly_canonical(followed, error);
    if (error) {
        resolved = followed.lexically_normal();
    }
    return resolved;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.string();
}

std::string InputFileProblem(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        const char* kind = KindOfNonFile(status.st_mode);
        return std::string("it is ") + kind + ", not a file";
    }
    if (static_cast<std::uint64_t>(status.st_size) > LargestReadableFile()) {
        return "the file is larger than this computer's memory";
    }
    return {};
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    const bool firstExists = ::stat(first.c_str(), &a) == 0;
    const bool secondExists = ::stat(second.c_str(), &b) == 0;
    if (firstExists && secondExists) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    if (firstExists != secondExists) {
        return false;
    }
    return Normal(first) == Normal(second);
}

std::string FindOutputClash(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& [role, path] = outputs[i];
        if (path.empty()) {
            continue;
        }
        for (const auto& [inputRole, inputPath] : inputs) {
            if (!inputPath.empty() && SameFile(path, inputPath)) {
                return "the " + role + " " + Quoted(path) + " is the " + inputRole + " " + Quoted(inputPath) +
                       "; writing it would destroy it";
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            const auto& [otherRole, otherPath] = outputs[j];
            if (!otherPath.empty() && SameFile(path, otherPath)) {
                return "the " + otherRole + " " + Quoted(otherPath) + " and the " + role + " " +
                       Quoted(path) + " are the same file; one would overwrite the other";
            }
        }
    }
    return {};
}

CAtomicFile::~CAtomicFile() {
    Discard();
}

bool CAtomicFile::Open(const std::string& path, std::string& error) {
    Discard();
    const fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // A hidden name beside the output: same folder, so the rename is a rename and never a copy.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp makes it 0600; the output gets what a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(pattern.c_str());
        return false;
    }
    m_path = path;
    m_temporary = pattern;
    return true;
}

bool CAtomicFile::Commit(std::string& error) {
    if (m_file == nullptr) {
        error = "the file was not open";
        return false;
    }
    bool ok = std::fflush(m_file) == 0;
    if (!ok) {
        error = std::strerror(errno);
    }
    if (std::fclose(m_file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    m_file = nullptr;
    if (ok && ::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(m_temporary.c_str());
    }
    m_temporary.clear();
    return ok;
}

void CAtomicFile::Discard() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

COutputLocks::~COutputLocks() {
    for (const Held& held : m_held) {
        ::unlink(held.path.c_str());
        ::close(held.fd);
    }
}

std::vector<std::string> COutputLocks::LockFiles() const {
    std::vector<std::string> paths;
    for (const Held& held : m_held) {
        paths.push_back(held.path);
    }
    return paths;
}

bool COutputLocks::Lock(const std::string& role, const std::string& path, bool streamed, std::string& error) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        // A stream (a pipe, /dev/stdout, /dev/null) takes an output written as it goes, and there is nothing
        // to lock; an output that is renamed into place when done would replace the device itself.
        if (streamed) {
            return true;
        }
        error = "cannot write the " + role + " " + Quoted(path) + ": it is " +
                KindOfNonFile(existing.st_mode) + ", not a file";
        return false;
    }
    // The lock is a hidden file beside the output as links resolve it, so that the output itself appears only
    // when it is written, and two runs naming one file by two links still meet at one lock.
    const fs::path target = Normal(path);
    const std::string lockPath =
        (target.parent_path() / ("." + target.filename().string() + ".lock")).string();
    // A run that ends removes its lock file; one opened just before that is stale, so the lock counts only
    // while the path still names the locked file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            error = "cannot write the " + role + " " + Quoted(path) + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            ::close(fd);
            error =
                cause == EWOULDBLOCK
                    ? "the " + role + " " + Quoted(path) + " is being written by another run of the program"
                    : "cannot lock the " + role + " " + Quoted(path) + ": " + std::strerror(cause);
            return false;
        }
        struct stat locked {};
        struct stat now {};
        if (::fstat(fd, &locked) == 0 && ::stat(lockPath.c_str(), &now) == 0 && locked.st_dev == now.st_dev &&
            locked.st_ino == now.st_ino) {
            m_held.push_back({fd, lockPath});
            return true;
        }
        ::close(fd);
    }
    error = "cannot lock the " + role + " " + Quoted(path) + ": its lock keeps being replaced";
    return false;
}
