// The diagram pane's map of the whole machine: there only while the drawing overflows the pane, framing the
// part in sight, moving the pane by a click or a drag, and drawn once per layout however often it repaints.
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <fstream>

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "tests/app/study_support.h"

namespace {

class DiagramOverviewTest : public StudyTest {
protected:
    // Members on a ring of 60 states, each held for three ticks: a drawing far larger than the pane.
    void StartRing() {
        StartRingMachine(60);
        Timer(3);
        ASSERT_TRUE(Diagram().GetLayoutError().empty()) << Diagram().GetLayoutError();
        Diagram().resize(400, 300);
        Diagram().ActualSize();
        ASSERT_FALSE(Diagram().GetOverviewRect().isEmpty());
    }
    QImage Client() const {
        QImage picture(Diagram().GetClientSize(), QImage::Format_RGB32);
        QPainter painter(&picture);
        Diagram().PaintClient(painter, picture.rect());
        return picture;
    }
    // The pure red pixels of the map (the current state's mark) as their bounding box.
    QRect RedInMap(const QImage& picture) const {
        QRect red;
        const QRect map = Diagram().GetOverviewRect();
        for (int y = map.top(); y <= map.bottom(); ++y) {
            for (int x = map.left(); x <= map.right(); ++x) {
                const QColor colour = picture.pixelColor(x, y);
                if (colour.red() > 200 && colour.green() < 40 && colour.blue() < 40) {
                    red |= QRect(x, y, 1, 1);
                }
            }
        }
        return red;
    }
    void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, Diagram().viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(Diagram().viewport(), &event);
    }
};

TEST_F(DiagramOverviewTest, TheMapShowsWhileTheDrawingOverflowsAndFramesThePartInSight) {
    StartRing();
    const QRect client(QPoint(0, 0), Diagram().GetClientSize());
    const QRect map = Diagram().GetOverviewRect();
    EXPECT_TRUE(client.contains(map));
    EXPECT_GT(map.center().x(), client.center().x());  // in the lower right corner
    EXPECT_GT(map.center().y(), client.center().y());
    EXPECT_LE(map.width(), client.width() / 3 + 1);
    EXPECT_LE(map.height(), client.height() / 3 + 1);
    // The frame of the part in sight goes with the scrolling: at the start, then at the far end.
    Diagram().ScrollToPosition(QPoint(0, 0));
    EXPECT_EQ(Diagram().GetOverviewSeenRect().topLeft(), map.topLeft());
    const QSize total = Diagram().GetTotalSize();
    Diagram().ScrollToPosition(QPoint(total.width(), total.height()));
    EXPECT_NEAR(Diagram().GetOverviewSeenRect().right(), map.right(), 1);
    EXPECT_NEAR(Diagram().GetOverviewSeenRect().bottom(), map.bottom(), 1);
    EXPECT_LT(Diagram().GetOverviewSeenRect().width(), map.width() + 1);

    // Gone when everything fits, and when turned off; a point over it names no state.
    Diagram().FitDiagram();
    EXPECT_TRUE(Diagram().GetOverviewRect().isEmpty());
    Diagram().ActualSize();
    EXPECT_EQ(Diagram().StateAt(Diagram().GetOverviewRect().center()), "");
    Diagram().SetOverviewWanted(false);
    EXPECT_TRUE(Diagram().GetOverviewRect().isEmpty());
    Diagram().SetOverviewWanted(true);
    EXPECT_FALSE(Diagram().GetOverviewRect().isEmpty());
}

TEST_F(DiagramOverviewTest, ThePictureIsDrawnOnceAndTheCurrentStatesMarkMovesOverIt) {
    StartRing();
    const QImage first = Client();
    const QRect red = RedInMap(first);
    ASSERT_FALSE(red.isEmpty());
    // One mark: the picture itself has no red in it, or the last current state would stay marked.
    EXPECT_LE(red.width(), 8);
    EXPECT_LE(red.height(), 8);
    const int renders = Diagram().GetOverviewRenders();
    EXPECT_EQ(renders, 1);
    for (int change = 0; change < 10; ++change) {
        Timer(3);
        Client();
    }
    const QRect moved = RedInMap(Client());
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_LE(moved.width(), 8);
    EXPECT_NE(moved.center(), red.center());
    EXPECT_EQ(Diagram().GetOverviewRenders(), renders);
}

TEST_F(DiagramOverviewTest, AClickOrADragInTheMapBringsThatPartToTheMiddle) {
    StartRing();
    Diagram().ScrollToPosition(QPoint(0, 0));
    const QRect map = Diagram().GetOverviewRect();
    const QSize drawing = Diagram().GetDiagramSize();
    // Where a point of the map lies in the drawing, and so where the pane's middle should then be.
    const auto middleFor = [&](const QPoint& at) {
        return QPoint((at.x() - map.x()) * drawing.width() / map.width(),
                      (at.y() - map.y()) * drawing.height() / map.height());
    };
    const auto middle = [&] {
        return Diagram().GetScrollPosition() + QRect(QPoint(0, 0), Diagram().GetClientSize()).center();
    };
    const QPoint press = map.center();
    Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
    const QSize total = Diagram().GetTotalSize();
    const QSize client = Diagram().GetClientSize();
    const auto reachable = [&](QPoint point) {
        // The scroll bars stop at the drawing's edges.
        point.setX(std::clamp(point.x(), client.width() / 2, total.width() - (client.width() + 1) / 2));
        point.setY(std::clamp(point.y(), client.height() / 2, total.height() - (client.height() + 1) / 2));
        return point;
    };
    EXPECT_LE((middle() - reachable(middleFor(press))).manhattanLength(), 4);
    const QPoint drag = map.topLeft() + QPoint(map.width() / 4, map.height() * 3 / 4);
    Mouse(QEvent::MouseMove, drag, Qt::LeftButton);
    EXPECT_LE((middle() - reachable(middleFor(drag))).manhattanLength(), 4);
    Mouse(QEvent::MouseButtonRelease, drag, Qt::NoButton);
    // Placed by hand: the current state moving on leaves the pane where the user put it.
    const QPoint placed = Diagram().GetScrollPosition();
    Timer(9);
    EXPECT_EQ(Diagram().GetScrollPosition(), placed);
    // A move without the button held after the release is no drag.
    Mouse(QEvent::MouseMove, map.topLeft(), Qt::NoButton);
    EXPECT_EQ(Diagram().GetScrollPosition(), placed);
}

}  // namespace
