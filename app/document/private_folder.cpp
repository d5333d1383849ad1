#include "app/document/private_folder.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kPrefix = "trellwick-";
constexpr std::size_t kRandomPart = 6;  // mkdtemp's XXXXXX

// The folders alive in this process, for the end at once.
std::timed_mutex g_foldersGuard;
std::vector<std::string> g_folders;  // with g_foldersGuard

// The process id in a private folder's name, or 0 when the name is not one of ours.
pid_t OwnerOf(const std::string& name) {
    const std::size_t prefix = std::char_traits<char>::length(kPrefix);
    if (name.size() < prefix + 1 + 1 + kRandomPart || name.compare(0, prefix, kPrefix) != 0 ||
        name[name.size() - kRandomPart - 1] != '-') {
        return 0;
    }
    const std::string digits = name.substr(prefix, name.size() - prefix - kRandomPart - 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(digits));
}

}  // namespace

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] == '/') {
        return folder;
    }
    return "/tmp";
}

int RemoveStalePrivateFolders(const std::string& temporary) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = OwnerOf(name);
        if (owner <= 0 || owner == ::getpid()) {
            continue;
        }
        // Only a real folder of this user's: never a link, never another user's.
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::getuid()) {
            continue;
        }
        // A process that still runs (or runs under another user, EPERM) keeps its folder.
        if (::kill(owner, 0) == 0 || errno != ESRCH) {
            continue;
        }
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        removed += removeError ? 0 : 1;
    }
    return removed;
}

CPrivateFolder::CPrivateFolder() {
    const std::string temporary = TemporaryFolder();
    RemoveStalePrivateFolders(temporary);
    std::string pattern = temporary + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    m_path = pattern;
    const std::lock_guard lock(g_foldersGuard);
    g_folders.push_back(m_path);
}

CPrivateFolder::~CPrivateFolder() {
    if (m_path.empty()) {
        return;
    }
    {
        const std::lock_guard lock(g_foldersGuard);
        std::erase(g_folders, m_path);
    }
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

void RemovePrivateFolders() {
    std::unique_lock lock(g_foldersGuard, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::seconds(2))) {
        return;
    }
    for (const std::string& path : g_folders) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
}
