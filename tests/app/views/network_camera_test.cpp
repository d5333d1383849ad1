#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/views/network_camera.h"

namespace {

// The network view's camera as arithmetic alone: the zoom ladder, keeping a point under the pointer, the
// drawing area, fitting and following.

TEST(NetworkCamera, TheZoomLadderStepsBackToActualSize) {
    for (int steps = 1; steps <= 14; ++steps) {
        double zoom = 1.0;
        for (int i = 0; i < steps; ++i) {
            zoom = CNetworkCamera::NextZoomLevel(zoom, +1);
        }
        EXPECT_NEAR(zoom, std::pow(2.0, steps / 2.0), 1e-9 * zoom);
        for (int i = 0; i < steps; ++i) {
            zoom = CNetworkCamera::NextZoomLevel(zoom, -1);
        }
        EXPECT_DOUBLE_EQ(zoom, 1.0) << steps << " steps";
    }
    // A zoom between levels (after Fit) goes to the next level in the direction asked, not past it.
    EXPECT_DOUBLE_EQ(CNetworkCamera::NextZoomLevel(1.2, +1), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(CNetworkCamera::NextZoomLevel(1.2, -1), 1.0);
}

TEST(NetworkCamera, ZoomIsHeldToItsRangeAndScalesFigures) {
    CNetworkCamera camera;
    for (const auto& [asked, kept] : {std::pair{1000.0, CNetworkCamera::kMaxZoom},
                                      {1e-9, CNetworkCamera::kMinZoom},
                                      {std::numeric_limits<double>::quiet_NaN(), 1.0},
                                      {2.0, 2.0}}) {
        camera.SetZoom(asked);
        EXPECT_DOUBLE_EQ(camera.GetZoom(), kept);
        EXPECT_FLOAT_EQ(camera.GetScale(), CNetworkCamera::kScale * static_cast<float>(kept));
        EXPECT_FLOAT_EQ(camera.GetMarker(), std::min(static_cast<float>(kept), 1.0f));
    }
}

TEST(NetworkCamera, AWorldPointStaysUnderTheAnchorAtEveryZoom) {
    CNetworkCamera camera;
    const QPointF world(13.7, -4.25);
    const QPoint origin(-40, -8);
    for (const double zoom : {1.0 / 64, 0.3, 1.0, 2.5, 64.0}) {
        camera.SetZoom(zoom);
        for (const QPointF at : {QPointF(0, 0), QPointF(317, 211), QPointF(799.5, 599.5)}) {
            const QPoint scroll = camera.ScrollToShow(world, at, origin);
            // Back from the viewport: drawing = viewport + scroll + origin.
            const QPointF shown = (at + QPointF(scroll) + QPointF(origin)) / camera.GetScale();
            EXPECT_NEAR(shown.x(), world.x(), 0.5 / camera.GetScale() + 1e-9) << zoom;
            EXPECT_NEAR(shown.y(), world.y(), 0.5 / camera.GetScale() + 1e-9) << zoom;
        }
    }
}

TEST(NetworkCamera, AZoomCentresASceneThatFitsAndKeepsTheAnchorOtherwise) {
    CNetworkCamera camera;
    const QSize client(800, 600);
    const QPointF world(10, 10);
    const QPointF at(100, 50);
    const QRectF scene(QPointF(2, 1), QPointF(18, 9));  // 16 x 8 units around (10, 5)
    // The scene is 400 x 200 pixels at actual size; it counts as fitting with 12 pixels of room each side.
    const struct {
        double zoom;
        bool centredX;
        bool centredY;
    } cases[] = {
        {1.0, true, true}, {2.0, false, true}, {2.8, false, true}, {3.0, false, false}, {1.0 / 64, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        camera.SetZoom(c.zoom);
        const double scale = camera.GetScale();
        const QPointF corner = camera.ZoomCorner(world, at, scene, client);
        const QPointF anchored = world * scale - at;
        const QPointF middle = scene.center() * scale - QPointF(400, 300);
        EXPECT_NEAR(corner.x(), c.centredX ? middle.x() : anchored.x(), 1e-9);
        EXPECT_NEAR(corner.y(), c.centredY ? middle.y() : anchored.y(), 1e-9);
        // Without a scene the anchor always holds.
        EXPECT_EQ(camera.ZoomCorner(world, at, {}, client), anchored);
    }
    camera.SetZoom(2.5);
    EXPECT_EQ(camera.CentreCorner(world, client), world * 2.5 * 25.0 - QPointF(400, 300));
}

TEST(NetworkCamera, TheDrawingAreaTakesInWhatThePaneIsToShow) {
    CNetworkCamera camera;
    camera.SetZoom(0.5);
    const QSize base(1000, 800);
    // The pane centred on a scene near the origin lies past the area's corner; the area reaches it.
    const QRect keep(-300, -250, 800, 600);
    const QRect area = camera.DrawingArea(base, QRectF(1, 1, 4, 4), keep);
    EXPECT_TRUE(area.contains(keep));
    EXPECT_TRUE(area.contains(QRect(0, 0, 500, 400)));
    // What lies inside already changes nothing, and a keep too far to scroll to is held to what can be.
    EXPECT_EQ(camera.DrawingArea(base, QRectF(1, 1, 4, 4), QRect(10, 10, 100, 100)),
              camera.DrawingArea(base, QRectF(1, 1, 4, 4)));
    const QRect far = camera.DrawingArea(base, {}, QRect(-2000000000, 0, 100, 100));
    EXPECT_GE(far.left(), -CNetworkCamera::kMaxScrollSize);
    EXPECT_LE(far.width(), CNetworkCamera::kMaxScrollSize);
}

TEST(NetworkCamera, TheDrawingAreaGrowsOnlyForWhatLiesPastItsRim) {
    CNetworkCamera camera;
    const QSize base(500, 400);
    // A scene inside the area leaves it as it is, scaled by the zoom.
    EXPECT_EQ(camera.DrawingArea(base, QRectF(1, 1, 4, 4)), QRect(0, 0, 500, 400));
    camera.SetZoom(2.0);
    EXPECT_EQ(camera.DrawingArea(base, QRectF()), QRect(0, 0, 1000, 800));
    // Left of and above the origin: the corner moves out, with a margin for pens.
    camera.SetZoom(1.0);
    const QRect grown = camera.DrawingArea(base, QRectF(-2, -1, 30, 2));
    EXPECT_EQ(grown.topLeft(), QPoint(-54, -29));
    EXPECT_EQ(grown.right() + 1, 704);  // 28 * 25 + 4 past the origin
    EXPECT_EQ(grown.bottom() + 1, 400);
    // Far away or not finite, the area stays within what a scroll bar can address.
    const QRect far = camera.DrawingArea(base, QRectF(-1e30, -1e30, 2e30, 2e30));
    EXPECT_LE(far.width(), CNetworkCamera::kMaxScrollSize);
    EXPECT_LE(far.height(), CNetworkCamera::kMaxScrollSize);
}

TEST(NetworkCamera, FitZoomPutsTheWholeSceneInsideThePane) {
    for (const QSize client : {QSize(800, 600), QSize(90, 70), QSize(3840, 2160)}) {
        for (const QRectF scene :
             {QRectF(0, 0, 40, 30), QRectF(-1000, 5, 2000, 1), QRectF(3, 3, 1e-3, 1e-3)}) {
            CNetworkCamera camera;
            camera.SetZoom(CNetworkCamera::FitZoom(scene, client));
            if (camera.GetZoom() == CNetworkCamera::kMaxZoom ||
                camera.GetZoom() == CNetworkCamera::kMinZoom) {
                continue;  // held to the range: the scene is too small or too large to fit exactly
            }
            EXPECT_LE(scene.width() * camera.GetScale(), client.width());
            EXPECT_LE(scene.height() * camera.GetScale(), client.height());
        }
    }
}

TEST(NetworkCamera, FollowingClosesOnTheMiddleAndNeverLosesTheEntity) {
    CNetworkCamera camera;
    const QSize client(800, 600);
    EXPECT_TRUE(camera.FollowStep(QPointF(400, 300), client, 10).isNull());
    EXPECT_TRUE(camera.FollowStep(QPointF(590, 440), client, 10).isNull());  // still in the middle half
    for (const QPointF at : {QPointF(700, 300), QPointF(-50, 300), QPointF(400, 5000), QPointF(-1e6, 1e6)}) {
        const QPoint step = camera.FollowStep(at, client, 10);
        const QPointF after = at - QPointF(step);
        // Closer to the middle, and inside the pane by the entity's radius.
        EXPECT_LT(std::abs(after.x() - 400), std::abs(at.x() - 400) + 1e-9);
        EXPECT_GE(after.x(), 10);
        EXPECT_LE(after.x(), 790);
        EXPECT_GE(after.y(), 10);
        EXPECT_LE(after.y(), 590);
    }
}

TEST(NetworkCamera, ScrollPixelsOfNoNumberOrAHugeOneAreHeld) {
    EXPECT_EQ(CNetworkCamera::ScrollPixels(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(CNetworkCamera::ScrollPixels(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(CNetworkCamera::ScrollPixels(1e300), CNetworkCamera::kMaxScrollSize);
    EXPECT_EQ(CNetworkCamera::ScrollPixels(-1e300), -CNetworkCamera::kMaxScrollSize);
    EXPECT_EQ(CNetworkCamera::ScrollPixels(2.5), 3);
}

}  // namespace
