#include "app/run/command_line_files.h"

#include "app/document/data_files.h"
#include "app/document/file_safety.h"
#include "app/document/scenario_folder.h"
#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"

CTrellwickDoc::ScenarioFiles ScenarioOfRun(const CommandLineOptions& options) {
    CTrellwickDoc::ScenarioFiles scenario;
    if (!options.scenarioFolder.empty()) {
        if (const ScenarioFolder folder = FindScenarioInFolder(options.scenarioFolder); folder.error.empty()) {
            scenario = folder.files;
        }
    }
    if (!options.leaderFile.empty()) {
        scenario.leaderMachine = options.leaderFile;
    }
    if (!options.memberFile.empty()) {
        scenario.memberMachine = options.memberFile;
    }
    return scenario;
}

std::vector<std::pair<std::string, std::string>> InputsOfRun(const CommandLineOptions& options) {
    const CTrellwickDoc::ScenarioFiles scenario = ScenarioOfRun(options);
    // The standard input ("-") is no file that an output could be.
    const auto file = [](const std::string& path) { return path == "-" ? std::string() : FindDataFile(path); };
    std::vector<std::pair<std::string, std::string>> inputs{
        {"network file", options.networkFile.empty() ? file(scenario.network) : file(options.networkFile)},
        {"state-machine file", file(scenario.leaderMachine)},
        {"state-machine file", file(scenario.memberMachine)}};
    if (!options.replayFile.empty() && options.replayFile != "-") {
        inputs.emplace_back("run file to replay", options.replayFile);
    }
    return inputs;
}

std::vector<std::pair<std::string, std::string>> OutputsOfRun(const CommandLineOptions& options) {
    // A trace to the standard output ("-") is a stream, not a file that another run or an input could share.
    return {{"trace", options.traceFile == "-" ? std::string() : options.traceFile},
            {"snapshot", options.snapshotFile},
            {"run file", options.saveRunFile == "-" ? std::string() : options.saveRunFile},
            {"export", options.exportFile}};
}

void ResolvePaths(CommandLineOptions& options) {
    // The run file to replay is read before any script runs, and its messages name it as it was given.
    for (std::string* path :
         {&options.networkFile, &options.scenarioFolder, &options.leaderFile, &options.memberFile,
          &options.traceFile, &options.snapshotFile, &options.saveRunFile, &options.exportFile}) {
        if (*path != "-") {
            *path = AbsolutePath(*path);
        }
    }
}
