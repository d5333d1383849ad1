#include "plx/image_file.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace plx {
namespace {

namespace fs = std::filesystem;

// Whether the file at `path` can be handed to a reader; otherwise why not.
bool Acceptable(const fs::path& path, std::string& reason) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        reason = "not found";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        reason = "is not a regular file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        reason = "cannot be measured";
        return false;
    }
    if (size > kMaxImageFileBytes) {
        reason = "is larger than 16 MiB";
        return false;
    }
    return true;
}

}  // namespace

ImageFile FindImageFile(std::string_view name, std::string_view imagePath, std::string_view graphFolder) {
    ImageFile found;
    const std::string quoted = "picture \"" + std::string(name) + "\": ";
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        found.reason = quoted + "no file name";
        return found;
    }
    const fs::path file{std::string(name)};
    std::vector<fs::path> candidates;
    if (file.is_absolute()) {
        candidates.push_back(file);
    } else {
        while (!imagePath.empty()) {
            const std::size_t colon = imagePath.find(':');
            const std::string_view folder = imagePath.substr(0, colon);
            if (!folder.empty()) {
                candidates.push_back(fs::path(std::string(folder)) / file);
            }
            imagePath = colon == std::string_view::npos ? std::string_view() : imagePath.substr(colon + 1);
        }
        if (!graphFolder.empty()) {
            candidates.push_back(fs::path(std::string(graphFolder)) / file);
        }
    }
    if (candidates.empty()) {
        found.reason = quoted + "not found (no image path and no graph folder to look in)";
        return found;
    }
    // The first place that has the name decides: a refused file is not passed over for one further on.
    std::string reason;
    for (const fs::path& candidate : candidates) {
        if (Acceptable(candidate, reason)) {
            found.path = candidate.string();
            return found;
        }
        if (reason != "not found") {
            found.reason = quoted + candidate.string() + " " + reason;
            return found;
        }
    }
    found.reason = quoted + "not found";
    return found;
}

}  // namespace plx
