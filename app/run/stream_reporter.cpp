#include "app/run/stream_reporter.h"

#include "app/document/error_stream.h"

namespace {

// A text that ends its own line gets no second line end.
void AddLine(std::string& message, const std::string& text) {
    message += text;
    if (text.empty() || text.back() != '\n') {
        message += '\n';
    }
}

}  // namespace

// Each message is written whole, caption and details with it, so a line the stop signals write meanwhile
// never lands inside it.
void CStreamReporter::ReportWarning(const std::string& text, const std::string& caption) {
    ++m_count;
    std::string message = '[' + caption + "] ";
    AddLine(message, text);
    WriteErrorMessage(message);
}

void CStreamReporter::ReportProblem(const std::string& text, const std::string& caption,
                                    const std::string& details) {
    ++m_count;
    std::string message = '[' + caption + "] ";
    AddLine(message, text);
    if (!details.empty()) {
        AddLine(message, details);
    }
    WriteErrorMessage(message);
}

void CStreamReporter::ReportNotice(const std::string& text) {
    std::string message;
    AddLine(message, text);
    WriteErrorMessage(message);
}
