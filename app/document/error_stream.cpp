#include "app/document/error_stream.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void WriteErrorMessage(std::string_view text) {
    if (text.empty()) {
        return;
    }
    std::string withEnd;
    if (text.back() != '\n') {
        withEnd.reserve(text.size() + 1);
        withEnd.append(text).push_back('\n');
        text = withEnd;
    }
    // A write cut short by a signal goes on where it stopped: the rest is still one piece.
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nobody can be told that the error stream is gone
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}
