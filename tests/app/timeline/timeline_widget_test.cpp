#include "app/timeline/timeline_widget.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <vector>

#include "record/recording.h"
#include "record/state_colour.h"

namespace {

// Ticks 100 to 1099 of one entity: "Alpha" for the first half, "Beta" for the second.
class TimelineWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldState state;
        state.entities.resize(1);
        state.entities[0].kind = "Squad Member";
        state.entities[0].hasMachine = true;
        for (std::uint64_t tick = 100; tick < 1100; ++tick) {
            state.tick = tick;
            state.entities[0].state = tick < 600 ? "Alpha" : "Beta";
            ASSERT_TRUE(recording.Append(state));
        }
        widget.resize(CTimelineWidget::kNameWidth + 4 + 500, 80);
        widget.SetLaneNames({"Squad Member 1"});
        widget.m_onScrub = [this](std::uint64_t tick) { asked.push_back(tick); };
    }

    static QColor Colour(const char* name) {
        const std::uint32_t c = StateColour(name);
        return QColor(static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff),
                      static_cast<int>(c >> 16));
    }

    cRecording recording;
    CTimelineWidget widget{recording};
    std::vector<std::uint64_t> asked;
};

TEST_F(TimelineWidgetTest, PixelsAndTicksMapBothWays) {
    EXPECT_EQ(widget.XOf(100), CTimelineWidget::kNameWidth);
    EXPECT_EQ(widget.TickAt(0), 100u);
    EXPECT_EQ(widget.TickAt(100000), 1099u);
    EXPECT_EQ(widget.TickAt(widget.XOf(100)), 100u);
    EXPECT_EQ(widget.TickAt(widget.XOf(1099)), 1099u);
    for (const std::uint64_t tick : {102, 600, 777, 1098}) {
        // 500 pixels for 1000 ticks: a pixel holds two ticks.
        const std::uint64_t back = widget.TickAt(widget.XOf(tick));
        EXPECT_LE(back > tick ? back - tick : tick - back, 2u) << tick;
    }
}

TEST_F(TimelineWidgetTest, SpansAreDrawnInTheirStatesColours) {
    QImage image(widget.size(), QImage::Format_RGB32);
    widget.render(&image);
    const int y = CTimelineWidget::kRulerHeight + CTimelineWidget::kLaneHeight / 2;
    // Past the name drawn at the start of each span.
    EXPECT_EQ(image.pixelColor(widget.XOf(560), y), Colour("Alpha"));
    EXPECT_EQ(image.pixelColor(widget.XOf(1060), y), Colour("Beta"));
}

TEST_F(TimelineWidgetTest, ClicksAndKeysAskForTicks) {
    widget.SetShownTick(500);
    // The first and the last pixel of the lanes: the first tick held and the live one.
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(CTimelineWidget::kNameWidth + 499, 40));
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(CTimelineWidget::kNameWidth, 40));
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 40));  // on the names: nothing
    QTest::keyClick(&widget, Qt::Key_Left);
    QTest::keyClick(&widget, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&widget, Qt::Key_Home);
    QTest::keyClick(&widget, Qt::Key_End);
    widget.SetShownTick(1099);
    QTest::keyClick(&widget, Qt::Key_Right);  // past the live tick: the receiver decides (a step)
    widget.SetShownTick(101);
    QTest::keyClick(&widget, Qt::Key_Left, Qt::ShiftModifier);  // not before the first tick held
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{1099, 100, 499, 530, 100, 1099, 1100, 100}));
}

}  // namespace
