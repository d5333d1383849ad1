/*
 * Turns a data file's name into a path by trying the working folder, then the installed and source
 * data folders; the first regular file found wins.
 */
#include "app/data_files.h"

#include <filesystem>
#include <system_error>

std::vector<std::string> DataFileFolders() {
    return {".", TRELLWICK_INSTALLED_DATA_DIR, TRELLWICK_SOURCE_DATA_DIR};
}

std::string FindDataFile(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path path(name);
    if (name.empty() || path.is_absolute()) {
        return name;
    }
    for (const std::string& folder : DataFileFolders()) {
        const fs::path candidate = fs::path(folder) / path;
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return folder == "." ? name : candidate.string();
        }
    }
    // No folder holds it, so the name comes back unchanged.
    return name;
}
