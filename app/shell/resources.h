#pragma once

// Command ids, texts and sizes of the program's resources, as the user sees them.

namespace res {

inline constexpr int kMainFrame = 128;  // menu, accelerators, toolbar, icon and document template
inline constexpr int kAboutBox = 100;

// Commands.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
// The study commands, numbered from the first id free for a program's own commands.
inline constexpr int ID_FILE_RELOAD_STATE_MACHINES = 32771;
inline constexpr int ID_FILE_EXPORT_DIAGRAM = 32772;
inline constexpr int ID_FILE_EXPORT_WORLD = 32773;
inline constexpr int ID_SIMULATION_PAUSE = 32774;
inline constexpr int ID_SIMULATION_STEP = 32775;
inline constexpr int ID_SIMULATION_SPEED_FIRST = 32776;  // one per speed, slowest first
inline constexpr int ID_SIMULATION_SCRIPT_TIME_LIMIT = 32790;
inline constexpr int ID_FILE_EXPORT_RECORDING = 32791;
// The window's own commands: the network view's zoom and follow, the inspector and the layout.
inline constexpr int ID_VIEW_ZOOM_IN = 32800;
inline constexpr int ID_VIEW_ZOOM_OUT = 32801;
inline constexpr int ID_VIEW_FIT_NETWORK = 32802;
inline constexpr int ID_VIEW_ACTUAL_SIZE = 32803;
inline constexpr int ID_VIEW_FOLLOW = 32804;
inline constexpr int ID_VIEW_INSPECTOR = 32805;
inline constexpr int ID_VIEW_RESET_LAYOUT = 32806;
// The diagram pane's zoom and following.
inline constexpr int ID_VIEW_DIAGRAM_ZOOM_IN = 32840;
inline constexpr int ID_VIEW_DIAGRAM_ZOOM_OUT = 32841;
inline constexpr int ID_VIEW_DIAGRAM_FIT = 32842;
inline constexpr int ID_VIEW_DIAGRAM_ACTUAL_SIZE = 32843;
inline constexpr int ID_VIEW_DIAGRAM_FOLLOW = 32844;
// Help, and finding a state in the pane that has the focus.
inline constexpr int ID_HELP_CONTENTS = 32850;
inline constexpr int ID_HELP_LEGEND = 32851;
inline constexpr int ID_HELP_SHORTCUTS = 32852;
inline constexpr int ID_EDIT_FIND_IN_TREE = 32853;
inline constexpr int ID_EDIT_FIND_IN_DIAGRAM = 32854;

// Strings.
inline constexpr const char* kAppTitle = "Trellwick";  // string 57344
// Document template (string 128): window title, document name, new-file name, filter text, extension,
// file type id, file type name.
inline constexpr const char* kDocTemplate =
    "Trellwick\nWaypoint Network\nWaypoint Network\nWaypoint Networks "
    "(*.wpn)\n.wpn\nWaypointNetwork\nWaypoint "
    "Network";
inline constexpr const char* kFileFilter = "Waypoint Networks (*.wpn)";
inline constexpr const char* kIdleMessage = "Ready";
inline constexpr const char* kIndicators[] = {"CAP", "NUM", "SCRL"};

// Settings.
inline constexpr const char* kSettingsKey = "Quorlane Applications";
inline constexpr int kRecentFileCount = 4;

// About box (dialog 100): 235 x 55 dialog units.
inline constexpr const char* kAboutCaption = "About Trellwick";
inline constexpr const char* kAboutText = "Trellwick Version 1.0";
inline constexpr int kAboutWidthDlu = 235;
inline constexpr int kAboutHeightDlu = 55;

// Toolbar buttons.
inline constexpr int kToolbarButtonWidth = 16;
inline constexpr int kToolbarButtonHeight = 15;

// Panes.
inline constexpr int kTreePaneWidth = 370;
inline constexpr int kNetworkPaneHeight = 550;
inline constexpr int kInspectorWidth = 320;

}  // namespace res
