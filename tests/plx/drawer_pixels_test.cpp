#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"
#include "tests/plx/drawer_gui_application.h"

namespace plx {
namespace {

using testing_support::EnsureGuiApplication;

bool IsRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool IsDark(QRgb c) {
    return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110;
}
bool IsWhite(QRgb c) {
    return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245;
}

// Pixels of a device rectangle (clipped to the image) that pass the test.
int CountIn(const QImage& image, QRect area, const std::function<bool(QRgb)>& test) {
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += test(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return n;
}

class DrawerPixelsTest : public testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }

    void ReadFixture(const char* name) {
        std::ifstream in(std::string(TRELLWICK_TEST_DATA_DIR) + "/plx/draw/" + name);
        ASSERT_TRUE(in) << name;
        ASSERT_TRUE(graph.Read(in));
    }
    void ReadText(const std::string& text) {
        std::istringstream in(text);
        ASSERT_TRUE(graph.Read(in));
    }
    // Paints the graph the way the diagram view does: a white bitmap of the drawer's size, then Draw.
    void Render(std::int32_t scale = 100) {
        GraphDrawer sizer;
        sizer.m_scale = scale;
        const Extent size = sizer.GetSize(graph);
        image = QImage(size.cx, size.cy, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        PainterSurface surface(painter);
        GraphDrawer drawer;
        drawer.m_scale = scale;
        drawer.Draw(surface, graph);
        objectsLeft = surface.GetObjectCount();
    }
    // Device rectangle of a layout rectangle at zoom 100 (y flipped against the top of "bb", inside the
    // frame the picture keeps around "bb").
    QRect Device(int left, int bottom, int right, int top) const {
        return QRect(QPoint(left + kPad, image.height() - kPad - top),
                     QPoint(right + kPad, image.height() - kPad - bottom));
    }
    // A device rectangle given against the top-left corner of "bb".
    static QRect InBb(int x, int y, int w, int h) { return QRect(x + kPad, y + kPad, w, h); }
    static constexpr int kPad = GraphDrawer::kDefaultPad;
    DrawObject& NodeNamed(const std::string& label) {
        for (Node* n : graph.GetNodes()) {
            if (n->GetAttributes().Get("label") == label ||
                n->GetAttributes().Get("_ldraw_").find(" -" + label) != std::string::npos) {
                return dynamic_cast<DrawObject&>(*n);
            }
        }
        ADD_FAILURE() << "no node " << label;
        return dynamic_cast<DrawObject&>(*graph.GetNodes().front());
    }

    DrawGraph graph;
    QImage image;
    std::size_t objectsLeft = 1;
};

TEST_F(DrawerPixelsTest, MixedDiagramShowsOutlinesLabelsEdgesAndArrowHeads) {
    ReadFixture("mixed.xdot");  // bb 0,0,169.6,178
    Render();
    ASSERT_EQ(image.size(), QSize(170 + 2 * kPad, 178 + 2 * kPad));
    EXPECT_EQ(objectsLeft, 0u);

    // The background polygon is white, so the picture stays mostly white rather than black.
    EXPECT_GT(CountIn(image, image.rect(), IsWhite), image.width() * image.height() * 3 / 4);

    // Idle: a red outline (e 28.6 121 28.7 18) around black text (T 28.6 117.3 0 28 4 -Idle).
    EXPECT_GT(CountIn(image, Device(0, 103, 58, 139), IsRed), 60);
    EXPECT_GT(CountIn(image, Device(15, 114, 43, 128), IsDark), 15);
    EXPECT_EQ(CountIn(image, Device(15, 114, 43, 128), IsRed), 0);

    // Run: a box filled with yellow, its label inside.
    EXPECT_GT(CountIn(image, Device(6, 40, 12, 48),
                      [](QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) < 30; }),
              30);
    EXPECT_GT(CountIn(image, Device(18, 28, 42, 40), IsDark), 15);

    // The edge Idle -> Run passes (23.6, 70) and ends in a filled arrow head (26, 52 to 28, 62).
    EXPECT_GT(CountIn(image, Device(21, 68, 26, 72), IsDark), 0);
    EXPECT_GT(CountIn(image, Device(23, 56, 26, 59), IsDark), 6);
    // The self loop B -> B bulges to x 153.6 around y 34.
    EXPECT_GT(CountIn(image, Device(151, 31, 156, 37), IsDark), 0);
    // The cluster's outline runs up its left side at x 73.6 from y 8 to 170.
    EXPECT_GT(CountIn(image, Device(73, 20, 75, 160), IsDark), 120);
    // The cluster label "Cluster" near (117.6, 154.8).
    EXPECT_GT(CountIn(image, Device(95, 152, 140, 166), IsDark), 20);
}

TEST_F(DrawerPixelsTest, FilledShapesTakeTheFillAndOutlinesThePen) {
    ReadFixture("colours.xdot");  // bb 0,0,54,108 on a light blue background
    Render();
    ASSERT_EQ(image.size(), QSize(54 + 2 * kPad, 108 + 2 * kPad));
    const auto is = [](int r, int g, int b) {
        return [=](QRgb c) {
            return std::abs(qRed(c) - r) < 40 && std::abs(qGreen(c) - g) < 40 && std::abs(qBlue(c) - b) < 40;
        };
    };
    // The graph's background is its bgcolor (#add8e6), not black.
    EXPECT_GT(CountIn(image, QRect(0, 0, 4, 4), is(0xad, 0xd8, 0xe6)), 14);
    // a: E 27 90 27 18, filled blue; b: p 4 (0,0)-(54,36), unfilled, a green outline 3 wide.
    EXPECT_GT(CountIn(image, Device(10, 95, 18, 100), is(0, 0, 255)), 30);
    EXPECT_GT(CountIn(image, Device(3, 24, 8, 30), is(0xad, 0xd8, 0xe6)),
              30);                                                        // b's inside shows the background
    EXPECT_GT(CountIn(image, Device(5, 36, 49, 36), is(0, 255, 0)), 40);  // its top edge
    // The edge and its arrow head are red (the arrow head P 3 at 23.5-30.5, 36-46).
    EXPECT_GT(CountIn(image, Device(25, 39, 28, 42), is(255, 0, 0)), 6);
}

TEST_F(DrawerPixelsTest, TextExtentsAreWhatTheFontMeasures) {
    ReadFixture("squad_machine.xdot");
    Render();
    const DrawInfo& label = NodeNamed("Idle").GetDrawInfo(1);
    ASSERT_EQ(label.m_commands.size(), 1u);
    const auto& text = dynamic_cast<const DrawCmdText&>(*label.m_commands[0].second);
    ASSERT_TRUE(text.m_extentKnown);
    EXPECT_EQ(text.m_text, "Idle");

    // Courier 8 pt is 8 layout units high whatever the image's resolution, and the text takes the width the
    // layout measured for it.
    QFont font;
    font.setFamilies({MatchFontFamily("Courier")});
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setPixelSize(8);
    const QFontMetricsF metrics(font, &image);
    const int width = text.m_width;
    ASSERT_GT(width, 0);
    const int height = static_cast<int>(std::lround(metrics.height()));
    const int ascent = static_cast<int>(std::lround(metrics.ascent()));
    EXPECT_EQ(text.m_extent.right - text.m_extent.left, width);
    EXPECT_EQ(text.m_extent.left, text.m_x - width / 2);
    EXPECT_EQ(text.m_extent.bottom, text.m_y + ascent);
    EXPECT_EQ(text.m_extent.bottom - text.m_extent.top, height);
    // And the ink lies inside that extent (device rows flip the layout's y).
    const QRect extent =
        Device(text.m_extent.left, text.m_extent.top, text.m_extent.right, text.m_extent.bottom);
    const int inside = CountIn(image, extent.adjusted(-1, -1, 1, 1), IsDark);
    EXPECT_GT(inside, 10);
    EXPECT_EQ(CountIn(image, Device(40, 248, 88, 262), IsDark), inside);  // no ink elsewhere inside the node
}

TEST_F(DrawerPixelsTest, TextStaysUprightAndOnItsBaseline) {
    ReadText(
        "digraph { graph [bb=\"0,0,100,60\"]; a [_ldraw_=\"F 40 11 -Times-Roman T 10 20 -1 30 1 -T\"]; }");
    Render();
    // Baseline at layout y 20, device row 40: the letter's ink is above it, its bar at the top.
    const int above = CountIn(image, InBb(0, 0, 100, 40), IsDark);
    const int below = CountIn(image, InBb(0, 42, 100, 18 + kPad), IsDark);
    EXPECT_GT(above, 40);
    EXPECT_EQ(below, 0);
    int topRow = -1, topInk = 0;
    for (int y = 0; y < 40 && topRow < 0; ++y) {
        topInk = CountIn(image, InBb(0, y, 100, 1), IsDark);
        if (topInk > 0) {
            topRow = y;
        }
    }
    ASSERT_GE(topRow, 0);
    const int stemInk = CountIn(image, InBb(0, 36, 100, 1), IsDark);
    EXPECT_GT(topInk, stemInk) << "the bar of the T should be at the top";
}

TEST_F(DrawerPixelsTest, PenWidthScalesWithTheZoom) {
    ReadText("digraph { graph [bb=\"0,0,100,40\"]; a [_draw_=\"S 15 -setlinewidth(4) L 2 10 20 90 20\"]; }");
    const auto thickness = [&] {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            rows += IsDark(image.pixel(image.width() / 2, y)) ? 1 : 0;
        }
        return rows;
    };
    Render(100);
    const int normal = thickness();
    EXPECT_GE(normal, 3);
    EXPECT_LE(normal, 5);
    Render(200);
    EXPECT_EQ(image.size(), QSize(200 + 4 * kPad, 80 + 4 * kPad));
    EXPECT_GE(thickness(), 2 * normal - 1);
}

struct HatchCase {
    const char* fill;
    int dx, dy;  // an inked pixel's neighbour at this step is inked too
};

class DrawerHatchTest : public DrawerPixelsTest, public testing::WithParamInterface<HatchCase> {};

// Hatches are laid in device space: the y flip of the mapping must not mirror the diagonals.
TEST_P(DrawerHatchTest, PatternRunsTheRightWay) {
    ReadText(std::string("digraph { graph [bb=\"0,0,60,60\"]; a [fillcolor=black, _plx_fillstyle=") +
             GetParam().fill + ", _draw_=\"c 9 -#ffffff00 P 4 0 0 60 0 60 60 0 60\"]; }");
    Render();
    int inked = 0, followed = 0;
    for (int y = 10 + kPad; y < 50 + kPad; ++y) {
        for (int x = 10 + kPad; x < 50 + kPad; ++x) {
            if (IsDark(image.pixel(x, y))) {
                ++inked;
                followed += IsDark(image.pixel(x + GetParam().dx, y + GetParam().dy)) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(inked, 40);
    EXPECT_LT(inked, 1200);
    EXPECT_EQ(followed, inked);
}

INSTANTIATE_TEST_SUITE_P(Fills, DrawerHatchTest,
                         testing::Values(HatchCase{"FILL_STYLE_HORZ", 1, 0},
                                         HatchCase{"FILL_STYLE_VERT", 0, 1},
                                         HatchCase{"FILL_STYLE_DIAG", 1, 1},
                                         HatchCase{"FILL_STYLE_BACK_DIAG", 1, -1}));

TEST_F(DrawerPixelsTest, AlphaColoursBlendAndTransparentOnesVanish) {
    ReadText(
        "digraph { graph [bb=\"0,0,40,20\"]; a [_draw_=\"c 9 -#00000000 C 9 -#0000ff80 P 4 0 0 20 0 20 20 0 "
        "20 "
        "c 9 -#ff000000 C 9 -#00ff0000 P 4 20 0 40 0 40 20 20 20\"]; }");
    Render();
    const QRgb half = image.pixel(10 + kPad, 10 + kPad);
    EXPECT_NEAR(qRed(half), 127, 3);
    EXPECT_NEAR(qGreen(half), 127, 3);
    EXPECT_EQ(qBlue(half), 255);
    EXPECT_EQ(CountIn(image, InBb(20, 0, 20, 20), [](QRgb c) { return !IsWhite(c); }), 0);
}

}  // namespace
}  // namespace plx
