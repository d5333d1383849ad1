#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <string>
#include <vector>

#include "app/document/document.h"

// Shared pieces of the desktop program's tests: one QApplication and one interpreter per test process.

// Records what the document would have shown in message boxes.
class RecordingReporter : public CUserReporter {
public:
    struct Message {
        std::string text;
        std::string caption;
        std::string details;
    };
    void ReportWarning(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption, {}});
    }
    void ReportProblem(const std::string& text, const std::string& caption,
                       const std::string& details) override {
        messages.push_back({text, caption, details});
    }
    void ReportNotice(const std::string& text) override { notices.push_back(text); }
    std::vector<Message> messages;
    std::vector<std::string> notices;
};

std::string TestData(const std::string& name);     // tests/data/app/<name>
// A file's bytes as they are, and a file written anew with `text`.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
std::string ProgramData(const std::string& name);  // data/<name>

// Pixels of `colour` inside `area` of the image.
int CountColour(const QImage& image, const QRect& area, const QColor& colour);
// The mean row of the red pixels of a picture (a diagram's current state), or -1 without any.
int MeanRedRow(const QImage& picture);
// A diagram is drawn smoothed: its red outline and name blend into the white around them, so a pixel counts
// as red when red outweighs the other two by at least half the scale.
bool IsMostlyRed(QRgb pixel);
int CountMostlyRed(const QImage& image);
