#include "script/machine_loader.h"

#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <sstream>

#include "fsm/squad_state_machine.h"
#include "script/script_engine.h"

namespace {

// Far beyond any machine a person writes; a file larger than this is not read into memory.
constexpr std::streamsize kMaxFileBytes = std::streamsize{64} << 20;

MachineLoadFailure Failure(MachineLoadFailure::Kind kind, const std::string& file, std::string reason) {
    MachineLoadFailure failure;
    failure.kind = kind;
    failure.file = file;
    failure.reason = std::move(reason);
    return failure;
}

// Runs `step` (reading or starting a machine), turning whatever it throws into a failure.
template <typename Step>
std::optional<MachineLoadFailure> Guarded(const std::string& file, bool starting, Step step) {
    cPythonScriptEngine& engine = GetScriptEngine();
    std::optional<MachineLoadFailure> failure;
    try {
        failure = step();
    } catch (const error_already_set& error) {
        failure = Failure(MachineLoadFailure::Kind::kScript, file, {});
        failure->script = engine.TakeScriptReport();
        failure->report = failure->script.text;
        // The report names where the script failed but not what it raised (and a missing class has no
        // report at all); the exception's own first line says that.
        const std::string what = error.what();
        failure->raised = what.substr(0, what.find('\n'));
    } catch (const std::exception& error) {
        engine.TakeRunScriptReport();
        failure = Failure(MachineLoadFailure::Kind::kError, file, error.what());
    }
    if (failure) {
        failure->whileStarting = starting;
    }
    return failure;
}

}  // namespace

std::string MachineLoadFailure::Explain() const {
    switch (kind) {
        case Kind::kUnreadable:
        case Kind::kTooLarge:
        case Kind::kError:
            return reason;
        case Kind::kRefused:
            return report.empty() ? reason : report;
        case Kind::kScript:
            if (!raised.empty() && report.find(raised) == std::string::npos) {
                return report + (report.empty() ? "" : "\n") + raised;
            }
            return report;
    }
    return reason;
}

std::optional<MachineLoadFailure> ReadMachineFile(const std::string& path, std::string& text) {
    // Only a regular file is read: opening a FIFO would wait for a writer, a device would read without end.
    // The look comes first, since opening is what waits.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            return Failure(MachineLoadFailure::Kind::kUnreadable, path,
                           "The file cannot be opened: it is not a regular file.");
        }
        if (status.st_size > kMaxFileBytes) {
            return Failure(MachineLoadFailure::Kind::kTooLarge, path,
                           "The file is larger than a state-machine file can be (64 MiB).");
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Failure(MachineLoadFailure::Kind::kUnreadable, path, "The file cannot be opened.");
    }
    text.clear();
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (static_cast<std::streamsize>(text.size()) + in.gcount() > kMaxFileBytes) {
            return Failure(MachineLoadFailure::Kind::kTooLarge, path,
                           "The file is larger than a state-machine file can be (64 MiB).");
        }
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return Failure(MachineLoadFailure::Kind::kUnreadable, path, "The file cannot be read.");
    }
    return std::nullopt;
}

MachineLoadResult LoadMachine(cSquadEntity* entity, const std::string& file, const std::string& text,
                              bool start) {
    cPythonScriptEngine& engine = GetScriptEngine();
    MachineLoadResult result;
    auto machine = std::make_unique<cSquadStateMachine>(entity);
    // The scripts' reports name this file and their lines in it, also those of the first enter actions.
    cScriptLoadScope scope(file, text);
    result.failure = Guarded(file, false, [&]() -> std::optional<MachineLoadFailure> {
        std::istringstream in(text);
        if (machine->Load(in, result.diagnostics)) {
            engine.TakeRunScriptReport();
            return std::nullopt;
        }
        // A script that would not run has printed its report and cleared its error; any other failure
        // leaves one pending, or none when the file itself is malformed.
        MachineLoadFailure failure = Failure(MachineLoadFailure::Kind::kRefused, file,
                                             "The file does not follow the state-machine format.");
        failure.script = engine.TakeScriptReport();
        failure.report = failure.script.text;
        return failure;
    });
    if (!result.failure && start) {
        result.failure = StartMachine(*machine);
    }
    result.scriptWarnings = engine.TakeScriptWarnings();
    if (result.failure) {
        MachineLoadFailure& failure = *result.failure;
        // A class that is not defined was never called, so nothing raised: the reader's line that making its
        // object raised would say otherwise, beside the report that says what really happened.
        if (failure.kind == MachineLoadFailure::Kind::kScript && failure.script.call.empty() &&
            !failure.script.reason.empty() && !failure.whileStarting) {
            std::erase_if(result.diagnostics, [](const Diagnostic& diagnostic) {
                return diagnostic.severity == DiagnosticSeverity::Error &&
                       diagnostic.message.ends_with(" raised an error");
            });
        }
        failure.file = file;
        failure.diagnostics = result.diagnostics;
        // The reader's first error says where; a script that failed while the file was read has none.
        for (const Diagnostic& diagnostic : failure.diagnostics) {
            if (diagnostic.severity == DiagnosticSeverity::Error) {
                failure.line = diagnostic.line;
                failure.place = DescribePlace(diagnostic);
                break;
            }
        }
        // A script's own report knows the line inside its code, which the reader does not.
        if (!failure.script.IsEmpty() && failure.script.line > 0) {
            failure.line = failure.script.line;
            failure.place = failure.script.state.empty()
                                ? failure.script.element
                                : "state " + failure.script.state + ", " + failure.script.element;
        }
    } else {
        result.machine = std::move(machine);
    }
    return result;
}

MachineLoadResult LoadMachineFile(cSquadEntity* entity, const std::string& path, bool start) {
    std::string text;
    if (auto failure = ReadMachineFile(path, text)) {
        MachineLoadResult unread;
        unread.failure = std::move(failure);
        return unread;
    }
    return LoadMachine(entity, path, text, start);
}

std::optional<MachineLoadFailure> StartMachine(cSquadStateMachine& machine) {
    return Guarded({}, true, [&]() -> std::optional<MachineLoadFailure> {
        machine.Start();
        return std::nullopt;
    });
}
