#pragma once

#include "app/run/command_line.h"

// The batch modes of the command line, which start no window system and no interpreter of their own:
// - --batch: one headless run per seed, each a process of this program (its own executable, started without a
//   shell, in a process group of its own), at most --jobs at once; each run's time limit ends only that run.
//   Each run writes FOLDER/run-SEED/ (trace.csv with its metadata, run.sqlite, run.trun, log.txt with what
//   it printed, and status.txt once it has ended), then the summary of the folder is written. One line on the
//   standard error stream per finished run. Ctrl+C or SIGTERM stops the runs still going (their folders say
//   so and the summary leaves them out), writes the summary of the finished ones and ends with 128 + the
//   signal's number.
// - --batch-plan: prints, one per line and quoted for a shell, the --batch-run command of every seed.
// - --batch-run: the run of one seed as --batch makes it, watched the same way, without the summary.
// - --batch-merge: the summary of the finished runs of one or more folders.
// Returns the exit status.
int RunBatchCommand(const CommandLineOptions& options);
