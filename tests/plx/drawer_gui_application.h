#pragma once

#include <QGuiApplication>
#include <cstdlib>

namespace plx::testing_support {

// Fonts need a GUI application; one is made on first use and lives as long as the process. Without a display
// the offscreen platform stands in (ctest sets it; a test run by hand gets it here).
inline void EnsureGuiApplication() {
    if (QGuiApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "plx_test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

}  // namespace plx::testing_support
