// The pictures of docs/diagrams/: the main window with a large machine's diagram at Fit, the whole machine
// and the current state's neighbourhood, taken on Qt's offscreen platform with the window's own grab.
//
//     build/tools/diagram_screenshots OUTPUT_FOLDER
//
// writes, at 1920 x 1080, ring200-whole.png, ring200-whole-100.png (at 100 %, with the map),
// ring200-focus.png, the same three of machine4000, and ring200-whole-800x600.png.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/document/simulation_control.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"
#include "script/script_engine.h"

namespace {

// A ring: each state counts up and moves on to the next at 3.
std::string Ring(int n) {
    std::ostringstream out;
    out << "<states>\n";
    for (int i = 0; i < n; ++i) {
        out << "State" << i << '\n';
    }
    out << "</states>\n";
    for (int i = 0; i < n; ++i) {
        out << "<state>\nState" << i << " 0\n<iterate_action>\nAdd 1\n<trans>\n>= State" << (i + 1) % n
            << " 3\n<exit_action>\nMultiply 0\n</state>\n";
    }
    return out.str();
}

// A generated machine of n states and 2n transitions, built as designers build large ones: behaviours of
// ten states each (a loop with a shortcut across it and a way back to its start), each behaviour handing on
// to the next, and every fifth one able to break off to the behaviour two further on.
std::string Generated(int n) {
    const char* kinds[] = {"Patrol", "Search", "Guard", "Chase", "Flee", "Rest", "Regroup", "Scout"};
    const int behaviours = n / 10;
    const auto name = [&](int behaviour, int step) {
        return std::string(kinds[behaviour % 8]) + std::to_string(behaviour) + "_" + std::to_string(step);
    };
    std::ostringstream out;
    out << "<states>\n";
    for (int b = 0; b < behaviours; ++b) {
        for (int s = 0; s < 10; ++s) {
            out << name(b, s) << '\n';
        }
    }
    out << "</states>\n";
    for (int b = 0; b < behaviours; ++b) {
        for (int s = 0; s < 10; ++s) {
            const std::string next = s < 9 ? name(b, s + 1) : name((b + 1) % behaviours, 0);
            const std::string other = s == 4 && b % 5 == 0 ? name((b + 2) % behaviours, 0)
                                      : s == 2             ? name(b, 6)
                                      : s == 7             ? name(b, 0)
                                                           : name(b, (s + 5) % 10);
            out << "<state>\n"
                << name(b, s) << " 0\n<iterate_action>\nAdd 1\n<trans>\n>= " << next << " 3\n<trans>\n< "
                << other << " -1\n<exit_action>\nMultiply 0\n</state>\n";
        }
    }
    return out.str();
}

// The window at `size` with the member's machine; `zoomed`: at 100 % around the current state (the map in
// the corner), else at Fit.
bool Shoot(const std::string& member, QSize size, bool focus, bool zoomed, const QString& file) {
    QTemporaryDir settings;
    CTrellwickApp::Options options;
    options.manageScriptEngine = false;
    options.showMainWindow = false;
    options.settingsFile = settings.filePath("settings.ini");
    const std::string data = TRELLWICK_DATA_DIR;
    options.scenario = {data + "/demo.wpn", data + "/SquadLeader.stm", member};
    options.seed = 1;
    options.watchStateMachineFiles = false;
    CTrellwickApp app(options);
    if (!app.InitInstance()) {
        return false;
    }
    CMainFrame& frame = *app.GetMainFrame();
    frame.resize(size);
    frame.show();
    QApplication::processEvents();
    // The panes as a first start shares them out at this size, as a person meets the window.
    frame.ApplyFirstLayout();
    QApplication::processEvents();
    CSquadMemberStateMachineView& diagram = *frame.GetDiagramView();
    for (int tick = 0; tick < 40; ++tick) {
        frame.GetNetworkView()->OnTimer(CWaypointNetworkView::kTimerId);
        QApplication::processEvents();
    }
    frame.GetSimulation()->SetPaused(true);  // the current state stays while the pictures are drawn
    diagram.SetFocusDepth(2);
    diagram.SetFocus(focus);
    const auto settle = [&] {
        if (!QTest::qWaitFor([&] { return !diagram.IsLayingOut() && !diagram.ArePicturesPending(); },
                             120000)) {
            std::fprintf(stderr, "the diagram did not settle\n");
        }
    };
    settle();
    if (zoomed) {
        diagram.ActualSize();
        diagram.SetFollow(true);
    } else {
        diagram.FitDiagram();
    }
    settle();
    QTest::qWait(200);
    settle();
    if (!diagram.GetLayoutError().empty()) {
        std::fprintf(stderr, "%s\n", diagram.GetLayoutError().c_str());
        return false;
    }
    return frame.grab().toImage().save(file);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: diagram_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir machines;
    const std::string ring = machines.filePath("ring200.stm").toStdString();
    const std::string big = machines.filePath("machine4000.stm").toStdString();
    std::ofstream(ring) << Ring(200);
    std::ofstream(big) << Generated(4000);
    GetScriptEngine().Initialize();
    const QSize full(1920, 1080);
    const bool ok = Shoot(ring, full, false, false, out.filePath("ring200-whole.png")) &&
                    Shoot(ring, full, false, true, out.filePath("ring200-whole-100.png")) &&
                    Shoot(ring, full, true, false, out.filePath("ring200-focus.png")) &&
                    Shoot(ring, QSize(800, 600), false, false, out.filePath("ring200-whole-800x600.png")) &&
                    Shoot(big, full, false, false, out.filePath("machine4000-whole.png")) &&
                    Shoot(big, full, false, true, out.filePath("machine4000-whole-100.png")) &&
                    Shoot(big, full, true, false, out.filePath("machine4000-focus.png"));
    GetScriptEngine().Shutdown();
    return ok ? 0 : 1;
}
