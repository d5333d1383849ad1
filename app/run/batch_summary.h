#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The summary of a batch, made from its run folders alone (their status.txt and run.sqlite), so that the
// runs of `--batch` and the same runs made one by one elsewhere and merged give the same summary.

// One run as the summary's row gives it. Numbers a run did not record (it failed before its export) are
// empty.
struct BatchRunSummary {
    std::uint32_t seed = 0;
    std::string status;  // "ok" or "failed"
    std::string reason;  // why it failed: "exit status 3 (a script error stopped it)", ...; empty when ok
    std::optional<std::int64_t> ticks;
    std::optional<std::int64_t> journeys;
    std::optional<std::int64_t> arrivals;
    std::optional<double> meanTicksToGoal;  // over the arrivals; empty without one
    std::optional<double> meanTimeToGoal;   // the same in simulated seconds
    std::optional<std::int64_t> stateChanges;
    std::optional<std::int64_t> scriptErrors;
    std::string digest;  // the world's digest at the last tick, as the run file keeps it
};

// Ticks an entity spent in a state over one run.
struct BatchStateTime {
    std::uint32_t seed = 0;
    std::int64_t entity = 0;
    std::string state;
    std::int64_t ticks = 0;
};

// A member's journeys in the positions of one run: rows of (tick, x, y, goal_x, goal_y) in tick order. A
// journey starts at the first row and at every row whose goal differs from the row before; it arrives at its
// first row closer than 1.5 (in the plane) to its goal, after that row's tick - its first tick + 1 ticks.
// Rows without a goal belong to no journey.
struct PositionRow {
    std::int64_t tick = 0;
    double x = 0, y = 0;
    std::optional<double> goalX, goalY;
};
struct JourneyCount {
    std::int64_t journeys = 0;
    std::int64_t arrivals = 0;
    std::int64_t ticksToGoal = 0;  // summed over the arrivals
};
JourneyCount CountJourneys(const std::vector<PositionRow>& rows);

// What the merge found, for its closing message.
struct BatchSummaryCounts {
    std::size_t ok = 0;
    std::size_t failed = 0;
    std::vector<std::uint32_t> stopped;  // run folders left out: their batch was stopped before they ended
};

// Reads every run folder (run-SEED) of `folders` and writes summary.csv, summary-states.csv and
// summary.sqlite into `out`, each whole or not at all. Runs are in seed order; a run whose batch was stopped
// before it ended is left out. False with `error` naming the folder or file at fault when a run folder has
// not ended (no status.txt), a run that went through lacks one of its files or its export cannot be read, a
// seed is in two folders, or a summary file cannot be written; nothing is then written.
bool WriteBatchSummary(const std::vector<std::string>& folders, const std::string& out, std::string& error,
                       BatchSummaryCounts* counts = nullptr);
