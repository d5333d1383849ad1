#include "app/document/document.h"
#include "app/document/error_stream.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "app/document/file_safety.h"

CView::~CView() {
    if (m_document != nullptr) {
        m_document->RemoveView(this);
    }
}

void CView::OnInitialUpdate() {
    // The first update names no sender and carries no hint.
    OnUpdate(nullptr, 0, nullptr);
}

CUserReporter::~CUserReporter() = default;

CDocument::CDocument() = default;

CDocument::~CDocument() {
    // The views are not deleted here; clearing their pointers keeps their destructors from calling
    // into a dead document.
    for (CView* view : m_views) {
        view->m_document = nullptr;
    }
}

void CDocument::AddView(CView* view) {
    // A second entry for the same view would update it twice per call.
    if (view == nullptr || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) {
        return;
    }
    // A view belongs to one document at a time, so it leaves the old list before it joins this
    // one.
    if (view->m_document != nullptr) {
        view->m_document->RemoveView(view);
    }
    m_views.push_back(view);
    view->m_document = this;
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    // A view that is not in this list keeps its pointer, which may name another document.
    if (it != m_views.end()) {
        m_views.erase(it);
        view->m_document = nullptr;
    }
}

void CDocument::UpdateAllViews(CView* sender, long hint, void* hintObject) {
    // A view may go away while another one updates (a message box pumps events), so walk a copy and skip
    // views that are no longer ours.
    const std::vector<CView*> views = m_views;
    for (CView* view : views) {
        if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end()) {
            view->OnUpdate(sender, hint, hintObject);
        }
    }
}

bool CDocument::OnNewDocument() {
    m_pathName.clear();
    return true;
}

// Only tests that the file can be opened; it neither reads the contents nor sets the path name.
bool CDocument::OnOpenDocument(const std::string& path) {
    // A FIFO or a device is refused before it is opened: opening would wait, reading would never end.
    if (!InputFileProblem(path).empty()) {
        MessageBox("Unable to open the file \"" + path + "\".", "Trellwick");
        return false;
    }
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        MessageBox("Unable to open the file \"" + path + "\".", "Trellwick");
        return false;
    }
    return true;
}

void CUserReporter::ReportProblem(const std::string& text, const std::string& caption, const std::string&) {
    // By default the details are dropped and the text is shown as a plain warning.
    ReportWarning(text, caption);
}

void CUserReporter::ReportLeadingProblem(const std::string& text, const std::string& caption,
                                         const std::string&) {
    ReportWarning(text, caption);
}

void CUserReporter::ReportNotice(const std::string& text) {
    ErrorMessage() << text ;
}

void CDocument::MessageBox(const std::string& text, const std::string& caption,
                           const std::string& details) const {
    if (details.empty()) {
        MessageBox(text, caption);
    } else if (m_reporter != nullptr) {
        m_reporter->ReportProblem(text, caption, details);
    } else {
        ErrorMessage() << caption << ": " << text << '\n' << details << '\n';
    }
}

void CDocument::LeadingMessageBox(const std::string& text, const std::string& caption,
                                  const std::string& details) const {
    if (m_reporter != nullptr) {
        m_reporter->ReportLeadingProblem(text, caption, details);
    } else {
        ErrorMessage() << caption << ": " << text << '\n';
    }
}

void CDocument::Notice(const std::string& text) const {
    if (m_reporter != nullptr) {
        m_reporter->ReportNotice(text);
    } else {
        ErrorMessage() << text << '\n';
    }
}

void CDocument::MessageBox(const std::string& text, const std::string& caption) const {
    if (m_reporter != nullptr) {
        m_reporter->ReportWarning(text, caption);
    } else {
        ErrorMessage() << caption << ": " << text << '\n';
    }
}
