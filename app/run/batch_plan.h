#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CommandLineOptions;

// What a batch is made of before anything runs: its seeds, the folder of each run, and the command line that
// makes a run. Nothing here starts a process.

// More seeds than this in one batch is a typing slip (1-4000000000) rather than an experiment; each run is a
// process and a folder.
inline constexpr std::size_t kMaxBatchSeeds = 100000;
// More runs at once than this would only queue for the cores.
inline constexpr unsigned kMaxBatchJobs = 1024;

// Reads SEEDS: single seeds and ranges joined by commas ("1-64", "3,5,8", "1-4,9"), each a whole number from
// 0 to 4294967295 and a range's first no larger than its last. The seeds in the order given. A seed given
// twice is refused (two runs of one seed would write one folder), so is a list of more than kMaxBatchSeeds,
// counted before anything is made for it. False with the reason in `error`.
bool ParseSeedList(const std::string& text, std::vector<std::uint32_t>& seeds, std::string& error);

// "run-SEED", the folder of a run inside its batch's folder, and back: the seed of a folder named so (the
// seed written as ParseSeedList reads it, without leading zeros), none for any other name.
std::string RunFolderName(std::uint32_t seed);
std::optional<std::uint32_t> SeedOfRunFolder(const std::string& name);

// The files of a run folder.
inline constexpr const char* kRunTrace = "trace.csv";
inline constexpr const char* kRunExport = "run.sqlite";
inline constexpr const char* kRunFile = "run.trun";
inline constexpr const char* kRunLog = "log.txt";
// One line written by whoever watched the run once it ended: "ok", "failed: REASON" or "stopped: REASON".
inline constexpr const char* kRunStatus = "status.txt";
// The summary's files in the batch's folder.
inline constexpr const char* kSummaryCsv = "summary.csv";
inline constexpr const char* kSummaryStatesCsv = "summary-states.csv";
inline constexpr const char* kSummarySqlite = "summary.sqlite";

// A run's time limit when --batch-timeout is not given: a minute for the start-up and the machine's load,
// and 10 ms a tick, some fifty times what a tick of the demonstration takes on a loaded machine.
double DefaultBatchTimeout(std::uint64_t ticks);
// The limit `options` give (DefaultBatchTimeout without --batch-timeout); 0 for none.
double BatchTimeoutOf(const CommandLineOptions& options);

// The arguments, `program` first, of the headless run of `seed` into `runFolder`: its seed, ticks, trace,
// export and run file, and the scenario options of `options` (scenario folder or network file, --leader,
// --member, --script-timeout) as they were given.
std::vector<std::string> RunArguments(const std::string& program, const CommandLineOptions& options,
                                      std::uint32_t seed, const std::string& runFolder);

// The arguments, `program` first, of `--batch-run SEED` with the rest of `options`: the line --batch-plan
// prints for the seed, which does for that seed what --batch does.
std::vector<std::string> PlanArguments(const std::string& program, const CommandLineOptions& options,
                                       std::uint32_t seed);

// `text` as one word for a POSIX shell: unchanged when it holds only characters no shell treats specially,
// otherwise in single quotes (a quote inside as '\'').
std::string ShellQuoted(const std::string& text);
std::string ShellLine(const std::vector<std::string>& arguments);

// Why `folder` cannot take the runs of `seeds`, or empty when it can: it is missing (its parent must be
// there to make it in), empty, or an earlier batch's folder (nothing in it but run-SEED folders, the
// summary's files and hidden temporary files) without a folder for any of `seeds`, and it is writable.
// Nothing is ever replaced or removed there but the summary's own files.
std::string BatchFolderProblem(const std::string& folder, const std::vector<std::uint32_t>& seeds);

// The folders named as the run folders of an earlier batch's folder would be, in `folder`.
bool IsBatchFolderEntry(const std::string& name, bool isFolder);
