// A run played again in the window says what the recorded run said, and nothing else: a reload of its
// journal that fails shows its box and its Messages line, and a member left without a machine draws an
// empty diagram without a word on the standard error stream.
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
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"
#include "plx/draw_graph.h"
#include "tests/app/app_test_support.h"

namespace {

// Answers every modal box as soon as its exec() runs, and keeps its caption and text.
class BoxCatcher {
public:
    BoxCatcher() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }
    std::vector<std::pair<std::string, std::string>> shown;

private:
    QTimer m_timer;
};

const std::string kUnable = "Unable to Load SquadMember state machine.";
const std::string kBroken = "<states>\nIdle\n</states>\n<state>\nIdle 0\n<bogus>\n</state>\n";

class ReplayReportsTest : public ::testing::Test {
protected:
    void Start(const std::string& member) {
        WriteFile(MemberPath(), member);
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        options.settingsFile = dir.filePath("settings.ini");
        options.scenario = {TestData("scene.wpn"), TestData("idle.stm"), MemberPath()};
        options.seed = 5;
        options.watchStateMachineFiles = false;
        app = std::make_unique<CTrellwickApp>(options);
        ASSERT_TRUE(app->InitInstance());
    }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            app->GetMainFrame()->GetNetworkView()->OnTimer(CWaypointNetworkView::kTimerId);
        }
    }
    // The run so far, saved and opened again.
    void Replay() {
        const std::string run = dir.filePath("run.trun").toStdString();
        std::string error;
        ASSERT_TRUE(app->GetRunWindow()->SaveRun(run, error)) << error;
        app->GetRunWindow()->OpenRun(run, error);
    }
    void TearDown() override {
        if (app) {
            app->ExitInstance();
        }
    }
    std::string MemberPath() const { return dir.filePath("SquadMember.stm").toStdString(); }

    QTemporaryDir dir;
    BoxCatcher boxes;
    std::unique_ptr<CTrellwickApp> app;
};

TEST_F(ReplayReportsTest, AWatchedMemberWithoutAMachineDrawsAnEmptyDiagramSilently) {
    Start(kBroken);
    boxes.shown.clear();
    ::testing::internal::CaptureStderr();
    Replay();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("parse error"), std::string::npos) << err;
    EXPECT_TRUE(app->GetMainFrame()->GetDiagramView()->GetGraph().GetNodes().empty());
    // The replay's start failed as the recorded one did, and said so.
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.front().second, kUnable);
}

TEST_F(ReplayReportsTest, AReloadOfTheJournalThatFailsIsReportedAsItWasThen) {
    Start(ReadFile(ProgramData("SquadMember.stm")));
    Ticks(3);
    ASSERT_TRUE(boxes.shown.empty());
    WriteFile(MemberPath(), kBroken);
    app->OnReloadStateMachines();
    ASSERT_EQ(boxes.shown.size(), 1u);
    Ticks(3);
    boxes.shown.clear();
    const QString reason = QStringLiteral("/SquadMember.stm:6: error:");
    const auto said = app->GetMessagesPane()->GetText().count(reason);
    // The window's own timer runs beside the test's ticks (a box's event loop gives it a turn), so the run is
    // as long as it came out.
    const std::uint64_t ran = app->GetDocument()->GetTickCount();
    ASSERT_GE(ran, 6u);

    Replay();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Reload State Machines");
    EXPECT_EQ(boxes.shown[0].second.rfind(kUnable, 0), 0u) << boxes.shown[0].second;
    // The reason, with the copy's FILE:LINE, in the Messages pane too.
    const QString pane = app->GetMessagesPane()->GetText();
    EXPECT_EQ(pane.count(reason), said + 1) << pane.toStdString();
    EXPECT_EQ(app->GetDocument()->GetTickCount(), ran);
}

}  // namespace
