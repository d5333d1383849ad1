/*
 * Checks where the time limit for scripts comes from and that it stops a script that loops for
 * ever. Each test writes a settings file, sets the limit of the process to a different value and
 * then starts the program, so the value found afterwards tells which source won. One timer tick
 * then runs a transition that does not return, and the recorded message must name the limit in
 * force. The first test also changes the limit through the window's command and reads it back from
 * the file after the program has closed.
 */
#include <QSettings>
#include <chrono>

#include "app/shell/resources.h"
#include "app/shell/window_settings.h"
#include "script/script_watchdog.h"
#include "tests/app/study_support.h"

namespace {

// The limit is the process's; every test here leaves it as it found it.
class ScriptTimeLimitTest : public StudyTest {
protected:
    // Runs after a failed assertion as well, so a short limit does not reach later tests in the
    // process.
    void TearDown() override { SetScriptTimeLimit(m_before); }

    void StartLooping(bool fromSettings) {
        // The members' first state has one transition, to Done, whose should_transition loops
        // without an exit. The leader idles, so a tick is held up by this script alone.
        const std::string looping = "<states>\nSpinning\nDone\n</states>\n<state>\nSpinning 0\n<trans>\n" +
                                    PythonElement("Done Spin",
                                                  "class Spin:\n"
                                                  "    def __init__(self, source, target):\n"
                                                  "        pass\n"
                                                  "    def should_transition(self):\n"
                                                  "        while True:\n"
                                                  "            pass\n") +
                                    "</state>\n<state>\nDone 0\n</state>\n";
        WriteFile(Path("member.stm"), looping);
        CTrellwickApp::Options options;
        options.manageScriptEngine = false;
        options.settingsFile = dir.filePath("settings.ini");
        options.scenario = {TestData("scene.wpn"), TestData("idle.stm"), Path("member.stm")};
        // When true, start-up replaces the limit of the process with the stored one; when false,
        // it leaves the limit as the test set it.
        options.scriptTimeLimitFromSettings = fromSettings;
        app = std::make_unique<CTrellwickApp>(options);
        app->SetReporter(&reporter);
        ASSERT_TRUE(app->InitInstance());
    }

    // Read while the fixture is constructed, before a test body can change the limit.
    double m_before = GetScriptTimeLimit();
};

TEST_F(ScriptTimeLimitTest, TheWindowsSettingIsTheLimitAndTheCommandKeepsIt) {
    {
        // The inner block closes the store, which writes it to disk, before the program reads the
        // same file.
        QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
        WriteScriptTimeLimit(store, 0.25);
    }
    // Unlike the stored 0.25, and above the 20 seconds allowed below: were this limit still in
    // force, the tick would take too long.
    SetScriptTimeLimit(30);
    StartLooping(true);
    EXPECT_EQ(GetScriptTimeLimit(), 0.25);

    // A looping transition is interrupted at the limit; the window goes on answering and says why.
    const auto started = std::chrono::steady_clock::now();
    Timer(1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].caption, "Script Error!");
    EXPECT_NE(reporter.messages[0].details.find("should_transition: still running after 0.25 s; interrupted"),
              std::string::npos)
        << reporter.messages[0].details;
    EXPECT_TRUE(Doc().IsPaused());
    Trigger(res::ID_VIEW_ZOOM_IN);  // the window still takes commands

    // Chosen in the window: applied at once and kept for the next start; a cancel changes nothing.
    double offered = -1;
    app->m_chooseScriptTimeLimit = [&](double seconds) -> std::optional<double> {
        offered = seconds;
        return 0.0;
    };
    Trigger(res::ID_SIMULATION_SCRIPT_TIME_LIMIT);
    EXPECT_EQ(offered, 0.25);
    EXPECT_EQ(GetScriptTimeLimit(), 0.0);
    // An empty optional means cancel, which keeps it apart from 0.0, a value that can be chosen.
    app->m_chooseScriptTimeLimit = [](double) -> std::optional<double> { return std::nullopt; };
    Trigger(res::ID_SIMULATION_SCRIPT_TIME_LIMIT);
    EXPECT_EQ(GetScriptTimeLimit(), 0.0);
    // The program is closed first, so the file is read as the next start would find it.
    app.reset();
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(ReadScriptTimeLimit(store), 0.0);
}

TEST_F(ScriptTimeLimitTest, ALimitFromTheCommandLineIsNotOverruledByTheSettings) {
    {
        QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
        // The stored value differs from the 0.25 set next, so the check after the start can tell
        // the two sources apart.
        WriteScriptTimeLimit(store, 0.0);
    }
    SetScriptTimeLimit(0.25);
    StartLooping(false);
    EXPECT_EQ(GetScriptTimeLimit(), 0.25);
    Timer(1);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_NE(reporter.messages[0].details.find("still running after 0.25 s"), std::string::npos)
        << reporter.messages[0].details;
}

}  // namespace
