#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/run_file.h"

// What a reader of a trace cannot tell from its columns: written beside it as FILE.csv-metadata.json, the
// name and shape ("CSV on the Web") that CSV tools look for next to a table.
struct TraceMetadata {
    std::uint32_t seed = 0;
    // The files the scenario was built from, then any a later action read, in the order they were read.
    std::vector<RunInput> files;
    std::vector<std::uint64_t> readAfterTick;  // by file; 0 for the scenario's own
};

// The run's files as the recorder keeps them: the scenario's, then the journal's.
TraceMetadata TraceMetadataOfRun(const RunFile& run);

// The JSON text describing the trace named `traceName` (the metadata file's reference to it, so the two
// can move together).
std::string TraceMetadataText(const std::string& traceName, const TraceMetadata& metadata);

// Writes the metadata beside the trace at `tracePath`, replacing any there whole. A trace that is not a
// regular file (standard output, a pipe, a device) has no place beside it, so nothing is written and that
// is no failure. False with `error` when the file could not be written.
bool WriteTraceMetadata(const std::string& tracePath, const TraceMetadata& metadata, std::string& error);
