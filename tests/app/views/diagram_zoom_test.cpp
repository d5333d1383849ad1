// The diagram pane as a person reads it: zoom by command, wheel and pinch within its bounds, the whole
// diagram fitted, the current state followed until the pane is scrolled by hand, and each machine's zoom and
// scroll kept for when it is shown again.
#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "app/shell/resources.h"
#include "tests/app/study_support.h"

namespace {

class DiagramZoomTest : public StudyTest {
protected:
    // The scene with its members' first diagram shown in a pane smaller than it.
    void StartSmall(bool asInTheWindow) {
        StartScene();
        Diagram().SetWaitForLayouts(!asInTheWindow);
        Diagram().resize(70, 50);
        NextState();
        ASSERT_FALSE(Diagram().GetDiagramSize().isEmpty());
    }
    void NextState() {
        Timer(3);  // Even and Odd take turns every three ticks
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Diagram().IsLayingOut(); }, 20000));
    }
    QRect Seen() const { return {Diagram().GetScrollPosition(), Diagram().GetClientSize()}; }
    // The drawing's point under a point of the pane, at the zoom and scroll of the moment.
    QPointF DrawingPointUnder(const QPoint& client) const {
        return QPointF(Diagram().GetScrollPosition() + client) / Diagram().GetZoom();
    }
    void Wheel(const QPoint& at, int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent wheel(at, Diagram().viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Diagram().viewport(), &wheel);
    }
};

TEST_F(DiagramZoomTest, ZoomCommandsScaleTheDrawingWithinItsBounds) {
    StartSmall(false);
    const QSize own = Diagram().GetDiagramSize();
    EXPECT_EQ(Diagram().GetTotalSize(), own);
    Trigger(res::ID_VIEW_DIAGRAM_ZOOM_IN);
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 1.25);
    EXPECT_EQ(Diagram().GetTotalSize(), QSize(static_cast<int>(std::ceil(own.width() * 1.25 - 1e-6)),
                                              static_cast<int>(std::ceil(own.height() * 1.25 - 1e-6))));
    for (int i = 0; i < 30; ++i) {
        Trigger(res::ID_VIEW_DIAGRAM_ZOOM_IN);
    }
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 16);
    for (int i = 0; i < 60; ++i) {
        Trigger(res::ID_VIEW_DIAGRAM_ZOOM_OUT);
    }
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 1.0 / 16);
    Trigger(res::ID_VIEW_DIAGRAM_ACTUAL_SIZE);
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 1);
    EXPECT_EQ(Diagram().GetTotalSize(), own);
    // Nonsense leaves the zoom alone; out of bounds is held at the bound.
    Diagram().SetZoom(std::nan(""), QPoint());
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 1);
    Diagram().SetZoom(1e300, QPoint());
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 16);
    Diagram().SetZoom(-3, QPoint());
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 1.0 / 16);
}

TEST_F(DiagramZoomTest, TheWheelWithCtrlAndThePinchZoomAboutThePointer) {
    StartSmall(false);
    Trigger(res::ID_VIEW_DIAGRAM_ZOOM_IN);
    Trigger(res::ID_VIEW_DIAGRAM_ZOOM_IN);
    const QPoint pointer(20, 30);
    QPointF under = DrawingPointUnder(pointer);
    Wheel(pointer, 120, Qt::ControlModifier);
    EXPECT_NEAR(Diagram().GetZoom(), 1.25 * 1.25 * 1.25, 1e-9);
    EXPECT_NEAR(DrawingPointUnder(pointer).x(), under.x(), 1);
    EXPECT_NEAR(DrawingPointUnder(pointer).y(), under.y(), 1);
    Wheel(pointer, -240, Qt::ControlModifier);
    EXPECT_NEAR(Diagram().GetZoom(), 1.25, 1e-9);
    // Without Ctrl the wheel scrolls and leaves the zoom.
    const QPoint before = Diagram().GetScrollPosition();
    Wheel(pointer, -120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 1.25);
    EXPECT_NE(Diagram().GetScrollPosition(), before);

    under = DrawingPointUnder(pointer);
    const QPointF global = Diagram().viewport()->mapToGlobal(QPointF(pointer));
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer,
                              pointer, global, 0.6, QPointF());
    QApplication::sendEvent(Diagram().viewport(), &pinch);
    EXPECT_NEAR(Diagram().GetZoom(), 1.25 * 1.6, 1e-9);
    EXPECT_NEAR(DrawingPointUnder(pointer).x(), under.x(), 1);
    EXPECT_NEAR(DrawingPointUnder(pointer).y(), under.y(), 1);
}

TEST_F(DiagramZoomTest, FitShowsTheWholeDiagram) {
    StartSmall(false);
    const QSize own = Diagram().GetDiagramSize();
    for (const QSize pane : {QSize(70, 50), QSize(50, 300), QSize(own.width() * 3, own.height() * 3)}) {
        Diagram().resize(pane);
        Diagram().ScrollToPosition(QPoint(5, 5));
        Trigger(res::ID_VIEW_DIAGRAM_FIT);
        const QSize client = Diagram().GetClientSize();
        const QSize total = Diagram().GetTotalSize();
        EXPECT_LE(total.width(), client.width()) << pane.width();
        EXPECT_LE(total.height(), client.height()) << pane.width();
        // As large as the pane allows: one side fills it.
        EXPECT_TRUE(total.width() >= client.width() - 1 || total.height() >= client.height() - 1)
            << pane.width();
        EXPECT_EQ(Diagram().GetScrollPosition(), QPoint(0, 0));
    }
}

TEST_F(DiagramZoomTest, FollowKeepsTheCurrentStateInSightUntilScrolledByHand) {
    StartSmall(true);
    ASSERT_TRUE(Command(res::ID_VIEW_DIAGRAM_FOLLOW)->isChecked());
    ASSERT_GT(Diagram().GetTotalSize().height(), Diagram().GetClientSize().height());
    // Each change of state brings the red one into the pane, wherever the other was.
    QRect previous;
    for (int change = 0; change < 3; ++change) {
        const QRect state = Diagram().GetCurrentStateRect();
        ASSERT_FALSE(state.isEmpty()) << change;
        EXPECT_TRUE(Seen().contains(state)) << change;
        EXPECT_NE(state, previous) << change;
        previous = state;
        NextState();
    }
    // By hand: the pane stays where the user put it.
    Diagram().verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    Diagram().verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    const QPoint placed = Diagram().GetScrollPosition();
    bool leftOutOfSight = false;
    for (int change = 0; change < 2; ++change) {
        NextState();
        EXPECT_EQ(Diagram().GetScrollPosition(), placed);
        leftOutOfSight = leftOutOfSight || !Seen().contains(Diagram().GetCurrentStateRect());
    }
    ASSERT_TRUE(leftOutOfSight);
    // Off and on again: the current state is in sight at once, and followed again.
    Trigger(res::ID_VIEW_DIAGRAM_FOLLOW);
    EXPECT_FALSE(Diagram().IsFollowing());
    NextState();
    EXPECT_EQ(Diagram().GetScrollPosition(), placed);
    for (int change = 0; change < 2; ++change) {
        if (change == 0) {
            Trigger(res::ID_VIEW_DIAGRAM_FOLLOW);
        } else {
            NextState();
        }
        EXPECT_TRUE(Diagram().IsFollowing());
        EXPECT_TRUE(Seen().contains(Diagram().GetCurrentStateRect())) << change;
    }
}

TEST_F(DiagramZoomTest, AMachineShownAgainComesBackAtItsZoomAndScroll) {
    StartSmall(false);
    Diagram().SetZoom(2, QPoint());
    const QPoint memberPlace(Diagram().horizontalScrollBar()->maximum() / 2,
                             Diagram().verticalScrollBar()->maximum() - 2);
    Diagram().ScrollToPosition(memberPlace);
    ASSERT_EQ(Diagram().GetScrollPosition(), memberPlace);

    Doc().SetWatchedEntity(Doc().GetLeader());
    Diagram().SetZoom(0.5, QPoint());
    Doc().SetWatchedEntity(Members()[0]);
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 2);
    EXPECT_EQ(Diagram().GetScrollPosition(), memberPlace);
    NextState();  // another state of the same machine changes neither
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 2);
    EXPECT_EQ(Diagram().GetScrollPosition(), memberPlace);
    Doc().SetWatchedEntity(Doc().GetLeader());
    EXPECT_DOUBLE_EQ(Diagram().GetZoom(), 0.5);
}

}  // namespace
