// What the window says of a problem: the box's fixed text with the FILE:LINE reason in front, and every
// error and warning in the Messages pane, with a link to its line and a count in the status bar.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <algorithm>

#include "app/document/load_report.h"
#include "app/views/messages_pane.h"
#include "tests/app/study_support.h"

namespace {

std::string WithCount(const std::string& text, const std::string& header, int count) {
    const std::size_t at = text.find(header);
    const std::size_t end = text.find('\n', at);
    return text.substr(0, at) + header + std::to_string(count) + text.substr(end);
}

struct ProblemCase {
    const char* name;
    // The members' machine file, written as SquadMember.stm.
    std::string (*member)();
    int ticks;                  // timer messages before the error (0: at load)
    const char* reason;         // a line the informative text holds
    const char* source;         // the offending line with its caret, or empty
    std::size_t caretColumn;    // where the caret stands in it
};

std::string SyntaxError() {
    return ReadFile(TestData("syntax_error.stm"));
}
std::string WrongCount() {
    return WithCount(ReadFile(ProgramData("SquadMember.stm")), "Python ShowWaiting ", 534);
}
std::string FailingTick() {
    return ReadFile(TestData("failing_tick.stm"));
}

class ProblemBoxTest : public StudyTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(ProblemBoxTest, TheBoxKeepsItsTextAndShowsTheReasonWithoutAClick) {
    const ProblemCase& problem = GetParam();
    WriteFile(Path("SquadMember.stm"), problem.member());
    Start({TestData("scene.wpn"), TestData("idle.stm"), Path("SquadMember.stm")});
    Timer(problem.ticks);
    const auto shown = std::find_if(reporter.messages.begin(), reporter.messages.end(),
                                    [](const RecordingReporter::Message& m) { return !m.details.empty(); });
    ASSERT_NE(shown, reporter.messages.end());
    const std::unique_ptr<QMessageBox> box = MakeProblemBox(shown->text, shown->caption, shown->details);
    EXPECT_EQ(box->text(), QString::fromStdString(shown->text));
    EXPECT_EQ(box->windowTitle(), QString::fromStdString(shown->caption));
    EXPECT_EQ(box->detailedText(), QString::fromStdString(shown->details));
    const std::string reason = Path("SquadMember.stm") + problem.reason;
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(reason).toHtmlEscaped()))
        << box->informativeText().toStdString();

    const ProblemReason parts = ReasonOfProblem(shown->text, shown->details);
    EXPECT_EQ(parts.source, problem.source);
    if (!parts.source.empty()) {
        EXPECT_EQ(parts.caret.find('^'), problem.caretColumn);
        EXPECT_TRUE(box->informativeText().contains(
            QStringLiteral("<pre>%1\n%2</pre>")
                .arg(QString::fromStdString(parts.source).toHtmlEscaped(),
                     QString::fromStdString(parts.caret).toHtmlEscaped())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, ProblemBoxTest,
    ::testing::Values(
        // The line of the file, not of the script; the caret right after the ")" that lacks its ":".
        ProblemCase{"SyntaxError", SyntaxError, 0,
                    ":9: error: state Broken, iterate action 1 (Python class Broken), load: SyntaxError: "
                    "expected ':'",
                    "def __init__(self, state)", 25},
        ProblemCase{"WrongByteCount", WrongCount, 0,
                    ":9: error: the byte count says 534 but the code block is 502 bytes; use 502",
                    // What the interpreter met where the block was cut off.
                    "<trans>", 0},
        // The exception itself, which the box's traceback text leaves out.
        ProblemCase{"RuntimeError", FailingTick, 6,
                    ":16: error: state Counting, transition 1 (Python class Explode), should_transition: "
                    "ZeroDivisionError: division by zero",
                    "", 0}),
    [](const ::testing::TestParamInfo<ProblemCase>& param) { return std::string(param.param.name); });

TEST(MessagesPaneLines, LinkTheirPlaceCountWarningsAndLoseAFilesWarningsWhenItIsReadAgain) {
    QMainWindow frame;
    CMessagesPane* pane = CMessagesPane::AttachTo(frame);
    std::vector<std::pair<QString, int>> opened;
    pane->m_openSource = [&opened](const QString& file, int line) { opened.emplace_back(file, line); };
    pane->Append("/d/a.stm:3: warning: first\n/d/a.stm:5: error: broken");
    pane->Append("/d/b.wpn: warning: some point of interest cannot be reached from another");
    pane->Append("Unable to Load SquadMember state machine.");
    EXPECT_EQ(pane->GetCount(), 4);
    EXPECT_EQ(pane->GetWarningCount(), 2);
    EXPECT_EQ(pane->GetWarningLabel()->text(), QStringLiteral("2 warnings"));
    EXPECT_FALSE(pane->GetWarningLabel()->isHidden());
    EXPECT_TRUE(pane->GetHtml().contains(QStringLiteral("<a href=\"line:0\">/d/a.stm:3</a>: warning: first")));
    EXPECT_TRUE(pane->GetHtml().contains(QStringLiteral("<a href=\"line:2\">/d/b.wpn</a>: warning:")));
    for (int line = 0; line < pane->GetCount(); ++line) {
        pane->OpenLine(line);
    }
    EXPECT_EQ(opened, (std::vector<std::pair<QString, int>>{{"/d/a.stm", 3}, {"/d/a.stm", 5}, {"/d/b.wpn", 0}}));

    // The file read again without its warning: the error stays, the other file's warning too.
    pane->ClearWarningsOf("/d/a.stm");
    EXPECT_EQ(pane->GetText(), QStringLiteral("/d/a.stm:5: error: broken\n/d/b.wpn: warning: some point of "
                                              "interest cannot be reached from another\nUnable to Load "
                                              "SquadMember state machine."));
    EXPECT_EQ(pane->GetWarningLabel()->text(), QStringLiteral("1 warning"));
    pane->ClearWarningsOf("/d/b.wpn");
    EXPECT_TRUE(pane->GetWarningLabel()->isHidden());
}

// The window's own reporter (no box comes up: only warnings here).
class WindowMessagesTest : public ::testing::Test {
protected:
    void Start(const std::string& network, const std::string& member) {
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        options.settingsFile = dir.filePath("settings.ini");
        options.scenario = {network, TestData("idle.stm"), member};
        app = std::make_unique<CTrellwickApp>(options);
        ASSERT_TRUE(app->InitInstance());
    }
    CMessagesPane& Pane() const { return *app->GetMessagesPane(); }
    QTemporaryDir dir;
    std::unique_ptr<CTrellwickApp> app;
};

TEST_F(WindowMessagesTest, AFilesWarningsGoWhenAReloadNoLongerFindsThem) {
    const std::string member = dir.filePath("member.stm").toStdString();
    WriteFile(member, ReadFile(TestData("unknown_target.stm")));
    Start(TestData("scene.wpn"), member);
    ASSERT_EQ(Pane().GetWarningCount(), 2) << Pane().GetText().toStdString();
    EXPECT_TRUE(Pane().GetText().contains(QString::fromStdString(member + ":8: warning: the target 'Restng'")));
    EXPECT_EQ(Pane().GetWarningLabel()->text(), QStringLiteral("2 warnings"));
    // Open wide enough for a line: at least half the window, once the window has laid out its docks.
    QApplication::processEvents();
    EXPECT_GE(Pane().width(), app->GetMainFrame()->width() / 2);

    // Reloaded as it was, the warnings are said once more, not twice over.
    app->OnReloadStateMachines();
    EXPECT_EQ(Pane().GetWarningCount(), 2);
    WriteFile(member, ReadFile(TestData("flipping.stm")));
    app->OnReloadStateMachines();
    EXPECT_EQ(Pane().GetWarningCount(), 0) << Pane().GetText().toStdString();
    EXPECT_TRUE(Pane().GetWarningLabel()->isHidden());
}

TEST_F(WindowMessagesTest, ANetworkWithPointsThatCannotReachEachOtherSaysSoOncePerOpen) {
    const std::string warning =
        TestData("unconnected_pois.wpn") + ": warning: some point of interest cannot be reached from another";
    ::testing::internal::CaptureStderr();
    Start(TestData("unconnected_pois.wpn"), TestData("flipping.stm"));
    ASSERT_TRUE(app->OpenDocumentFile(TestData("unconnected_pois.wpn")));
    ASSERT_TRUE(app->OpenDocumentFile(TestData("scene.wpn")));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const auto count = [&warning](const std::string& text) {
        int found = 0;
        for (std::size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count(Pane().GetText().toStdString()), 2) << Pane().GetText().toStdString();
    EXPECT_EQ(count(errors), 2) << errors;
    EXPECT_FALSE(Pane().GetText().contains(QString::fromStdString(TestData("scene.wpn"))));
}

}  // namespace
