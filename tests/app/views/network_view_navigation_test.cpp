#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>

#include "app/shell/resources.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/world.h"
#include "tests/app/study_support.h"

namespace {

// Zoom, fit, follow and panning of the network view, driven through the window's commands and keys.
class NavigationTest : public StudyTest {
protected:
    // A window of a usual desktop size, whatever the offscreen screen is, so the panes have room.
    void StartScene() {
        // The qualified call is needed because this method hides the base one; without it the
        // function would call itself for ever.
        StudyTest::StartScene();
        Settle();
    }
    void StartDemo(std::uint32_t seed) {
        StudyTest::StartDemo(seed);
        Settle();
    }
    // The events are processed before returning so that the resize has reached the panes; a test
    // that read the client size or aimed a click earlier could be working with the old layout.
    void Settle() {
        Frame().showNormal();
        Frame().resize(1280, 900);
        QApplication::processEvents();
    }
    // Draws the client area into an image instead of grabbing the screen. A new QImage has
    // undefined pixels, so the fill makes two pictures comparable even where the view paints
    // nothing.
    QImage Paint() const {
        QImage image(NetworkView().GetClientSize(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        NetworkView().PaintClient(painter, image.rect());
        return image;
    }
    QPointF InPane(const Vector3& p) const { return NetworkView().WorldToViewport(p.x, p.y); }
    // Tests the entity's centre only, so one half cut off by the rim still counts as inside. The
    // answer holds for the zoom and scroll at the moment of the call.
    bool InsidePane(const Vector3& p) const {
        return QRectF(QPointF(0, 0), QSizeF(NetworkView().GetClientSize())).contains(InPane(p));
    }
    // Returns a copy of the first group's list, holding the same entity pointers. The world must
    // have at least one group, since front() on an empty container is undefined.
    std::vector<cEntity*> Entities() const { return Doc().GetWorld()->m_groups.front()->m_entities; }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&NetworkView(), static_cast<Qt::Key>(key), modifiers);
    }
    // The delta is in Qt's eighths of a degree, where 120 is one notch of a usual wheel, positive
    // away from the user. The event is sent rather than posted, so the view has handled it when
    // this returns.
    void Wheel(int delta, Qt::KeyboardModifiers modifiers, QPoint at = {100, 100}) {
        QWheelEvent event(at, NetworkView().viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(NetworkView().viewport(), &event);
    }
    // Here `button` is the one that caused the event and `held` the ones down after it. A press
    // therefore lists its button in both, a move passes NoButton with the held one, and a release
    // passes the button with nothing held.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, NetworkView().viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(NetworkView().viewport(), &event);
    }
    // One move covers the whole distance, so the pan is `to` minus `from`: from (200, 200) to
    // (150, 170) is 50 pixels left and 30 up.
    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, button, from, button);
        Mouse(QEvent::MouseMove, Qt::NoButton, to, button);
        Mouse(QEvent::MouseButtonRelease, button, to, Qt::NoButton);
    }
    bool FollowChecked() const { return Command(res::ID_VIEW_FOLLOW)->isChecked(); }
};

TEST_F(NavigationTest, TheZoomCommandsStepAlongTheLadderAndStopAtItsEnds) {
    StartDemo(7);
    const double actualWidth = NetworkView().GetTotalSize().width();
    const double r2 = std::sqrt(2.0);
    const struct {
        const char* name;
        std::vector<int> commands;
        double zoom;
    } cases[] = {
        {"in", {res::ID_VIEW_ZOOM_IN}, r2},
        {"in twice doubles", {res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_IN}, 2.0},
        {"out", {res::ID_VIEW_ZOOM_OUT}, 1 / r2},
        {"in and out is actual size", {res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_OUT}, 1.0},
        {"actual size", {res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ACTUAL_SIZE}, 1.0},
        {"in stops at 64", std::vector<int>(20, res::ID_VIEW_ZOOM_IN), 64.0},
        {"out stops at 1/64", std::vector<int>(20, res::ID_VIEW_ZOOM_OUT), 1.0 / 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trigger(res::ID_VIEW_ACTUAL_SIZE);
        for (int command : c.commands) {
            Trigger(command);
        }
        EXPECT_NEAR(NetworkView().GetZoom(), c.zoom, 1e-9);
        // The drawing area scales with the zoom (give or take the pixels of its rim), and takes in the pane
        // where a drawing smaller than the pane is shown in its middle.
        const double scaled = actualWidth * c.zoom;
        EXPECT_GE(NetworkView().GetTotalSize().width(), scaled * 0.99 - 6);
        EXPECT_LE(NetworkView().GetTotalSize().width(),
                  std::max(scaled * 1.01 + 6, scaled + NetworkView().GetClientSize().width()));
    }
    // From a zoom between the levels (as Fit leaves it) a step lands on the next level.
    NetworkView().SetZoom(1.2);
    Trigger(res::ID_VIEW_ZOOM_IN);
    EXPECT_NEAR(NetworkView().GetZoom(), r2, 1e-9);
}

TEST_F(NavigationTest, TheKeysReachTheCommandsWhicheverPaneHasTheFocus) {
    StartDemo(7);
    // Qt delivers shortcuts only in the active window, so the keys would do nothing before
    // activation has happened.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    // The rows build on each other and their order matters: the zoom goes from 1 to 1.414, to 2,
    // back to 1.414, and then to 1. Plus and Equal both zoom in, so the key works with or without
    // Shift.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double zoom;
    } keys[] = {{Qt::Key_Plus, Qt::ControlModifier, std::sqrt(2.0)},
                {Qt::Key_Equal, Qt::ControlModifier, 2.0},
                {Qt::Key_Minus, Qt::ControlModifier, std::sqrt(2.0)},
                {Qt::Key_1, Qt::ControlModifier, 1.0}};
    Tree().setFocus();
    for (const auto& k : keys) {
        QTest::keyClick(&Tree(), k.key, k.modifiers);
        EXPECT_NEAR(NetworkView().GetZoom(), k.zoom, 1e-9)
            << QKeySequence(k.key | k.modifiers).toString().toStdString();
    }
    QTest::keyClick(&Tree(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_NE(NetworkView().GetZoom(), 1.0);
    // F toggles, and the demo starts with following on, so the press in the tree turns it off and
    // the one in the diagram turns it on again.
    QTest::keyClick(&Tree(), Qt::Key_F);
    EXPECT_FALSE(NetworkView().IsFollowing());
    QTest::keyClick(&Diagram(), Qt::Key_F);
    EXPECT_TRUE(NetworkView().IsFollowing());
}

TEST_F(NavigationTest, ZoomingKeepsTheWorldPointUnderTheAnchor) {
    StartDemo(7);
    NetworkView().SetFollow(false);
    // Zoomed in and scrolled into the middle, so the area's rims never hold the scrolling back.
    NetworkView().SetZoom(4.0);
    NetworkView().ScrollToPosition({2000, 1200});
    const QPoint anchor(120, 80);
    for (double zoom : {8.0, 2.0 * std::sqrt(2.0), 64.0, 4.0}) {
        // Scroll positions are whole pixels, so each step is measured from the point under the anchor now.
        const QRectF before = NetworkView().GetVisibleWorldRect();
        // At zoom 1 a world unit is 25 pixels. At zoom 4 it is 100, so the anchor (120, 80) lies
        // 1.2 units right of and 0.8 below the visible corner.
        const QPointF world = before.topLeft() + QPointF(anchor) / (25.0 * NetworkView().GetZoom());
        NetworkView().SetZoom(zoom, anchor);
        const QPointF at =
            NetworkView().WorldToViewport(static_cast<float>(world.x()), static_cast<float>(world.y()));
        EXPECT_NEAR(at.x(), anchor.x(), 1.5) << zoom;
        EXPECT_NEAR(at.y(), anchor.y(), 1.5) << zoom;
    }
    NetworkView().SetZoom(1.0);
    // Ctrl and the wheel zoom about the pointer; the wheel alone scrolls.
    Wheel(120, Qt::ControlModifier, anchor);
    EXPECT_NEAR(NetworkView().GetZoom(), std::sqrt(2.0), 1e-9);
    // Two notches back from 1.414 pass through 1 and end at 0.707.
    Wheel(-240, Qt::ControlModifier, anchor);
    EXPECT_NEAR(NetworkView().GetZoom(), 1 / std::sqrt(2.0), 1e-9);
    Wheel(60, Qt::ControlModifier, anchor);  // half a notch waits for the other half
    EXPECT_NEAR(NetworkView().GetZoom(), 1 / std::sqrt(2.0), 1e-9);
    // The two halves add up to 120, one full notch, which takes 0.707 up to 1.
    Wheel(60, Qt::ControlModifier, anchor);
    EXPECT_NEAR(NetworkView().GetZoom(), 1.0, 1e-9);
    const QPoint scrolled = NetworkView().GetScrollPosition();
    Wheel(-120, Qt::NoModifier, anchor);
    EXPECT_NEAR(NetworkView().GetZoom(), 1.0, 1e-9);
    EXPECT_NE(NetworkView().GetScrollPosition(), scrolled);
}

TEST_F(NavigationTest, FitShowsEveryWaypointPointOfInterestAndEntity) {
    StartDemo(7);
    const struct {
        const char* name;
        Vector3 moveLeader;
    } cases[] = {
        {"as built", {34, 10, 0}},
        {"leader far beyond the network", {400, 250, 0}},
        {"leader left of and above the origin", {-60, -30, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the entity without a tick, so the fit has to work from current
        // positions rather than from bounds kept since the last update.
        Doc().GetLeader()->m_position = c.moveLeader;
        Trigger(res::ID_VIEW_ACTUAL_SIZE);
        Trigger(res::ID_VIEW_FIT_NETWORK);
        EXPECT_GE(NetworkView().GetZoom(), CWaypointNetworkView::kMinZoom);
        EXPECT_LE(NetworkView().GetZoom(), CWaypointNetworkView::kMaxZoom);
        const QRectF seen = NetworkView().GetVisibleWorldRect();
        // Asks for the whole square around the point, not just its centre: a point at (4, 4) with
        // radius 0.5 needs 3.5 to 4.5 visible on both axes.
        const auto shown = [&seen](const Vector3& p, float r) {
            return seen.contains(QRectF(p.x - r, p.y - r, 2 * r, 2 * r));
        };
        for (const auto& [id, waypoint] : *Doc().GetNetwork()) {
            EXPECT_TRUE(shown(waypoint->m_position, waypoint->m_radius)) << id.ToString();
        }
        for (const auto& [id, point] : Doc().GetPointsOfInterest()) {
            EXPECT_TRUE(shown(point->m_position, point->m_radius)) << id.ToString();
        }
        for (const cEntity* entity : Entities()) {
            EXPECT_TRUE(shown(entity->m_position, 0.75f))
                << entity->m_position.x << ", " << entity->m_position.y;
        }
        // And the scene fills the pane in one direction at least, rather than sitting small in it.
        const QRectF scene = NetworkView().GetSceneBounds();
        // The larger ratio belongs to the side that limits the fit. A scene 45 units wide in a
        // visible width of 50 gives 0.9 and passes; the other side may be much emptier when the
        // shapes differ.
        EXPECT_GT(std::max(scene.width() / seen.width(), scene.height() / seen.height()), 0.8);
    }
}

// A drawing smaller than the pane sits in its middle, wherever the scene lies relative to the origin; F
// brings the watched entity to the middle, near the drawing's rim too.
TEST_F(NavigationTest, FitZoomingOutAndFCentreRatherThanPinToTheCorner) {
    const auto centreOf = [this](const QRectF& scene) {
        return NetworkView().WorldToViewport(static_cast<float>(scene.center().x()),
                                             static_cast<float>(scene.center().y()));
    };
    const auto paneMiddle = [this] {
        return QPointF(NetworkView().GetClientSize().width() / 2.0, NetworkView().GetClientSize().height() / 2.0);
    };
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "scene near the origin");
        if (demo) {
            StartDemo(7);
        } else {
            StartScene();
        }
        NetworkView().SetFollow(false);
        const QRectF scene = NetworkView().GetSceneBounds();
        Trigger(res::ID_VIEW_FIT_NETWORK);
        EXPECT_NEAR(centreOf(scene).x(), paneMiddle().x(), 1.0);
        EXPECT_NEAR(centreOf(scene).y(), paneMiddle().y(), 1.0);
        for (int step = 0; step < 4; ++step) {
            Trigger(res::ID_VIEW_ZOOM_OUT);
            EXPECT_NEAR(centreOf(scene).x(), paneMiddle().x(), 1.0) << step;
            EXPECT_NEAR(centreOf(scene).y(), paneMiddle().y(), 1.0) << step;
        }
        // From the first view, zoomed out until the whole drawing is small in the pane.
        Trigger(res::ID_VIEW_ACTUAL_SIZE);
        NetworkView().ScrollToPosition({0, 0});
        for (int step = 0; step < 6; ++step) {
            Trigger(res::ID_VIEW_ZOOM_OUT);
        }
        EXPECT_NEAR(centreOf(scene).x(), paneMiddle().x(), 1.0);
        EXPECT_NEAR(centreOf(scene).y(), paneMiddle().y(), 1.0);

        // F: the watched entity in the middle, from anywhere (here: the area's far corner at actual size).
        Trigger(res::ID_VIEW_ACTUAL_SIZE);
        NetworkView().ScrollToPosition({1 << 20, 1 << 20});
        ASSERT_FALSE(FollowChecked());
        NetworkView().setFocus();
        Key(Qt::Key_F);
        ASSERT_TRUE(NetworkView().IsFollowing());
        const QPointF watched = InPane(Doc().GetWatchedEntity()->m_position);
        EXPECT_NEAR(watched.x(), paneMiddle().x(), 1.0);
        EXPECT_NEAR(watched.y(), paneMiddle().y(), 1.0);
        app.reset();
    }
}

TEST_F(NavigationTest, FollowKeepsTheWatchedEntityInThePaneAtEveryZoom) {
    for (double zoom : {1.0, 4.0, 16.0}) {
        SCOPED_TRACE(zoom);
        StartDemo(11);
        ASSERT_TRUE(NetworkView().IsFollowing());
        ASSERT_TRUE(FollowChecked());
        NetworkView().SetZoom(zoom);
        NetworkView().ScrollToPosition({0, 0});  // the entity may start out of sight; following fetches it
        NetworkView().SetFollow(true);
        int outside = 0;
        // Misses are counted and checked once after the loop, so a failure gives one number
        // instead of up to 300 messages. The watched entity is asked for again on each tick
        // because it moves.
        for (int tick = 0; tick < 300; ++tick) {
            Timer(1);
            outside += InsidePane(Doc().GetWatchedEntity()->m_position) ? 0 : 1;
        }
        EXPECT_EQ(outside, 0);
        // Watching another entity brings it into the pane as well.
        Doc().SetWatchedEntity(Members()[2]);
        Timer(1);
        EXPECT_TRUE(InsidePane(Members()[2]->m_position));
        // Destroys the running application so that the next zoom starts a fresh demo from the same
        // seed.
        app.reset();
    }
}

TEST_F(NavigationTest, ScrollingOrDraggingByHandTurnsFollowOffAndFTurnsItOn) {
    StartDemo(11);
    const struct {
        const char* name;
        std::function<void()> act;
    } hands[] = {
        {"scroll bar",
         [this] { NetworkView().horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"wheel", [this] { Wheel(-120, Qt::NoModifier); }},
        {"middle drag",
         [this] {
             Drag(Qt::MiddleButton, {200, 200}, {150, 170});
         }},
        {"space and left drag",
         [this] {
             QTest::keyPress(&NetworkView(), Qt::Key_Space);
             Drag(Qt::LeftButton, {200, 200}, {260, 230});
             QTest::keyRelease(&NetworkView(), Qt::Key_Space);
         }},
        {"arrow key", [this] { Key(Qt::Key_Right); }},
    };
    NetworkView().setFocus();
    for (const auto& hand : hands) {
        SCOPED_TRACE(hand.name);
        ASSERT_TRUE(NetworkView().IsFollowing());
        // Starting away from the origin leaves room to scroll in both directions. The two drags
        // pull opposite ways, and one of them could not move a pane already at (0, 0).
        NetworkView().ScrollToPosition({100, 100});
        const QPoint before = NetworkView().GetScrollPosition();
        // Space also pauses the clock, so its state is kept here to show that holding the key for
        // a drag did not toggle it.
        const bool paused = Clock().IsPaused();
        hand.act();
        EXPECT_FALSE(NetworkView().IsFollowing());
        EXPECT_FALSE(FollowChecked());
        EXPECT_NE(NetworkView().GetScrollPosition(), before);
        EXPECT_EQ(Clock().IsPaused(), paused);  // panning with Space held is no tap of Space
        // Off stays off: the ticks leave the scrolling to the user.
        const QPoint left = NetworkView().GetScrollPosition();
        Timer(5);
        EXPECT_EQ(NetworkView().GetScrollPosition(), left);
        // Besides testing the key, this restores following, which the next case asserts before it
        // acts.
        Key(Qt::Key_F);
        EXPECT_TRUE(NetworkView().IsFollowing());
        EXPECT_TRUE(FollowChecked());
    }
    // Following scrolls by program, which is not the user's hand.
    NetworkView().ScrollToPosition({0, 0});
    // Enough ticks for following to scroll the pane itself; if those scrolls were taken for the
    // user's, the flag would be off afterwards.
    Timer(60);
    EXPECT_TRUE(NetworkView().IsFollowing());
    // A tap of Space over the pane still pauses and resumes.
    Key(Qt::Key_Space);
    EXPECT_TRUE(Clock().IsPaused());
    Key(Qt::Key_Space);
    EXPECT_FALSE(Clock().IsPaused());
}

TEST_F(NavigationTest, ActualSizeDrawsExactlyAsBeforeAndOtherZoomsDrawEveryPart) {
    StartScene();
    Clock().SetPaused(true);  // the same moment in every picture, should the event loop get a turn
    NetworkView().SetFollow(false);
    NetworkView().ScrollToPosition({0, 0});
    const QImage actual = Paint();
    for (double zoom : {1.0 / 64, 0.25, 4.0, 64.0}) {
        NetworkView().SetZoom(zoom);
        NetworkView().FitNetwork();
        const QImage zoomed = Paint();
        // Waypoint A's purple, an edge's green and an entity's blue are all on the pane.
        for (const QColor& colour : {QColor(128, 0, 128), QColor(0, 255, 0), QColor(0, 0, 255)}) {
            EXPECT_GT(CountColour(zoomed, zoomed.rect(), colour), 0)
                << zoom << " " << colour.name().toStdString();
        }
    }
    // Zoom and scroll must both return to their first values before the comparison, which is pixel
    // for pixel and allows no tolerance.
    NetworkView().ActualSize();
    NetworkView().ScrollToPosition({0, 0});
    EXPECT_EQ(Paint(), actual);
}

TEST_F(NavigationTest, PensKeepTheirWidthOnScreenWhenZoomedIn) {
    StartScene();
    Clock().SetPaused(true);
    NetworkView().SetFollow(false);
    // The edge from A (4, 4) to B (12, 4) is a horizontal green line; at 8 times it is still 2 pixels thick.
    NetworkView().SetZoom(8.0);
    const QPointF middle = NetworkView().WorldToViewport(8.0f, 4.0f);
    // Adding the point's pane position to the scroll would bring it to the top left corner; taking
    // off (100, 100) leaves it at that pixel instead. With the middle at (900, 400), the pane
    // scrolls on by (800, 300).
    NetworkView().ScrollToPosition(NetworkView().GetScrollPosition() + middle.toPoint() - QPoint(100, 100));
    const QImage image = Paint();
    int thickness = 0;
    // Counts green along one column crossing the line. At zoom 8 a unit is 200 pixels, so waypoint
    // A's centre is 800 pixels away and its drawing cannot disturb the count.
    for (int y = 80; y < 120; ++y) {
        thickness += QColor(image.pixel(100, y)) == QColor(0, 255, 0) ? 1 : 0;
    }
    EXPECT_EQ(thickness, 2);
}

TEST_F(NavigationTest, ClickingAZoomedScrolledPaneWatchesTheEntityUnderThePointer) {
    StartScene();
    NetworkView().SetFollow(false);
    for (double zoom : {0.5, 3.0}) {
        NetworkView().SetZoom(zoom);
        for (cSquadEntity* target :
             std::initializer_list<cSquadEntity*>{Members()[1], Doc().GetLeader(), Members()[0]}) {
            // Watches a member that is not among the targets, so the check passes only if the
            // click itself changed the watched entity.
            Doc().SetWatchedEntity(Members()[2]);
            const QPointF at = InPane(target->m_position);
            NetworkView().OnLButtonDown(at.toPoint());
            EXPECT_EQ(Doc().GetWatchedEntity(), target) << zoom;
        }
    }
}

TEST_F(NavigationTest, TooltipsNameWhatIsUnderThePointer) {
    StartScene();
    NetworkView().SetFollow(false);
    NetworkView().SetZoom(2.0);
    const cSquadEntity* member = Members()[0];
    const cWaypoint* a =
        Doc().GetNetwork()->GetWaypoint(*UniqueId::Parse("{0000000A-0000-4000-8000-000000000001}"));
    ASSERT_NE(a, nullptr);
    // Rounds to a whole pixel as a real pointer would. At zoom 2 a unit is 50 pixels, so the
    // rounding moves the point by at most 0.01 units on each axis.
    const auto at = [this](float x, float y) { return NetworkView().WorldToViewport(x, y).toPoint(); };
    const struct {
        const char* name;
        QPoint point;
        std::vector<QString> lines;
    } cases[] = {
        {"entity",
         at(member->m_position.x, member->m_position.y),
         {"Squad Member 1", "Kind: Squad Member", "State: Even",
          "Goal: " +
              QStringLiteral("(%1, %2)").arg(member->m_goal.x, 0, 'f', 3).arg(member->m_goal.y, 0, 'f', 3)}},
        {"waypoint",
         at(a->m_position.x, a->m_position.y),
         {"Waypoint {0000000A-0000-4000-8000-000000000001}", "Position: (4.000, 4.000)", "Radius: 0.500"}},
        {"edge",
         at(8.0f, 4.0f),
         {"Edge", "From: {0000000", "To: {0000000", "Length: 8.000", "Cost modifier: 1.000", "Flags: "}},
    };
    for (const auto& c : cases) {
        // The expected lines are looked for as fragments in any order, so prefixes such as "From:
        // {0000000" match without spelling out the full id.
        const QString text = NetworkView().DescribeAt(c.point);
        for (const QString& line : c.lines) {
            EXPECT_TRUE(text.contains(line))
                << c.name << ": " << text.toStdString() << " lacks " << line.toStdString();
        }
    }
    EXPECT_TRUE(NetworkView().DescribeAt(at(-20.0f, -20.0f)).isEmpty());
}

TEST_F(NavigationTest, TheDrawingAreaGrowsToWhateverWandersPastItsRim) {
    StartScene();
    NetworkView().SetFollow(false);
    cSquadEntity* member = Members()[0];
    // At 25 pixels to the unit, y = 500 is 12500 pixels down at actual size, while the negative x
    // lies left of the world's origin.
    member->m_position = {-30.0f, 500.0f, 0.0f};
    Timer(1);
    NetworkView().SetFollow(true);
    Timer(1);
    EXPECT_TRUE(InsidePane(member->m_position));
    // And a click there still finds it.
    Doc().SetWatchedEntity(Members()[1]);
    // The position is converted only after following has scrolled the pane, because a pixel worked
    // out earlier would point somewhere else.
    NetworkView().OnLButtonDown(InPane(member->m_position).toPoint());
    EXPECT_EQ(Doc().GetWatchedEntity(), member);
}

}  // namespace

namespace {

TEST_F(NavigationTest, EnormousOrNotANumberCoordinatesLeaveZoomFitAndFollowSound) {
    StartScene();
    Clock().SetPaused(true);
    // The first position is finite but close to the largest float, so doubling it in single
    // precision already gives infinity. The other two start out not finite; NaN also makes every
    // ordered comparison false, which plain minimum and maximum code does not filter out.
    const struct {
        const char* name;
        Vector3 position;
    } cases[] = {
        {"far", {3.0e38f, -3.0e38f, 0.0f}},
        {"not a number", {std::nanf(""), 5.0f, 0.0f}},
        {"infinite", {std::numeric_limits<float>::infinity(), 1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Members()[0]->m_position = c.position;
        for (int command : {res::ID_VIEW_FIT_NETWORK, res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_OUT,
                            res::ID_VIEW_ACTUAL_SIZE}) {
            Trigger(command);
            // Called directly because the clock is paused and the test runs no ticks that would
            // make the view follow.
            NetworkView().FollowWatchedEntity();
            const QPoint scroll = NetworkView().GetScrollPosition();
            EXPECT_GE(scroll.x(), 0);
            EXPECT_GE(scroll.y(), 0);
            EXPECT_FALSE(Paint().isNull());
            EXPECT_GE(NetworkView().GetZoom(), CWaypointNetworkView::kMinZoom);
        }
        // The text is not checked, as what lies under the pixel depends on the case; the call only
        // has to return with such coordinates in the scene.
        NetworkView().DescribeAt({10, 10});
    }
}

}  // namespace
