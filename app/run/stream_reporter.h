#pragma once

#include <string>

#include "app/document/document.h"

// Warnings of a run without a window: each goes to the standard error stream with its caption, and is counted
// so the run can end with the right exit status.
class CStreamReporter : public CUserReporter {
public:
    void ReportWarning(const std::string& text, const std::string& caption) override;
    // The caption and text as above, then the details; one message.
    void ReportProblem(const std::string& text, const std::string& caption,
                       const std::string& details) override;
    // Written as it is, and not counted: what loads still runs.
    void ReportNotice(const std::string& text) override;
    int GetCount() const { return m_count; }

private:
    int m_count = 0;
};
