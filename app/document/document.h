#pragma once

#include <string>
#include <vector>

class CDocument;

// A view of a document. The widget side lives in the shell; the document only knows this interface, so it
// stays free of widget code and can be driven by tests without any window.
class CView {
public:
    virtual ~CView();

    // Called once after the view and its document are tied together and the document is built.
    virtual void OnInitialUpdate();
    // Called synchronously by CDocument::UpdateAllViews; sender is the view that asked, or null.
    virtual void OnUpdate(CView* sender, long hint, void* hintObject) = 0;

    CDocument* GetDocument() const { return m_document; }

private:
    friend class CDocument;
    CDocument* m_document = nullptr;
};

// How the document talks to the user: warning boxes with a caption. The shell shows them with QMessageBox;
// tests record them.
class CUserReporter {
public:
    virtual ~CUserReporter();
    virtual void ReportWarning(const std::string& text, const std::string& caption) = 0;
    // A warning box in two layers: `text` as the box has always said it, and `details`, what a person needs
    // to mend the cause (file, line, place, reason), kept out of the way until asked for. A reporter that
    // has nowhere for the details shows the text alone.
    virtual void ReportProblem(const std::string& text, const std::string& caption,
                               const std::string& details);
    // The first box of a failure that takes two: it shows the reason of `details` as the box after it does,
    // but the details themselves are reported once, with that next box, so a reporter that writes them out
    // writes them once. The default reports `text` alone.
    virtual void ReportLeadingProblem(const std::string& text, const std::string& caption,
                                      const std::string& details);
    // Something that loaded but cannot work as written ("FILE:LINE: warning: ..."): never a modal box. The
    // default writes it on the standard error stream.
    virtual void ReportNotice(const std::string& text);
};

class CDocument {
public:
    CDocument();
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }

    // Every view but the sender gets OnUpdate with the hint, one after the other, before this returns.
    void UpdateAllViews(CView* sender, long hint = 0, void* hintObject = nullptr);

    // Without a reporter, warnings go to the standard error stream so nothing is silently lost.
    void SetReporter(CUserReporter* reporter) { m_reporter = reporter; }
    CUserReporter* GetReporter() const { return m_reporter; }

    const std::string& GetPathName() const { return m_pathName; }
    void SetPathName(const std::string& path) { m_pathName = path; }

    // The framework's own steps of the new-document and open-document commands.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::string& path);

protected:
    void MessageBox(const std::string& text, const std::string& caption) const;
    void MessageBox(const std::string& text, const std::string& caption, const std::string& details) const;
    // The first of two boxes about one failure (CUserReporter::ReportLeadingProblem).
    void LeadingMessageBox(const std::string& text, const std::string& caption,
                           const std::string& details) const;
    void Notice(const std::string& text) const;

private:
    std::vector<CView*> m_views;
    CUserReporter* m_reporter = nullptr;
    std::string m_pathName;
};
