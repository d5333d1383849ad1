#include "app/run/stream_reporter.h"

#include <iostream>

namespace {

// A text that ends its own line gets no second line end.
void WriteLine(const std::string& text) {
    std::cerr << text;
    if (text.empty() || text.back() != '\n') {
        std::cerr << '\n';
    }
}

}  // namespace

void CStreamReporter::ReportWarning(const std::string& text, const std::string& caption) {
    ++m_count;
    // "[caption] text", one message after the other.
    std::cerr << '[' << caption << "] ";
    WriteLine(text);
    std::cerr << std::flush;
}

void CStreamReporter::ReportProblem(const std::string& text, const std::string& caption,
                                    const std::string& details) {
    ++m_count;
    std::cerr << '[' << caption << "] ";
    WriteLine(text);
    if (!details.empty()) {
        WriteLine(details);
    }
    std::cerr << std::flush;
}

void CStreamReporter::ReportNotice(const std::string& text) {
    WriteLine(text);
    std::cerr << std::flush;
}
