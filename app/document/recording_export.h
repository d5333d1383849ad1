#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/recording.h"
#include "record/run_file.h"
#include "script/script_report.h"

class CRunRecorder;

// The full report of a script error that cut tick `tick` short. The recording keeps only its text; the
// export gives an analyst the file, line, state and element as well.
struct ScriptErrorDetail {
    std::uint64_t tick = 0;
    cScriptReport report;
};

// What an export is made of: the recorded ticks, the run's inputs and digests, and the names the squad
// tree gives the entities (by lane; a lane without one is named "Entity N").
struct RecordingExportSource {
    const cRecording* recording = nullptr;
    const RunFile* run = nullptr;
    std::vector<std::string> entityNames;
    std::vector<ScriptErrorDetail> errorDetails;
};

// The version of the database's layout (docs/file-formats.md), kept in its metadata table.
inline constexpr int kRecordingExportFormat = 1;

// Writes the recorded run to an SQLite database at `path`, replacing any file there only once the whole
// database is written (a temporary file beside it takes its name). The ticks are the trace's: 1 to the last
// recorded, tick 0 (the scenario as built) is no row. False with `error` (a whole sentence naming the file)
// when it could not be written; nothing is then left behind.
bool ExportRecording(const std::string& path, const RecordingExportSource& source, std::string& error);

// The same for the run a recorder has kept so far.
bool ExportRunRecording(const CRunRecorder& recorder, const std::string& path, std::string& error);
