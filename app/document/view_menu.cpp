#include "app/document/view_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

void InsertIntoViewMenu(QMainWindow& frame, QAction* toggle) {
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text() == QStringLiteral("&View")) {
            QMenu* menu = action->menu();
            QAction* before = nullptr;
            for (QAction* entry : menu->actions()) {
                if (entry->isSeparator()) {
                    before = entry;
                    break;
                }
            }
            menu->insertAction(before, toggle);
            return;
        }
    }
}
