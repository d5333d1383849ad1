#include "app/document/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace {

// The build writes this file beside every program it makes; an installed tree never has it.
constexpr const char* kBuildTreeFile = "trellwick-build-tree";

// The value of `key=` in the build tree's file beside `program`; empty when there is none.
std::string BuildTreeSetting(const std::filesystem::path& program, const std::string& key) {
    std::ifstream in(program.parent_path() / kBuildTreeFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

}  // namespace

std::vector<std::string> DataFileFoldersFor(const std::filesystem::path& program) {
    std::vector<std::string> folders{"."};
    if (program.has_parent_path()) {
        // TRELLWICK_DATA_FROM_BINDIR is relative ("../share/trellwick"), so the tree may live anywhere.
        folders.push_back((program.parent_path() / TRELLWICK_DATA_FROM_BINDIR).lexically_normal().string());
        if (std::string data = BuildTreeSetting(program, "data"); !data.empty()) {
            folders.push_back(std::move(data));
        }
    }
    return folders;
}

std::vector<std::string> DataFileFolders() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return DataFileFoldersFor(error ? std::filesystem::path() : program);
}

std::string FindDataFile(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path path(name);
    if (name.empty() || path.is_absolute()) {
        return name;
    }
    for (const std::string& folder : DataFileFolders()) {
        const fs::path candidate = fs::path(folder) / path;
        // Whatever is there is taken, also a FIFO, a folder, a link that leads nowhere or to itself, or a
        // name that cannot be looked at, so that it is refused by name rather than passed over for a file
        // elsewhere. Only a name that is not there at all is.
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            return folder == "." ? name : candidate.string();
        }
    }
    return name;
}
