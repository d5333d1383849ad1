// A past tick shown on the timeline: every pane shows what it showed when that tick was the present.
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "app/timeline/run_window.h"
#include "app/timeline/timeline_widget.h"
#include "app/views/watched_entity_view.h"
#include "tests/app/study_support.h"

namespace {

QStringList TreeTexts(const QTreeWidget& tree) {
    QStringList texts;
    std::vector<const QTreeWidgetItem*> open;
    for (int i = tree.topLevelItemCount() - 1; i >= 0; --i) {
        open.push_back(tree.topLevelItem(i));
    }
    while (!open.empty()) {
        const QTreeWidgetItem* item = open.back();
        open.pop_back();
        texts << item->text(0) + QLatin1Char('\t') + item->text(1);
        for (int i = item->childCount() - 1; i >= 0; --i) {
            open.push_back(item->child(i));
        }
    }
    return texts;
}

// What script objects keep, and their last answers, live only in the interpreter as they are now: a past
// tick says it does not know them. Everything else of the inspector is as it was.
std::string AsAtAPastTick(const std::string& rows) {
    QStringList lines = QString::fromStdString(rows).split(QLatin1Char('\n'));
    const QString unknown = QStringLiteral("not recorded for past ticks");
    QString section;
    for (QString& line : lines) {
        const QString field = line.section(QLatin1Char('\t'), 0, 0);
        const QString value = line.section(QLatin1Char('\t'), 1);
        if (value.isEmpty()) {
            // A state's group within the kept values is no section of its own.
            if (section != QStringLiteral("Kept values") || field == QStringLiteral("Recent state changes")) {
                section = field;
            }
        } else if (section == QStringLiteral("Kept values") && field.contains(QStringLiteral(" / "))) {
            line = field + QLatin1Char('\t') + unknown;
        } else if (section == QStringLiteral("Transitions") && value.startsWith(QStringLiteral("should_"))) {
            line = field + QStringLiteral("\tshould_transition(); ") + unknown + QStringLiteral("; unknown");
        }
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

struct Panes {
    std::string inspector;
    QString time;
    QString watched;
    QImage diagram;
    QImage world;
    Vector3 watchedAt;
};

class PastTickPanesTest : public StudyTest {
protected:
    CRunWindow& Window() const { return *app->GetRunWindow(); }
    QImage World() const {
        QImage image(NetworkView().GetWorldPictureSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        NetworkView().DrawWorld(painter);
        return image;
    }
    Panes Take() const {
        return {TreeTexts(*Frame().GetInspector()).join(QLatin1Char('\n')).toStdString(), Status().GetTimeText(), Status().GetWatchedText(),
                Diagram().RenderDiagram(), World(), Doc().GetWatchedEntity()->m_position};
    }
};

TEST_F(PastTickPanesTest, EveryPaneShowsThePastTickAsItWasThenAndNothingLater) {
    constexpr std::uint64_t kEnd = 1500;
    StartDemo(7);
    ASSERT_TRUE(NetworkView().IsFollowing());
    std::mt19937 random(2034);
    std::set<std::uint64_t> ticks;
    while (ticks.size() < 20) {
        ticks.insert(std::uniform_int_distribution<std::uint64_t>(1, kEnd - 1)(random));
    }
    const QStringList tree = TreeTexts(Tree());
    std::map<std::uint64_t, Panes> seen;
    while (Doc().GetTickCount() < kEnd) {
        Timer(1);
        if (ticks.count(Doc().GetTickCount()) != 0) {
            seen[Doc().GetTickCount()] = Take();
        }
    }
    const QStringList liveInspector = TreeTexts(*Frame().GetInspector());

    std::vector<std::uint64_t> order(ticks.begin(), ticks.end());
    std::shuffle(order.begin(), order.end(), random);
    for (const std::uint64_t tick : order) {
        SCOPED_TRACE(tick);
        Window().ShowTick(tick);
        ASSERT_TRUE(Window().IsShowingPast());
        const Panes& then = seen[tick];
        const Panes now = Take();
        EXPECT_EQ(now.inspector, AsAtAPastTick(then.inspector));
        EXPECT_EQ(Status().GetTickText(), QStringLiteral("Tick %1 of %2, past").arg(tick).arg(kEnd));
        EXPECT_EQ(now.time, then.time);
        EXPECT_EQ(now.watched, then.watched);
        EXPECT_TRUE(now.diagram == then.diagram);
        EXPECT_TRUE(now.world == then.world);
        EXPECT_EQ(Window().GetTimeline()->GetShownTick(), tick);
        // Following, the pane puts the entity where it was in its middle, as far as the drawing reaches.
        const QPointF at = NetworkView().WorldToViewport(then.watchedAt.x, then.watchedAt.y);
        const QSize client = NetworkView().GetClientSize();
        const auto centred = [](double position, double middle, const QScrollBar& bar) {
            return std::abs(position - middle) <= 1.0 ||
                   (position < middle ? bar.value() == bar.minimum() : bar.value() == bar.maximum());
        };
        EXPECT_TRUE(centred(at.x(), client.width() / 2.0, *NetworkView().horizontalScrollBar())) << at.x();
        EXPECT_TRUE(centred(at.y(), client.height() / 2.0, *NetworkView().verticalScrollBar())) << at.y();
        EXPECT_EQ(TreeTexts(Tree()), tree);
    }
    Window().ShowLive();
    EXPECT_EQ(Status().GetTickText(), QStringLiteral("Tick %1 (paused)").arg(kEnd));
    EXPECT_EQ(TreeTexts(*Frame().GetInspector()), liveInspector);
}

// Continue From Here keeps what the inspector knew of the ticks before it: the time in state and the changes
// are those the run had at that tick.
TEST_F(PastTickPanesTest, ContinueFromHereKeepsTheInspectorsHistory) {
    StartScene();
    Timer(40);
    Window().ShowTick(20);
    const QStringList past = TreeTexts(*Frame().GetInspector());
    const QString inState = Frame().GetInspector()->ValueOf("State machine", "In state for");
    ASSERT_TRUE(Window().ContinueFromHere());
    ASSERT_FALSE(Window().IsShowingPast());
    EXPECT_EQ(Doc().GetTickCount(), 20u);
    EXPECT_EQ(TreeTexts(*Frame().GetInspector()), past);
    EXPECT_EQ(Frame().GetInspector()->ValueOf("State machine", "In state for"), inState);
    EXPECT_FALSE(Frame().GetInspector()->GetModel().recentChanges.empty());
}

}  // namespace
