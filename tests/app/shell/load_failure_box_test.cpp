// Every box the window shows for a state machine that did not load keeps its fixed text and carries the
// FILE:LINE reason in its informative text, the first box of a two-box failure as much as the second; the
// window's own reporter shows them, and each box is answered as soon as it is up.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/timeline/run_window.h"
#include "app/views/messages_pane.h"
#include "app/views/waypoint_network_view.h"
#include "tests/app/app_test_support.h"

namespace {

std::string Replaced(std::string text, const std::string& was, const std::string& now) {
    const std::size_t at = text.find(was);
    return at == std::string::npos ? std::string() : text.replace(at, was.size(), now);
}

struct ShownBox {
    QString caption;
    QString text;
    QString informative;
};

// Answers every modal box the moment the nested event loop of its exec() runs, and keeps what it showed.
class BoxCatcher {
public:
    BoxCatcher() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.push_back({box->windowTitle(), box->text(), box->informativeText()});
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }
    std::vector<ShownBox> shown;

private:
    QTimer m_timer;
};

// kReplay: the run saved at start-up and opened again, which builds the scenario anew from the run file.
enum class When { kStart, kTicks, kReload, kReplay };

struct LoadFailureCase {
    const char* name;
    // The members' file as written, from the program's own SquadMember.stm; empty: no file at all.
    std::string (*member)();
    When when;
    // The fixed texts of the boxes, in order (a prefix of each: a script error's box goes on with the
    // interpreter's report).
    std::vector<std::string> texts;
    // What every box's informative text holds after the file's path.
    const char* reason;
};

std::string Member() {
    return ReadFile(ProgramData("SquadMember.stm"));
}
std::string SyntaxError() {
    return ReadFile(TestData("syntax_error.stm"));
}
std::string WrongByteCount() {
    return Replaced(Member(), "Python ShowWaiting 502", "Python ShowWaiting 534");
}
std::string UnknownElement() {
    return Replaced(Member(), "Add 0.033", "Add1 0.033");
}
std::string Missing() {
    return {};
}
std::string FailingTick() {
    return ReadFile(TestData("failing_tick.stm"));
}

void PrintTo(const LoadFailureCase& row, std::ostream* out) {
    *out << row.name;
}

const std::string kUnable = "Unable to Load SquadMember state machine.";
const std::string kScriptError = "Script Error!\n";
const std::string kReload = "Unable to Load SquadMember state machine.\n";

class LoadFailureBoxTest : public ::testing::TestWithParam<LoadFailureCase> {
protected:
    std::string MemberPath() const { return dir.filePath("SquadMember.stm").toStdString(); }
    QTemporaryDir dir;
};

TEST_P(LoadFailureBoxTest, EveryBoxKeepsItsTextAndShowsTheReasonWithoutAClick) {
    const LoadFailureCase& row = GetParam();
    const std::string broken = row.member();
    ASSERT_TRUE(row.member == Missing || !broken.empty()) << "the replaced text is no longer in the file";
    if (row.when == When::kReload) {
        WriteFile(MemberPath(), Member());
    } else if (row.member != Missing) {
        WriteFile(MemberPath(), broken);
    }

    BoxCatcher boxes;
    CTrellwickApp::Options options;
    options.manageScriptEngine = false;
    options.settingsFile = dir.filePath("settings.ini");
    options.scenario = {TestData("scene.wpn"), TestData("idle.stm"), MemberPath()};
    options.seed = 5;
    options.watchStateMachineFiles = false;
    CTrellwickApp app(options);
    ASSERT_TRUE(app.InitInstance());
    if (row.when == When::kTicks) {
        for (int i = 0; i < 10; ++i) {
            app.GetMainFrame()->GetNetworkView()->OnTimer(CWaypointNetworkView::kTimerId);
        }
    } else if (row.when == When::kReplay) {
        ASSERT_EQ(boxes.shown.size(), row.texts.size());
        boxes.shown.clear();
        const std::string run = dir.filePath("run.trun").toStdString();
        std::string error;
        ASSERT_TRUE(app.GetRunWindow()->SaveRun(run, error)) << error;
        // The replay's own machine file is a copy in a folder of its own: its path is not ours.
        app.GetRunWindow()->OpenRun(run, error);
    } else if (row.when == When::kReload) {
        ASSERT_TRUE(boxes.shown.empty());
        WriteFile(MemberPath(), broken);
        app.OnReloadStateMachines();
    }

    ASSERT_EQ(boxes.shown.size(), row.texts.size());
    // A replay reads the run's own copy of the file, in a folder of its own.
    const std::string file = row.when == When::kReplay ? "/SquadMember.stm" : MemberPath();
    const QString reason = QString::fromStdString(file + row.reason).toHtmlEscaped();
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
        const ShownBox& box = boxes.shown[i];
        SCOPED_TRACE(box.caption.toStdString());
        if (row.texts[i] == kUnable) {
            EXPECT_EQ(box.text.toStdString(), kUnable);
            EXPECT_EQ(box.caption, QStringLiteral("Bummer."));
        } else {
            EXPECT_EQ(box.text.toStdString().rfind(row.texts[i], 0), 0u) << box.text.toStdString();
        }
        EXPECT_TRUE(box.informative.contains(reason)) << box.informative.toStdString();
    }
    // The Messages pane has the reason once for each time the file was read, however many boxes showed it.
    const QString pane = app.GetMessagesPane()->GetText();
    EXPECT_EQ(pane.count(QString::fromStdString(file + row.reason)), row.when == When::kReplay ? 2 : 1)
        << pane.toStdString();
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LoadFailureBoxTest,
    ::testing::Values(
        LoadFailureCase{"SyntaxError",
                        SyntaxError,
                        When::kStart,
                        {kUnable, kScriptError},
                        ":9: error: state Broken, iterate action 1 (Python class Broken), load: SyntaxError"},
        LoadFailureCase{"WrongByteCount",
                        WrongByteCount,
                        When::kStart,
                        {kUnable, kScriptError},
                        ":9: error: the byte count says 534 but the code block is 502 bytes; use 502"},
        LoadFailureCase{"UnknownElement",
                        UnknownElement,
                        When::kStart,
                        {kUnable, kScriptError},
                        ":69: error: unknown element kind 'Add1'"},
        LoadFailureCase{"MissingFile", Missing, When::kStart, {kUnable, kScriptError}, ": error: "},
        LoadFailureCase{"RuntimeError",
                        FailingTick,
                        When::kTicks,
                        {kScriptError},
                        ":16: error: state Counting, transition 1 (Python class Explode), should_transition: "
                        "ZeroDivisionError: division by zero"},
        LoadFailureCase{"ReplayOfTheRun", WrongByteCount, When::kReplay, {kUnable, kScriptError},
                        ":9: error: the byte count says 534 but the code block is 502 bytes; use 502"},
        LoadFailureCase{
            "ReloadFailure",
            SyntaxError,
            When::kReload,
            {kReload},
            ":9: error: state Broken, iterate action 1 (Python class Broken), load: SyntaxError"}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& param) { return std::string(param.param.name); });

}  // namespace
