#include "app/shell/window_settings.h"

#include <QAction>
#include <QDockWidget>
#include <QPoint>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>
#include <cmath>

#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "app/shell/main_frame.h"
#include "app/shell/resources.h"
#include "app/views/squad_member_state_machine_view.h"
#include "app/views/waypoint_network_view.h"

double ReadScriptTimeLimit(const QSettings& store) {
    bool ok = false;
    const double seconds = store.value(settings::kScriptTimeLimit).toDouble(&ok);
    // A missing or non-numeric entry clears ok, and a parsed "nan" or "inf" fails isfinite(). -5
    // gives the default, while 0 is kept because it means no limit.
    return ok && std::isfinite(seconds) && seconds >= 0.0 ? seconds : settings::kDefaultScriptTimeLimit;
}

void WriteScriptTimeLimit(QSettings& store, double seconds) {
    store.setValue(settings::kScriptTimeLimit, seconds);
}

namespace {

// The network the view shows: the file opened last, or the one the scenario started with.
QString NetworkShown(const CMainFrame& frame) {
    const CTrellwickDoc* doc = frame.GetNetworkView()->GetDocument();
    if (doc == nullptr) {
        return {};
    }
    return QString::fromStdString(doc->GetPathName().empty() ? doc->GetScenarioFiles().network
                                                             : doc->GetPathName());
}

}  // namespace

bool HasWindowSettings(const QSettings& store) {
    // The geometry key stands for the whole set, as SaveWindowSettings writes them together; a
    // store holding only a script time limit still counts as a first start.
    return store.contains(settings::kGeometry);
}

void RestoreWindowLayout(const QSettings& store, CMainFrame& frame) {
    // Whatever does not read back (an older or damaged entry) leaves that part as a first start has it.
    frame.restoreGeometry(store.value(settings::kGeometry).toByteArray());
    frame.restoreState(store.value(settings::kState).toByteArray());
    frame.GetOuterSplitter()->restoreState(store.value(settings::kOuterSplitter).toByteArray());
    frame.GetInnerSplitter()->restoreState(store.value(settings::kInnerSplitter).toByteArray());
    // The menu's ticks follow what was restored; a dock hidden before the window shows says nothing itself.
    frame.FindCommand(res::ID_VIEW_INSPECTOR)->setChecked(!frame.GetInspectorDock()->isHidden());
    // isHidden() rather than isVisible(), which is false for every child of a window not yet
    // shown.
    frame.FindCommand(res::ID_VIEW_TOOLBAR)->setChecked(!frame.GetToolBar()->isHidden());
}

void RestoreViewSettings(const QSettings& store, CMainFrame& frame) {
    CWaypointNetworkView* network = frame.GetNetworkView();
    bool ok = false;
    // Settings from before the network was kept with them are taken to be of the network shown.
    const bool sameNetwork = !store.contains(settings::kNetworkFile) ||
                             store.value(settings::kNetworkFile).toString() == NetworkShown(frame);
    const double zoom = store.value(settings::kNetworkZoom).toDouble(&ok);
    if (sameNetwork && ok && std::isfinite(zoom) && zoom > 0.0) {
        network->SetZoom(zoom);
    }
    if (store.contains(settings::kFollow)) {
        network->SetFollow(store.value(settings::kFollow).toBool());
    }
    if (sameNetwork && store.contains(settings::kNetworkScroll)) {
        network->ScrollToPosition(store.value(settings::kNetworkScroll).toPoint());
    }
    if (store.contains(settings::kDiagramScroll)) {
        frame.GetDiagramView()->ScrollToPosition(store.value(settings::kDiagramScroll).toPoint());
    }
    const double speed = store.value(settings::kSpeed).toDouble(&ok);
    if (ok) {
        frame.GetSimulation()->SetSpeed(speed);  // refuses anything that is not one of its speeds
    }
}

void SaveWindowSettings(QSettings& store, const CMainFrame& frame) {
    store.setValue(settings::kGeometry, frame.saveGeometry());
    store.setValue(settings::kState, frame.saveState());
    store.setValue(settings::kOuterSplitter, frame.GetOuterSplitter()->saveState());
    store.setValue(settings::kInnerSplitter, frame.GetInnerSplitter()->saveState());
    const CWaypointNetworkView* network = frame.GetNetworkView();
    store.setValue(settings::kNetworkFile, NetworkShown(frame));
    store.setValue(settings::kNetworkZoom, network->GetZoom());
    store.setValue(settings::kNetworkScroll, network->GetScrollPosition());
    store.setValue(settings::kFollow, network->IsFollowing());
    store.setValue(settings::kDiagramScroll, frame.GetDiagramView()->GetScrollPosition());
    store.setValue(settings::kSpeed, frame.GetSimulation()->GetSpeed());
    store.sync();
}
