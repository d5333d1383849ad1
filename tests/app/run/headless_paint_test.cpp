// A headless run that takes no picture paints nothing until a tick asks to be painted; one that takes a
// picture paints as a window does. Its panes are laid out at their sizes either way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/waypoint_network_view.h"

namespace {

// Counts the paint events of widgets (the window itself is told of its exposure either way).
class PaintCounter : public QObject {
public:
    PaintCounter() { QApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QApplication::instance()->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(HeadlessPaint, ARunWithoutAPicturePaintsOnlyTheTicksThatAskForIt) {
    QTemporaryDir folder;
    const struct {
        const char* name;
        bool picture;
    } runs[] = {{"no picture", false}, {"a picture", true}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        CommandLineOptions options;
        options.headless = true;
        options.seed = 1;
        if (r.picture) {
            options.snapshotFile = folder.filePath("picture.png").toStdString();
        }
        PaintCounter counter;
        CHeadlessRun run(options, /*manageScriptEngine=*/false);
        ASSERT_EQ(run.Start(), kExitOk);
        const CWaypointNetworkView& network = *run.GetApp().GetMainFrame()->GetNetworkView();
        // Laid out at its size whether painted or not.
        EXPECT_GT(network.GetClientSize().width(), 100);
        EXPECT_GT(network.GetClientSize().height(), 100);
        for (int tick = 0; tick < 5; ++tick) {
            ASSERT_TRUE(run.Step(false));
        }
        if (r.picture) {
            EXPECT_GT(counter.paints, 0);
        } else {
            EXPECT_EQ(counter.paints, 0);
        }
        const int before = counter.paints;
        ASSERT_TRUE(run.Step(true));
        EXPECT_GT(counter.paints, before);  // the tick asked for is painted
        EXPECT_EQ(run.Finish(kExitOk), kExitOk);
    }
}

}  // namespace
