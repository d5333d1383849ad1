#include "app/document/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

std::vector<std::string> DataFileFolders() {
    std::vector<std::string> folders{"."};
    // share/trellwick beside the program's own bin/: an installed tree works wherever it was unpacked or
    // moved (a package extracted into a folder, an install with another prefix).
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path()) {
        folders.push_back((program.parent_path().parent_path() / "share" / "trellwick").string());
    }
    folders.push_back(TRELLWICK_INSTALLED_DATA_DIR);
    folders.push_back(TRELLWICK_SOURCE_DATA_DIR);
    return folders;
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
