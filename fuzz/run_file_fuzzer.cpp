// The run-file reader, as --replay and File / Open Run feed it: a file that reads must write back to the
// very same bytes and read again to the same run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "record/run_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RunFile run;
    std::string error;
    if (!ReadRunFile(bytes, run, error)) {
        if (error.empty()) {
            std::abort();  // a refusal must say why
        }
        return 0;
    }
    const std::string written = WriteRunFile(run);
    RunFile again;
    if (written != bytes || !ReadRunFile(written, again, error) || !(again == run)) {
        std::abort();
    }
    return 0;
}
