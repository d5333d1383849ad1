#pragma once

#include <QString>

class QSettings;
class CMainFrame;

// What the window keeps of itself between runs, in the per-user settings beside the recent-file list. Every
// key is named here and nowhere else.
namespace settings {

inline constexpr const char* kGeometry = "Window/Geometry";            // size, place, maximised
inline constexpr const char* kState = "Window/State";                  // docks and toolbar
inline constexpr const char* kOuterSplitter = "Window/OuterSplitter";  // tree | the rest
inline constexpr const char* kInnerSplitter = "Window/InnerSplitter";  // network over diagram
inline constexpr const char* kNetworkZoom = "NetworkView/Zoom";
// The network the zoom and scrolling were kept for: another network starts at actual size from its corner.
inline constexpr const char* kNetworkFile = "NetworkView/Network";
inline constexpr const char* kNetworkScroll = "NetworkView/Scroll";
inline constexpr const char* kFollow = "NetworkView/Follow";
inline constexpr const char* kDiagramScroll = "DiagramView/Scroll";
inline constexpr const char* kSpeed = "Simulation/Speed";
// Seconds a single call into a script may run before it is interrupted; 0 turns the limit off.
inline constexpr const char* kScriptTimeLimit = "Scripts/TimeLimitSeconds";
inline constexpr double kDefaultScriptTimeLimit = 2.0;
inline constexpr double kLongestScriptTimeLimit =
    3600.0;  // what the window offers; the command line has no cap

}  // namespace settings

// The script time limit the user chose, or the default; a value that is not a number of seconds of at least
// zero reads as the default.
double ReadScriptTimeLimit(const QSettings& store);
void WriteScriptTimeLimit(QSettings& store, double seconds);

// Whether the store holds a window of an earlier run at all (a first start has none).
bool HasWindowSettings(const QSettings& store);
// The frame's size, place, docks, toolbar and splitters: before the window is shown.
void RestoreWindowLayout(const QSettings& store, CMainFrame& frame);
// Zoom, scroll and Follow of the views and the speed: after the views have sized themselves.
void RestoreViewSettings(const QSettings& store, CMainFrame& frame);
void SaveWindowSettings(QSettings& store, const CMainFrame& frame);
