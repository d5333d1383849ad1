#include "app/document/stream_reporter.h"

#include <iostream>

void CStreamReporter::ReportWarning(const std::string& text, const std::string& caption) {
    ++m_count;
    // "[caption] text", one message after the other; a text that ends its own line gets no second line end.
    std::cerr << '[' << caption << "] " << text;
    if (text.empty() || text.back() != '\n') {
        std::cerr << '\n';
    }
    std::cerr << std::flush;
}
