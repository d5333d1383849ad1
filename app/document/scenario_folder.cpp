#include "app/document/scenario_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/document/data_files.h"
#include "app/document/file_safety.h"

namespace fs = std::filesystem;

namespace {

// The templates are data files of their own folder, found as the demonstration's files are.
std::string FindTemplate(const std::string& name) {
    for (const std::string& folder : DataFileFolders()) {
        const fs::path candidate = fs::path(folder) / "templates" / name;
        if (InputFileProblem(candidate.string()).empty()) {
            return candidate.string();
        }
    }
    return {};
}

}  // namespace

ScenarioFolder FindScenarioInFolder(const std::string& folder) {
    ScenarioFolder result;
    if (const std::string problem = PathProblem(folder); !problem.empty()) {
        result.error = "'" + folder + "': " + problem;
        return result;
    }
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        result.error = "'" + folder + "' is no folder";
        return result;
    }
    const std::string root = AbsolutePath(folder);
    std::vector<std::string> networks;
    for (const auto& entry : fs::directory_iterator(root, failure)) {
        if (entry.path().extension() == ".wpn") {
            networks.push_back(entry.path().filename().string());
        }
    }
    if (failure) {
        result.error = "'" + folder + "' cannot be read: " + failure.message();
        return result;
    }
    std::sort(networks.begin(), networks.end());
    std::string network;
    if (networks.size() == 1) {
        network = networks.front();
    } else {
        for (const char* preferred : {kScenarioNetworkName, "demo.wpn"}) {
            if (network.empty() && std::find(networks.begin(), networks.end(), preferred) != networks.end()) {
                network = preferred;
            }
        }
    }
    if (network.empty()) {
        result.error = networks.empty() ? "'" + folder + "' holds no .wpn network"
                                        : "'" + folder + "' holds several networks and none is called " +
                                              kScenarioNetworkName;
        return result;
    }
    for (const char* machine : {kLeaderMachineName, kMemberMachineName}) {
        if (!fs::exists(fs::path(root) / machine, failure)) {
            result.error = "'" + folder + "' holds no " + machine;
            return result;
        }
    }
    result.files.network = (fs::path(root) / network).string();
    result.files.leaderMachine = (fs::path(root) / kLeaderMachineName).string();
    result.files.memberMachine = (fs::path(root) / kMemberMachineName).string();
    return result;
}

std::string CreateScenarioFolder(const std::string& folder) {
    std::error_code failure;
    if (fs::exists(folder, failure) && !(fs::is_directory(folder, failure) && fs::is_empty(folder, failure))) {
        return "'" + folder + "' already exists and is not an empty folder";
    }
    const char* names[] = {kScenarioNetworkName, kLeaderMachineName, kMemberMachineName};
    std::vector<std::string> texts;
    for (const char* name : names) {
        const std::string from = FindTemplate(name);
        std::ifstream in(from, std::ios::binary);
        if (from.empty() || !in) {
            return std::string("the template ") + name + " was not found with the program's data files";
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        texts.push_back(bytes.str());
    }
    fs::create_directories(folder, failure);
    if (failure) {
        return "'" + folder + "' cannot be made: " + failure.message();
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        CAtomicFile file;
        std::string error;
        const std::string path = (fs::path(folder) / names[i]).string();
        if (!file.Open(path, error) ||
            std::fwrite(texts[i].data(), 1, texts[i].size(), file.Stream()) != texts[i].size() ||
            !file.Commit(error)) {
            return "'" + path + "' cannot be written: " + (error.empty() ? "write failed" : error);
        }
    }
    return {};
}
