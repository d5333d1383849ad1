#pragma once

#include <QSize>

// The window's layout on a first start (and after Reset Layout), worked out from the window's size alone so
// that it scales from a small laptop screen to a large one, at any device pixel ratio (all sizes are the
// window's own logical pixels).
//
// The panes keep their classic first sizes (the tree 370 pixels wide, the network's row 550 pixels high)
// wherever those still leave the network at least half the window's width and the diagram at least a third
// of its height; where they would not, the tree and the docks give way, sharing what is left.
struct FirstLayoutInput {
    QSize window;           // the client part of the frame: menus, toolbar, panes, docks, status bar
    int frameHeight = 0;    // the whole frame, title bar included, which is what a user measures against
    int chromeHeight = 0;   // menu bar, toolbar and status bar together
    int dockSeparator = 0;  // between the panes and a dock, and between two docks
    int splitterHandle = 0;
    int paneFrame = 0;  // the frame around the network and the diagram, both sides together
    bool inspector = true;     // the inspector shown beside the panes
    int bottomDockHeight = 0;  // the docks along the bottom at their smallest; 0 when there are none
};

struct FirstLayout {
    int treeWidth = 0;
    int inspectorWidth = 0;  // 0 without the inspector
    int networkWidth = 0;    // the network's and the diagram's column
    int networkHeight = 0;
    int diagramHeight = 0;
    int bottomDockHeight = 0;
};

inline constexpr int kFirstTreeWidth = 370;
inline constexpr int kFirstNetworkHeight = 550;

FirstLayout PlanFirstLayout(const FirstLayoutInput& input);

// A dock opened beside the panes later on (the editor, say) on a window too narrow for it: it grows to
// `wanted`, taking the width from the tree first, down to the tree's smallest, and then from the network,
// down to its smallest; it never takes more than those give.
struct OpenedSideDockInput {
    int dockWidth = 0;
    int wanted = 0;
    int treeWidth = 0;
    int treeMinimum = 0;
    int networkWidth = 0;
    int networkMinimum = 0;
};

struct OpenedSideDock {
    int dockWidth = 0;
    int treeWidth = 0;
    int networkWidth = 0;
};

// How wide an opened side dock is made at most, and the height below which it shares the inspector's
// place as a tab rather than half of its column.
inline constexpr int kOpenedSideDockWidth = 360;
inline constexpr int kReadableSideDockHeight = 300;

OpenedSideDock PlanOpenedSideDock(const OpenedSideDockInput& input);
