#include "app/document/file_safety.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

std::string PathProblem(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return {};
    }
    switch (errno) {
        case ENOENT:
            // A link whose target is gone is not simply missing.
            return ::lstat(path.c_str(), &status) == 0 ? "it is a symbolic link to a file that does not exist"
                                                       : "no such file";
        case EACCES:
            return "permission denied: a folder on its path cannot be searched";
        case ENAMETOOLONG:
            return "name too long (" + std::to_string(path.size()) + " bytes)";
        case ELOOP:
            return "too many levels of symbolic links (a link that leads back to itself)";
        case ENOTDIR:
            return "a part of its path is not a folder";
        default:
            return std::strerror(errno);
    }
}

std::string InputFileProblem(const std::string& path) {
    if (std::string problem = PathProblem(path); !problem.empty()) {
        return problem;
    }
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

std::string ReplacementTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        return Normal(path).string();
    }
    return path;
}

int CreateTemporaryBeside(const std::string& target, std::string& temporary, int mode) {
    const fs::path path(target);
    fs::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // mkstemp opens with O_EXCL: the name is new, whatever lies about in the folder.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (mode < 0) {
        // mkstemp makes it 0600; the output gets what a newly created file would get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<int>(0666 & ~mask);
    }
    ::fchmod(fd, static_cast<mode_t>(mode));
    temporary = pattern;
    return fd;
}

CAtomicFile::~CAtomicFile() {
    Discard();
}

bool CAtomicFile::Open(const std::string& path, std::string& error) {
    Discard();
    const std::string target = ReplacementTarget(path);
    std::string temporary;
    const int fd = CreateTemporaryBeside(target, temporary);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    m_path = target;
    m_temporary = temporary;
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
    // A full disk may only show when the blocks are allocated; the old file must not be replaced before
    // the new one is known to be whole.
    if (ok && ::fsync(::fileno(m_file)) != 0 && errno != EINVAL && errno != EROFS) {
        error = std::strerror(errno);
        ok = false;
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

bool CAtomicFile::PublishNow() {
    return m_file != nullptr && !m_temporary.empty() && ::rename(m_temporary.c_str(), m_path.c_str()) == 0;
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
    for (const int fd : m_held) {
        ::close(fd);
    }
}

namespace {

// 64 bits of FNV-1a from `basis`: two of them name an output's file name in the lock's name, which has room
// for far fewer bytes than a file name.
std::uint64_t NameHash(const std::string& text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

// The lock of the output at the normal path `target`: the folder by device and inode (so that two runs
// naming it through different links or mounts meet), the file name by its hash.
std::string LockName(const fs::path& target) {
    char name[108];
    const std::string file = target.filename().string();
    const std::uint64_t low = NameHash(file, 0xcbf29ce484222325ULL);
    const std::uint64_t high = NameHash(file, 0x84222325cbf29ce4ULL);
    struct stat folder {};
    if (::stat(target.parent_path().c_str(), &folder) == 0) {
        std::snprintf(name, sizeof name, "trellwick-output/%llx/%llx/%016llx%016llx",
                      static_cast<unsigned long long>(folder.st_dev),
                      static_cast<unsigned long long>(folder.st_ino), static_cast<unsigned long long>(high),
                      static_cast<unsigned long long>(low));
    } else {
        const std::string path = target.string();
        std::snprintf(name, sizeof name, "trellwick-output/path/%016llx%016llx",
                      static_cast<unsigned long long>(NameHash(path, 0x84222325cbf29ce4ULL)),
                      static_cast<unsigned long long>(NameHash(path, 0xcbf29ce484222325ULL)));
    }
    return name;
}

}  // namespace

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
    // The lock is a name in the abstract socket namespace of Linux, bound for as long as the run holds it:
    // it is no file, so it can never be an output of this run or another's, and the kernel lets it go with
    // the process however that ends (a crash, SIGKILL), so no lock outlives its run. The output itself
    // appears only when it is written.
    const std::string name = LockName(Normal(path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot lock the " + role + " " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading zero byte puts the name in the abstract namespace.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int cause = errno;
        ::close(fd);
        error = cause == EADDRINUSE
                    ? "the " + role + " " + Quoted(path) + " is being written by another run of the program"
                    : "cannot lock the " + role + " " + Quoted(path) + ": " + std::strerror(cause);
        return false;
    }
    m_held.push_back(fd);
    return true;
}
