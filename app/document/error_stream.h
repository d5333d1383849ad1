#pragma once

#include <sstream>
#include <string_view>

// Writes `text` (nothing when it is empty) to the standard error stream as one message: with a line end added when it has none, in a
// single write(2), so that a line another thread (the stop signals' handler) writes meanwhile comes before or
// after it and never inside it. A message longer than a pipe takes at once may still be split by the kernel;
// no message of ours is that long. Allocates only for a message without its line end.
void WriteErrorMessage(std::string_view text);

// A message put together with << and written by WriteErrorMessage as a whole when the statement ends:
// `ErrorMessage() << "trellwick: " << error;`. Nothing is written for an empty one.
class ErrorMessage {
public:
    ErrorMessage() = default;
    ErrorMessage(const ErrorMessage&) = delete;
    ErrorMessage& operator=(const ErrorMessage&) = delete;
    ~ErrorMessage() { WriteErrorMessage(m_text.str()); }

    template <class Value>
    ErrorMessage& operator<<(const Value& value) {
        m_text << value;
        return *this;
    }

private:
    std::ostringstream m_text;
};
