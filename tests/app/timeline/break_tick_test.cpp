// A breakpoint's report names the tick the window shows: the status bar's clock, the timeline's cursor and
// the recording's last tick, whatever the speed, the kind of breakpoint, and also after Continue From Here;
// for a script error also while its box is still open.
#include <QRegularExpression>
#include <QStatusBar>
#include <cstdint>
#include <string>

#include "app/document/run_recorder.h"
#include "app/timeline/run_window.h"
#include "app/timeline/timeline_widget.h"
#include "record/breakpoint.h"
#include "tests/app/study_support.h"

namespace {

// What the window said while the problem's box was up: a box lets paint and status messages through.
class BoxSnapshotReporter : public RecordingReporter {
public:
    explicit BoxSnapshotReporter(std::function<void()> snapshot) : m_snapshot(std::move(snapshot)) {}
    void ReportProblem(const std::string& text, const std::string& caption,
                       const std::string& details) override {
        RecordingReporter::ReportProblem(text, caption, details);
        m_snapshot();
    }

private:
    std::function<void()> m_snapshot;
};

enum class Stop { kEntering, kLeaving, kScriptError };

struct BreakCase {
    const char* name;
    double speed;
    Stop stop;
    bool continueFirst;  // scrubbed back from the first break and continued from there to the next
};

// The number of "Tick 15 (paused)" or "Breakpoint at tick 15: ..."; -1 without one.
long long TickIn(const QString& text) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(?:Tick|Breakpoint at tick) (\\d+)\\b")).match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

class BreakTickTest : public StudyTest, public ::testing::WithParamInterface<BreakCase> {
protected:
    CRunWindow& Window() const { return *app->GetRunWindow(); }
    bool Stopped() const { return Clock().IsPaused() || Doc().IsStoppedByScriptError(); }
    // Timer messages until a breakpoint or a script error stops the clock (a bounded number of them).
    void RunToBreak() {
        for (int i = 0; i < 200 && !Stopped(); ++i) {
            Timer(1);
        }
        ASSERT_TRUE(Stopped());
    }
    void ExpectAgreement(const char* when) {
        const long long tick = static_cast<long long>(Doc().GetTickCount());
        SCOPED_TRACE(when);
        EXPECT_EQ(TickIn(Window().GetLastBreakText()), tick) << Window().GetLastBreakText().toStdString();
        EXPECT_EQ(Frame().statusBar()->currentMessage(), Window().GetLastBreakText());
        EXPECT_EQ(TickIn(Status().GetTickText()), tick) << Status().GetTickText().toStdString();
        EXPECT_EQ(static_cast<long long>(Window().GetTimeline()->GetShownTick()), tick);
        EXPECT_EQ(static_cast<long long>(app->GetRunRecorder()->GetRecording().GetLastTick()), tick);
    }
};

TEST_P(BreakTickTest, TheReportNamesTheTickTheClockShows) {
    const BreakCase& c = GetParam();
    if (c.stop == Stop::kScriptError) {
        Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("failing_tick.stm")});
    } else {
        StartScene();
        cBreakpoint breakpoint;
        breakpoint.kind = c.stop == Stop::kEntering ? cBreakpoint::Kind::kEntering : cBreakpoint::Kind::kLeaving;
        breakpoint.entity = 1;
        breakpoint.state = "Odd";
        app->GetRunRecorder()->GetBreakpoints().Add(breakpoint);
        Window().BreakpointsChanged();
    }
    QString boxTick;
    QString boxMessage;
    long long boxCursor = -1;
    BoxSnapshotReporter boxes([&] {
        boxTick = Status().GetTickText();
        boxMessage = Frame().statusBar()->currentMessage();
        boxCursor = static_cast<long long>(Window().GetTimeline()->GetShownTick());
    });
    app->SetReporter(&boxes);
    ASSERT_TRUE(Clock().SetSpeed(c.speed));

    RunToBreak();
    ExpectAgreement("first break");
    if (c.continueFirst) {
        const std::uint64_t first = Doc().GetTickCount();
        ASSERT_GE(first, 2u);
        Window().ShowTick(first - 2);
        ASSERT_TRUE(Window().IsShowingPast());
        ASSERT_TRUE(Window().ContinueFromHere());
        EXPECT_EQ(Doc().GetTickCount(), first - 2);
        Clock().SetPaused(false);
        RunToBreak();
        EXPECT_EQ(Doc().GetTickCount(), first);
        ExpectAgreement("break after Continue From Here");
    }
    if (c.stop == Stop::kScriptError) {
        ASSERT_FALSE(boxes.messages.empty());
        EXPECT_EQ(TickIn(boxTick), static_cast<long long>(Doc().GetTickCount())) << boxTick.toStdString();
        EXPECT_EQ(TickIn(boxMessage), static_cast<long long>(Doc().GetTickCount())) << boxMessage.toStdString();
        EXPECT_EQ(boxCursor, static_cast<long long>(Doc().GetTickCount()));
    } else {
        // A second break further on, from a clock set going again.
        Clock().SetPaused(false);
        RunToBreak();
        ExpectAgreement("second break");
    }
    app->SetReporter(&reporter);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BreakTickTest,
    ::testing::Values(BreakCase{"EnteringQuarterSpeed", 0.25, Stop::kEntering, false},
                      BreakCase{"EnteringFullSpeed", 1.0, Stop::kEntering, false},
                      BreakCase{"EnteringFourTicksAMessage", 4.0, Stop::kEntering, false},
                      BreakCase{"LeavingHalfSpeed", 0.5, Stop::kLeaving, false},
                      BreakCase{"LeavingFourTicksAMessage", 4.0, Stop::kLeaving, false},
                      BreakCase{"ScriptErrorFullSpeed", 1.0, Stop::kScriptError, false},
                      BreakCase{"ScriptErrorFourTicksAMessage", 4.0, Stop::kScriptError, false},
                      BreakCase{"EnteringAfterContinue", 4.0, Stop::kEntering, true},
                      BreakCase{"LeavingAfterContinue", 1.0, Stop::kLeaving, true}),
    [](const ::testing::TestParamInfo<BreakCase>& param) { return std::string(param.param.name); });

}  // namespace
