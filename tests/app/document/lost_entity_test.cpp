// A member whose position stops being a number, in the window: one line in the Messages pane for each member,
// however many ticks it stays lost, and no box.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/document/trace_writer.h"
#include "app/document/trellwick_doc.h"
#include "app/shell/trellwick_app.h"
#include "app/views/messages_pane.h"
#include "tests/app/app_test_support.h"

namespace {

TEST(LostEntity, TheWindowPutsEachLostMemberInTheMessagesOnce) {
    QTemporaryDir settings;
    CTrellwickApp::Options options;
    options.manageScriptEngine = false;
    options.settingsFile = settings.filePath("settings.ini");
    // Points of interest and waypoints at both ends of the float range: the way between them is longer than a
    // float holds, and steering along it turns every member's position to NaN.
    options.scenario = {TestData("far_line.wpn"), ProgramData("SquadLeader.stm"),
                        ProgramData("SquadMember.stm")};
    CTrellwickApp app(options);
    ASSERT_TRUE(app.InitInstance());
    CMessagesPane* pane = app.GetMessagesPane();
    ASSERT_NE(pane, nullptr);
    const int before = pane->GetCount();
    CTrellwickDoc* doc = app.GetDocument();
    for (int tick = 0; tick < 400; ++tick) {
        doc->Tick(kTickSeconds);
    }
    EXPECT_FALSE(doc->IsPaused());
    EXPECT_EQ(pane->GetCount() - before, 3) << pane->GetText().toStdString();
    const QString text = pane->GetText();
    for (const char* member :
         {"Squad Member 1: in tick ", "Squad Member 2: in tick ", "Squad Member 3: in tick "}) {
        EXPECT_EQ(text.count(QString::fromLatin1(member)), 1) << text.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("which is no point on the map; the squad goes on without it")));
    app.ExitInstance();
}

}  // namespace
