#pragma once

#include <cstdint>
#include <memory>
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

// The export of a run as it goes, for a run that may be as long as its user likes (`--export` without a
// window): the recorder keeps only the last few ticks (kRecorderWindow), and every tick that can no longer
// change is written to the temporary database as soon as it is recorded, in batches of kBatchTicks ticks.
// Finish publishes a database with the same tables and rows as ExportRunRecording of a recorder that had
// kept every tick; until then the file at `path` is left as it was, and an export that is never finished
// (its object goes first) leaves nothing behind.
class CRecordingExportStream {
public:
    // The ticks the recorder keeps while a stream takes them: the last one held may still be recorded again
    // (machines reloaded after it), the rest are written at the next Feed.
    static constexpr std::uint64_t kRecorderWindow = 16;
    static constexpr std::uint64_t kBatchTicks = 4096;

    explicit CRecordingExportStream(std::string path);
    ~CRecordingExportStream();
    CRecordingExportStream(const CRecordingExportStream&) = delete;
    CRecordingExportStream& operator=(const CRecordingExportStream&) = delete;

    // Makes the temporary database beside `path`. A failure is kept and told by Finish: the run goes on,
    // as it did when the export was only written at its end.
    void Begin();
    // Writes the ticks of the recorder's recording that are final: every one held but the last.
    void Feed(const CRunRecorder& recorder);
    // Writes the last tick and what only the end knows (the run's files, digests, the entities' names and
    // the state spans), then gives the database its name. False with `error` as ExportRunRecording words it.
    bool Finish(const CRunRecorder& recorder, std::string& error);
    // Removes the temporary database and nothing else; for a program that ends at once (a second stop
    // signal), from the thread that does so with CStopSignals::HoldOutputs held.
    void Abandon();

    // Ticks written so far (tick 0 counted, which has no rows).
    std::uint64_t GetTicksWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
