/*
 * Searches script text for Python imports that can make a run replay differently and gives one
 * readable warning for each hit. ReproducibilityWarnings cuts the text into lines, ImportedModules
 * lists the top-level modules a line names, and kRisky says which of them to report and why. The
 * text is only read, not run, and the views used along the way point into the caller's buffer.
 */
#include "record/reproducibility.h"

#include <cctype>

namespace {

struct RiskyModule {
    const char* name;
    const char* why;
};

constexpr RiskyModule kRisky[] = {
    {"time", "a run that reads the clock does not replay the same way"},
    {"datetime", "a run that reads the clock does not replay the same way"},
    {"threading", "threads run in no fixed order, so a run does not replay the same way"},
    {"random",
     "draws repeat only from the run's own seed; seeding the generator again (from the clock, say) breaks "
     "the replay"},
};

std::string_view Trim(std::string_view text) {
    // The cast matters: std::isspace is undefined for a negative char, which non-ASCII text can
    // contain.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// The top-level modules an import line names: "import a.b, c as d" gives a and c; "from a.b import c"
// gives a.
std::vector<std::string_view> ImportedModules(std::string_view line) {
    std::vector<std::string_view> modules;
    const auto topLevel = [](std::string_view name) {
        name = Trim(name);
        const std::size_t end = name.find_first_of(". \t");
        return name.substr(0, end);
    };
    if (line.rfind("from ", 0) == 0 || line.rfind("from\t", 0) == 0) {
        // A relative import such as "from . import x" gives an empty name, which matches no risky
        // module.
        modules.push_back(topLevel(line.substr(5)));
        return modules;
    }
    if (line.rfind("import ", 0) != 0 && line.rfind("import\t", 0) != 0) {
        return modules;
    }
    line.remove_prefix(7);
    const std::size_t comment = line.find('#');
    // Cut before splitting at commas, so "import a  # b, time" gives only a.
    line = line.substr(0, comment);
    for (;;) {
        const std::size_t comma = line.find(',');
        modules.push_back(topLevel(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return modules;
        }
        line.remove_prefix(comma + 1);
    }
}

}  // namespace

std::vector<std::string> ReproducibilityWarnings(const std::string& fileName, std::string_view text) {
    std::vector<std::string> warnings;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without a newline empties the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        for (const std::string_view module : ImportedModules(line)) {
            for (const RiskyModule& risky : kRisky) {
                // Whole names are compared, so timeit does not match time.
                if (module == risky.name) {
                    warnings.push_back(fileName + ":" + std::to_string(lineNumber) + ": imports " +
                                       risky.name + ": " + risky.why);
                }
            }
        }
    }
    return warnings;
}
