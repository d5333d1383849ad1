#pragma once

class QAction;
class QMainWindow;

// Puts a dock's toggle into the window's View menu beside the other panes' toggles: after the last of them,
// before the menu's first separator. Docks made below the shell find the menu by its title, as the shell
// names it; a window without one leaves the toggle out.
void InsertIntoViewMenu(QMainWindow& frame, QAction* toggle);
