#include <QApplication>
#include <iostream>

#include "app/document/headless.h"
#include "app/document/window_outputs.h"
#include "app/shell/command_line.h"
#include "app/shell/trellwick_app.h"

int main(int argc, char** argv) {
    // The command line is settled before the window system starts: --help needs no display, and a headless
    // run must choose the offscreen platform first.
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.outcome != CommandLine::Outcome::kRun) {
        (commandLine.outcome == CommandLine::Outcome::kExit ? std::cout : std::cerr) << commandLine.text;
        return commandLine.exitStatus;
    }
    const CommandLineOptions& options = commandLine.options;
    if (const std::string problem = CheckFiles(options); !problem.empty()) {
        std::cerr << "trellwick: " << problem << '\n';
        return kExitUsage;
    }
    if (const std::string message = MissingDisplayMessage(options); !message.empty()) {
        std::cerr << message;
        return kExitUsage;
    }
    PrepareEnvironment(options);

    QApplication qtApp(argc, argv);
    if (options.headless) {
        return RunHeadless(options);
    }
    CTrellwickApp::Options appOptions;
    appOptions.seed = options.seed;
    CTrellwickApp app(appOptions);
    if (!SeedScripts(options)) {
        return app.ExitInstance(1);
    }
    QStringList arguments;
    if (!options.networkFile.empty()) {
        arguments << QString::fromLocal8Bit(options.networkFile.c_str());
    }
    if (!app.InitInstance(arguments)) {
        return app.ExitInstance(1);
    }
    CWindowOutputs outputs(app, options);  // written to from Qt's event filter, so not const
    const int exitCode = QApplication::exec();
    return app.ExitInstance(exitCode);
}
