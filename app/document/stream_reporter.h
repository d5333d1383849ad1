#pragma once

#include <string>

#include "app/document/document.h"

// Warnings of a run without a window: each goes to the standard error stream with its caption, and is counted
// so the run can end with the right exit status.
class CStreamReporter : public CUserReporter {
public:
    void ReportWarning(const std::string& text, const std::string& caption) override;
    int GetCount() const { return m_count; }

private:
    int m_count = 0;
};
