/*
 * Starts the desktop program: QApplication first, then the app object, whose ExitInstance runs
 * whether or not InitInstance succeeds.
 */
#include <QApplication>

#include "app/trellwick_app.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    CTrellwickApp app;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments)) {
        return app.ExitInstance(1);
    }
    const int exitCode = QApplication::exec();
    return app.ExitInstance(exitCode);
}
