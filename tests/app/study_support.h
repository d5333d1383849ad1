#pragma once

#include <gtest/gtest.h>
#include <QAction>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/document/simulation_control.h"
#include "app/document/simulation_status.h"
#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"
#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/squad_view.h"
#include "app/views/waypoint_network_view.h"
#include "sim/squad_entity.h"
#include "tests/app/app_test_support.h"

// The whole program on the offscreen platform, for the pause, step, speed, reload and export commands.
class StudyTest : public ::testing::Test {
protected:
    void Start(CTrellwickDoc::ScenarioFiles scenario, std::optional<std::uint32_t> seed = std::nullopt) {
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        options.settingsFile = dir.filePath("settings.ini");
        options.scenario = std::move(scenario);
        options.seed = seed;
        if (seed) {
            // Python's own generator too, as the command line's --seed does.
            CommandLineOptions line;
            line.seed = seed;
            ASSERT_TRUE(SeedScripts(line));
        }
        app = std::make_unique<CTrellwickApp>(options);
        app->SetReporter(&reporter);
        ASSERT_TRUE(app->InitInstance());
        // Each diagram as soon as it is asked for, as headless runs have it: what these tests look at is what
        // the diagram shows, not when (the views' own tests look at that).
        app->GetMainFrame()->GetDiagramView()->SetWaitForLayouts(true);
    }
    // Leader "Idle", members on a ring of `states` states ("State0" ...), each held for three ticks.
    void StartRingMachine(int states) {
        const QString file = dir.filePath("ring.stm");
        std::ofstream out(file.toStdString());
        out << "<states>\n";
        for (int i = 0; i < states; ++i) {
            out << "State" << i << '\n';
        }
        out << "</states>\n";
        for (int i = 0; i < states; ++i) {
            out << "<state>\nState" << i << " 0\n<iterate_action>\nAdd 1\n<trans>\n>= State" << (i + 1) % states
                << " 3\n<exit_action>\nMultiply 0\n</state>\n";
        }
        out.close();
        Start({TestData("scene.wpn"), TestData("idle.stm"), file.toStdString()});
    }
    // Leader "Idle" (one state), members flipping between "Even" and "Odd" every three ticks.
    void StartScene() { Start({TestData("scene.wpn"), TestData("idle.stm"), TestData("flipping.stm")}); }
    void StartDemo(std::optional<std::uint32_t> seed = std::nullopt) {
        Start({ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")},
              seed);
    }

    CTrellwickDoc& Doc() const { return *app->GetDocument(); }
    CMainFrame& Frame() const { return *app->GetMainFrame(); }
    CSimulationControl& Clock() const { return *Frame().GetSimulation(); }
    CSimulationStatus& Status() const { return *Frame().GetSimulationStatus(); }
    CWaypointNetworkView& NetworkView() const { return *Frame().GetNetworkView(); }
    CSquadView& Tree() const { return *Frame().GetSquadView(); }
    CSquadMemberStateMachineView& Diagram() const { return *Frame().GetDiagramView(); }
    const std::vector<cSquadEntity*>& Members() const { return Doc().GetLeader()->m_members; }

    // Messages of the network view's timer, as the event loop would deliver them.
    void Timer(int messages) {
        for (int i = 0; i < messages; ++i) {
            NetworkView().OnTimer(CWaypointNetworkView::kTimerId);
        }
    }
    QAction* Command(int id) const {
        QAction* action = Frame().FindCommand(id);
        EXPECT_NE(action, nullptr) << id;
        return action;
    }
    // As a click on the menu item: nothing happens while the command is disabled.
    void Trigger(int id) const {
        if (QAction* action = Command(id)) {
            action->trigger();
        }
    }

    std::string Path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir dir;
    RecordingReporter reporter;
    std::unique_ptr<CTrellwickApp> app;
};

// A "Python" element of a state-machine file: the length counts from the line end after it.
inline std::string PythonElement(const std::string& className, const std::string& body) {
    return "Python " + className + " " + std::to_string(body.size() + 1) + "\n" + body;
}
