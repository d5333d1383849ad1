#include "app/run/batch_plan.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/document/file_safety.h"
#include "app/run/command_line.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A seed as the user wrote it: digits only (no sign, no blank), within 32 bits.
bool ParseSeed(const std::string& text, std::uint32_t& seed) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    return error == std::errc() && end == text.data() + text.size();
}

std::string NumberText(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

bool ParseSeedList(const std::string& text, std::vector<std::uint32_t>& seeds, std::string& error) {
    seeds.clear();
    if (text.empty()) {
        error = "the seed list is empty; give seeds such as 1-64, 3,5,8 or 1-4,9";
        return false;
    }
    struct Range {
        std::uint32_t first, last;
    };
    std::vector<Range> ranges;
    std::uint64_t count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) {
            error = "the seed list " + Quoted(text) + " has an empty item; seeds are joined by single commas";
            return false;
        }
        Range range{};
        const std::size_t dash = item.find('-');
        bool ok = false;
        if (dash == std::string::npos) {
            ok = ParseSeed(item, range.first);
            range.last = range.first;
        } else {
            ok = ParseSeed(item.substr(0, dash), range.first) && ParseSeed(item.substr(dash + 1), range.last);
        }
        if (!ok) {
            error = "the seed list " + Quoted(text) + " has " + Quoted(item) +
                    ", which is neither a seed (0 to 4294967295) nor a range of them such as 1-64";
            return false;
        }
        if (range.first > range.last) {
            error = "the seed range " + Quoted(item) + " goes down; write it as " +
                    std::to_string(range.last) + "-" + std::to_string(range.first);
            return false;
        }
        count += static_cast<std::uint64_t>(range.last) - range.first + 1;
        if (count > kMaxBatchSeeds) {
            error = "the seed list " + Quoted(text) + " asks for more than " +
                    std::to_string(kMaxBatchSeeds) + " runs, the most one batch makes";
            return false;
        }
        ranges.push_back(range);
    }
    for (const Range& range : ranges) {
        for (std::uint64_t seed = range.first; seed <= range.last; ++seed) {
            seeds.push_back(static_cast<std::uint32_t>(seed));
        }
    }
    std::vector<std::uint32_t> sorted = seeds;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
        error = "the seed list " + Quoted(text) + " gives the seed " + std::to_string(*twice) +
                " twice; each seed is one run with a folder of its own";
        seeds.clear();
        return false;
    }
    return true;
}

std::string RunFolderName(std::uint32_t seed) {
    return "run-" + std::to_string(seed);
}

std::optional<std::uint32_t> SeedOfRunFolder(const std::string& name) {
    constexpr std::string_view kPrefix = "run-";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    std::uint32_t seed = 0;
    if (!ParseSeed(name.substr(kPrefix.size()), seed) || RunFolderName(seed) != name) {
        return std::nullopt;
    }
    return seed;
}

double DefaultBatchTimeout(std::uint64_t ticks) {
    return 60.0 + 0.01 * static_cast<double>(ticks);
}

double BatchTimeoutOf(const CommandLineOptions& options) {
    return options.batchTimeout ? *options.batchTimeout : DefaultBatchTimeout(options.ticks);
}

namespace {

// The options of the scenario, the same for every run of the batch.
void AddScenarioArguments(const CommandLineOptions& options, std::vector<std::string>& arguments) {
    if (!options.leaderFile.empty()) {
        arguments.insert(arguments.end(), {"--leader", options.leaderFile});
    }
    if (!options.memberFile.empty()) {
        arguments.insert(arguments.end(), {"--member", options.memberFile});
    }
    if (options.scriptTimeout) {
        arguments.insert(arguments.end(), {"--script-timeout", NumberText(*options.scriptTimeout)});
    }
    // After "--", so that a folder whose name starts with a dash is not taken for an option.
    const std::string& scenario =
        !options.scenarioFolder.empty() ? options.scenarioFolder : options.networkFile;
    if (!scenario.empty()) {
        arguments.insert(arguments.end(), {"--", scenario});
    }
}

}  // namespace

std::vector<std::string> RunArguments(const std::string& program, const CommandLineOptions& options,
                                      std::uint32_t seed, const std::string& runFolder) {
    const fs::path folder(runFolder);
    std::vector<std::string> arguments{program,      "--headless",
                                       "--seed",     std::to_string(seed),
                                       "--ticks",    std::to_string(options.ticks),
                                       "--trace",    (folder / kRunTrace).string(),
                                       "--export",   (folder / kRunExport).string(),
                                       "--save-run", (folder / kRunFile).string()};
    AddScenarioArguments(options, arguments);
    return arguments;
}

std::vector<std::string> PlanArguments(const std::string& program, const CommandLineOptions& options,
                                       std::uint32_t seed) {
    std::vector<std::string> arguments{program,
                                       "--batch-run",
                                       std::to_string(seed),
                                       "--ticks",
                                       std::to_string(options.ticks),
                                       "--out",
                                       options.batchFolder,
                                       "--batch-timeout",
                                       NumberText(BatchTimeoutOf(options))};
    AddScenarioArguments(options, arguments);
    return arguments;
}

std::string ShellQuoted(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("-_./:=+,@%", c) != nullptr;
    });
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ShellLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + ShellQuoted(argument);
    }
    return line;
}

bool IsBatchFolderEntry(const std::string& name, bool isFolder) {
    if (isFolder) {
        return SeedOfRunFolder(name).has_value();
    }
    // The summary's files, and the hidden temporary files they are written through.
    for (const char* summary : {kSummaryCsv, kSummaryStatesCsv, kSummarySqlite}) {
        if (name == summary || name.rfind("." + std::string(summary) + ".", 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string BatchFolderProblem(const std::string& folder, const std::vector<std::uint32_t>& seeds) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        fs::path parent = fs::path(folder).parent_path();
        if (parent.empty()) {
            parent = ".";
        }
        if (!fs::is_directory(parent, error)) {
            return "cannot make the batch folder " + Quoted(folder) + ": no folder " +
                   Quoted(parent.string());
        }
        if (::access(parent.c_str(), W_OK | X_OK) != 0) {
            return "cannot make the batch folder " + Quoted(folder) + ": " + std::strerror(errno);
        }
        return {};
    }
    if (!fs::is_directory(status)) {
        return "the batch folder " + Quoted(folder) + " is not a folder";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "cannot write into the batch folder " + Quoted(folder) + ": " + std::strerror(errno);
    }
    fs::directory_iterator entries(folder, error);
    if (error) {
        return "cannot read the batch folder " + Quoted(folder) + ": " + error.message();
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code kindError;
        if (!IsBatchFolderEntry(name, entry.is_directory(kindError))) {
            return "the folder " + Quoted(folder) + " holds " + Quoted(name) +
                   ", which no batch wrote; give a new or empty folder, or an earlier batch's (nothing there "
                   "is "
                   "replaced or removed)";
        }
    }
    for (const std::uint32_t seed : seeds) {
        if (fs::exists(fs::path(folder) / RunFolderName(seed), error)) {
            return "the batch folder " + Quoted(folder) + " has a run of seed " + std::to_string(seed) +
                   " already (" + RunFolderName(seed) +
                   "); give other seeds or another folder (nothing there is replaced or removed)";
        }
    }
    return {};
}
