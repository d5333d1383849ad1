/*
 * Runs PainterSurface on a QPainter over a small white image and judges it by the handles it
 * returns and the pixels it leaves dark. The tests cover selecting, saving and restoring objects,
 * font size against resolution, a transform already set on the painter, and point lists too short
 * to draw. A painter is ended before its image is read, so that the drawing is complete.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <utility>
#include <vector>

#include "plx/qt/painter_surface.h"
#include "tests/plx/drawer_gui_application.h"

namespace plx {
namespace {

using testing_support::EnsureGuiApplication;

class PainterSurfaceTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to come before any text is drawn, as Qt fonts need the application object.
        EnsureGuiApplication();
        image.fill(Qt::white);
    }
    // Counts pixels darker than mid grey. QRect's bottom and right are the last row and column
    // inside it, hence the inclusive loops. The area must lie within the image.
    int Dark(QRect area) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return n;
    }

    QImage image{100, 100, QImage::Format_RGB32};
};

TEST_F(PainterSurfaceTest, SelectingHandsBackWhatWasSelectedAndRestoreUndoes) {
    QPainter painter(&image);
    // Kept to compare with the painter's pen once the surface has gone out of scope and put it
    // back.
    const QPen before = painter.pen();
    {
        PainterSurface surface(painter);
        const SurfaceObject red = surface.CreatePen({PEN_STYLE_SOLID, 1, MakeColor(255, 0, 0)});
        const SurfaceObject blue = surface.CreatePen({PEN_STYLE_DOT, 2, MakeColor(0, 0, 255)});
        // Even the painter's initial pen gets a non-zero handle, so it can be selected again
        // later.
        const SurfaceObject own = surface.SelectObject(red);
        EXPECT_NE(own, 0u);
        const int level = surface.SaveDC();
        EXPECT_EQ(surface.SelectObject(blue), red);
        surface.SetMapModeAnisotropic();
        surface.SetViewportExt(300, -300);
        surface.RestoreDC(level);
        EXPECT_EQ(surface.SelectObject(own), red);   // the save saw red selected
        EXPECT_EQ(surface.SelectObject(12345), 0u);  // no such object: nothing changes
        // Red was deselected two steps earlier and blue by the restore, so neither is in use when
        // deleted.
        surface.DeleteObject(red);
        surface.DeleteObject(blue);
        EXPECT_EQ(surface.GetObjectCount(), 0u);
        // The mapping was undone with the rest: a unit square still lands on one pixel.
        const SurfaceObject black = surface.CreateBrush({BRUSH_SOLID, HATCH_DOWN_DIAGONAL, 0});
        // Without an outline, only the brush darkens the square.
        surface.SelectObject(surface.CreatePen({PEN_STYLE_NULL, 0, 0}));
        surface.SelectObject(black);
        const Point square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
        surface.Polygon(square);
    }
    EXPECT_EQ(painter.pen(), before);
    EXPECT_EQ(painter.worldTransform(), QTransform());
    painter.end();
    // The area is 8 by 8, or 64 pixels, just inside the square's edges, so nearly all must be
    // dark.
    EXPECT_GT(Dark(QRect(11, 11, 8, 8)), 60);
    EXPECT_EQ(Dark(QRect(25, 25, 50, 50)), 0);
}

TEST_F(PainterSurfaceTest, FontHeightFollowsTheVerticalResolution) {
    // 3780 dots per metre is 96.01 per inch.
    image.setDotsPerMeterY(3780);  // 96 per inch
    image.setDotsPerMeterX(3780);
    const auto inkHeight = [&](std::int32_t resolution) {
        image.fill(Qt::white);
        QPainter painter(&image);
        // A resolution of 0 means the device's own, here 96; another value replaces it.
        PainterSurface surface(painter, resolution);
        const std::int32_t dpi = surface.GetVerticalResolution();
        // 40 points become 53 pixels at 96 per inch and 40 at 72. That ratio of 1.325 is close to
        // 96/72, and the tolerance below leaves room for whole-pixel ink.
        surface.SelectObject(surface.CreateFont({-MulDiv(40, dpi, 72), 400, false, FONT_FAMILY_SWISS, ""}));
        surface.SetTextColor(0);
        surface.SetBkModeTransparent();
        // An H has no descender, so its ink runs from the baseline up and grows with the font
        // size.
        surface.TextOut(10, 90, "H");
        painter.end();
        int top = 100, bottom = -1;
        for (int y = 0; y < 100; ++y) {
            if (Dark(QRect(0, y, 100, 1)) > 0) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        return std::make_pair(dpi, bottom - top + 1);
    };
    const auto [deviceDpi, deviceInk] = inkHeight(0);
    const auto [layoutDpi, layoutInk] = inkHeight(72);
    EXPECT_EQ(deviceDpi, 96);
    EXPECT_EQ(layoutDpi, 72);
    EXPECT_NEAR(static_cast<double>(deviceInk) / layoutInk, 96.0 / 72.0, 0.12);
}

// The view's painter stands at the scroll position: everything, text included, moves with it exactly once.
TEST_F(PainterSurfaceTest, ThePaintersOwnTransformMovesEverythingOnce) {
    const auto paint = [&](QImage& target, int dx, int dy) {
        target.fill(Qt::white);
        QPainter painter(&target);
        // Set before the surface is made, as a scrolled view would do. Applied twice, it would
        // shift by 34,18 instead of 17,9.
        painter.translate(dx, dy);
        PainterSurface surface(painter, 72);
        surface.SetMapModeAnisotropic();
        surface.SetWindowExt(100, 100);
        // Together with the negative extent this maps y to 60 - y, so the text's baseline at 10
        // falls on row 50.
        surface.SetViewportOrg(0, 60);
        surface.SetViewportExt(100, -100);  // y upwards, as the drawer maps
        surface.SelectObject(surface.CreatePen({PEN_STYLE_SOLID, 2, 0}));
        surface.SelectObject(surface.CreateFont({-20, 400, false, FONT_FAMILY_SWISS, ""}));
        surface.SetTextColor(0);
        surface.SetBkModeTransparent();
        surface.SetTextAlign(TEXT_ALIGN_CENTER);
        surface.Ellipse({5, 5, 25, 15});
        surface.TextOut(40, 10, "Ab");
    };
    QImage still(100, 100, QImage::Format_RGB32);
    paint(still, 0, 0);
    paint(image, 17, 9);
    int compared = 0;
    // Compares only the part that both pictures contain, since the shifted one loses its last 17
    // columns and 9 rows.
    for (int y = 0; y + 9 < 100; ++y) {
        for (int x = 0; x + 17 < 100; ++x) {
            ASSERT_EQ(qGray(still.pixel(x, y)) < 128, qGray(image.pixel(x + 17, y + 9)) < 128)
                << x << "," << y;
            compared += qGray(still.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    // Two blank images would also be equal, so some ink must have been compared.
    EXPECT_GT(compared, 60);
}

TEST_F(PainterSurfaceTest, BrokenPointListsDrawOnlyWhatIsWhole) {
    QPainter painter(&image);
    PainterSurface surface(painter);
    surface.SelectObject(surface.CreatePen({PEN_STYLE_SOLID, 3, 0}));
    const std::vector<Point> none;
    const std::vector<Point> one = {{5, 5}};
    // The start and three more points make one curve, here a straight line along row 50. The fifth
    // point would need two more to make another.
    const std::vector<Point> bezier = {{10, 50}, {30, 50}, {60, 50}, {90, 50}, {90, 90}};  // 1 + 3 + 1
    // Lists too short for a shape, and an empty ellipse, only have to return without failing.
    surface.Polygon(none);
    surface.Polygon(one);
    surface.Polyline(one);
    surface.PolyBezier(one);
    surface.PolyBezier(bezier);
    surface.Ellipse({0, 0, 0, 0});
    painter.end();
    EXPECT_GT(Dark(QRect(20, 48, 60, 5)), 100);
    // A stroke from the curve's end to 90,90 would cross this strip.
    EXPECT_EQ(Dark(QRect(88, 60, 5, 30)), 0);  // the dangling point makes no segment
}

}  // namespace
}  // namespace plx
