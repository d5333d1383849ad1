// A headless run holds the inspector's rows between the ticks it paints: at a painted tick and at the end the
// pane shows what a run that showed every change of the watched entity shows.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTreeWidgetItem>
#include <string>

#include "app/document/trace_writer.h"
#include "app/document/trellwick_doc.h"
#include "app/run/headless.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/watched_entity_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"

namespace {

// Every row the pane shows, as "section / field: value" lines.
QString ShownRows(const CWatchedEntityView& view) {
    QStringList lines;
    for (int i = 0; i < view.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* section = view.topLevelItem(i);
        lines << section->text(0);
        for (int j = 0; j < section->childCount(); ++j) {
            lines << QStringLiteral("%1 / %2: %3")
                         .arg(section->text(0), section->child(j)->text(0), section->child(j)->text(1));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

CommandLineOptions Demonstration() {
    CommandLineOptions options;
    options.headless = true;
    options.seed = 1;
    return options;
}

CWatchedEntityView& InspectorOf(const CHeadlessRun& run) {
    return *run.GetApp().GetMainFrame()->GetInspector();
}

std::string WatchedState(const CHeadlessRun& run) {
    const cSquadEntity* watched = run.GetApp().GetDocument()->GetWatchedEntity();
    return watched->m_stateMachine->GetCurrentState()->GetName();
}

// The demonstration's watched member (seed 1) arrives, waits and walks on at ticks 402, 433 and 463, and
// again at 658 and 689: changes in both stretches the held run does not paint.
TEST(HeadlessInspector, APaintedTickAndTheEndShowWhatEveryChangeShowed) {
    constexpr int kPaintedTick = 500;
    constexpr int kLastTick = 700;
    // The reference: the document ticked straight, the pane shown at every change as in the window.
    CHeadlessRun shown(Demonstration(), /*manageScriptEngine=*/false);
    ASSERT_EQ(shown.Start(), kExitOk);
    std::string state = WatchedState(shown);
    int changesBefore = 0;
    int changesAfter = 0;
    QString shownWhenPainted;
    for (int tick = 1; tick <= kLastTick; ++tick) {
        shown.GetApp().GetDocument()->Tick(kTickSeconds);
        if (WatchedState(shown) != state) {
            state = WatchedState(shown);
            ++(tick < kPaintedTick ? changesBefore : changesAfter);
        }
        if (tick == kPaintedTick) {
            shownWhenPainted = ShownRows(InspectorOf(shown));
        }
    }
    ASSERT_GT(changesBefore, 0);
    ASSERT_GT(changesAfter, 0);
    const QString shownAtEnd = ShownRows(InspectorOf(shown));
    const QString modelAtEnd = InspectorOf(shown).GetModel().ToText();

    CHeadlessRun held(Demonstration(), /*manageScriptEngine=*/false);
    ASSERT_EQ(held.Start(), kExitOk);
    const QString shownAtStart = ShownRows(InspectorOf(held));
    for (int tick = 1; tick < kPaintedTick; ++tick) {
        ASSERT_TRUE(held.Step(false));
    }
    EXPECT_EQ(ShownRows(InspectorOf(held)), shownAtStart);  // held: no widget work while nobody looks
    ASSERT_TRUE(held.Step(true));
    EXPECT_EQ(ShownRows(InspectorOf(held)), shownWhenPainted);
    for (int tick = kPaintedTick + 1; tick <= kLastTick; ++tick) {
        ASSERT_TRUE(held.Step(false));
    }
    // The model (and with it the state history) follows every change while the rows wait.
    EXPECT_EQ(InspectorOf(held).GetModel().ToText(), modelAtEnd);
    held.Finish(kExitOk);
    EXPECT_EQ(ShownRows(InspectorOf(held)), shownAtEnd);
}

}  // namespace
