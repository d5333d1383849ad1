#pragma once

#include <QIcon>
#include <QPixmap>

// Icon 128, drawn once: three waypoints joined by edges, one of them marked, in the network view's colours.
QIcon AppIcon();
// Toolbar 128's two buttons, 16 x 15 pixels each.
QIcon OpenButtonIcon();
QIcon AboutButtonIcon();
// A transparent toolbar-button-sized pixmap to draw a button icon on.
QPixmap ButtonCanvas();
