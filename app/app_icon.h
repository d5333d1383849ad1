#pragma once

#include <QIcon>

// Icon 128, drawn once: three waypoints joined by edges, one of them marked, in the network view's colours.
QIcon AppIcon();
// Toolbar 128's two buttons, 16 x 15 pixels each.
QIcon OpenButtonIcon();
QIcon AboutButtonIcon();
