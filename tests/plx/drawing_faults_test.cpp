// Pictures of small laid-out graphs (Graphviz's own xdot output, tests/data/plx/draw/faults.dot), checked
// where drawing used to go wrong: text larger than its shape, a subgraph repainting its parent's background
// over nodes, the pen clipped at "bb", escapes and see-through colours drawn as typed, and a node recoloured.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>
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

bool IsDark(QRgb c) {
    return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110;
}
bool IsRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
}

class DrawingFaultsTest : public testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }

    void ReadFixture() {
        std::ifstream in(std::string(TRELLWICK_TEST_DATA_DIR) + "/plx/draw/faults.xdot");
        ASSERT_TRUE(in);
        ASSERT_TRUE(graph.Read(in));
    }
    void ReadText(const std::string& text) {
        std::istringstream in(text);
        ASSERT_TRUE(graph.Read(in));
    }
    // The diagram view's way: a white picture of the drawer's size, drawn at zoom 100 on an image of the
    // given resolution.
    void Render(int dpi = 96) {
        GraphDrawer sizer;
        const Extent size = sizer.GetSize(graph);
        image = QImage(size.cx, size.cy, QImage::Format_RGB32);
        const int dotsPerMeter = static_cast<int>(dpi / 0.0254 + 0.5);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        PainterSurface surface(painter);
        drawer.Draw(surface, graph);
    }
    // Device pixels of a layout rectangle (left, bottom, right, top).
    QRect Device(int left, int bottom, int right, int top) const {
        const Point a = drawer.ToDevice(left, top);
        const Point b = drawer.ToDevice(right, bottom);
        return QRect(QPoint(a.x, a.y), QPoint(b.x, b.y));
    }
    int Count(QRect area, const std::function<bool(QRgb)>& test) const {
        area = area.intersected(image.rect());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += test(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    // The leftmost and rightmost columns with ink in a device rectangle; (-1, -1) when there is none.
    std::pair<int, int> InkColumns(QRect area) const {
        int first = -1, last = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Count(QRect(x, area.top(), 1, area.height()), IsDark) > 0) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return {first, last};
    }
    DrawNode& Node(const std::string& name) {
        for (plx::Node* n : graph.GetNodes()) {
            if (n->GetAttributes().Get("_plx_id") == name) {
                return dynamic_cast<DrawNode&>(*n);
            }
        }
        ADD_FAILURE() << "no node " << name;
        return dynamic_cast<DrawNode&>(*graph.GetNodes().front());
    }
    const DrawCmdText& Text(DrawObject& object, std::int32_t index, std::size_t command = 0) {
        return dynamic_cast<const DrawCmdText&>(*object.GetDrawInfo(index).m_commands.at(command).second);
    }

    DrawGraph graph;
    GraphDrawer drawer;
    QImage image;
};

// "wide label text" was measured 106 points wide inside an ellipse 158 points wide (e 95 135 79.09 18); it
// must take those 106 points on a screen of any resolution, not a third more on a 96-dpi one.
TEST_F(DrawingFaultsTest, TextTakesTheWidthTheLayoutMeasuredAtAnyResolution) {
    ReadFixture();
    for (const int dpi : {72, 96, 144}) {
        Render(dpi);
        // Inside the ellipse, clear of its outline.
        const auto [first, last] = InkColumns(Device(26, 128, 164, 142));
        ASSERT_GE(first, 0) << dpi;
        const int width = last - first + 1;
        EXPECT_NEAR(width, 106, 4) << dpi;
        const QRect shape = Device(16, 117, 174, 153);
        EXPECT_GT(first, shape.left() + 10) << dpi;
        EXPECT_LT(last, shape.right() - 10) << dpi;
        // The glyphs are a 14-point font's, not a 19-pixel one's: none rise into the ellipse's upper part.
        EXPECT_EQ(Count(Device(60, 144, 130, 149), IsDark), 0) << dpi;
    }
}

// "left", "right" and "mid" of the edge label "left\lright\rmid\n": Graphviz gives each line its own text
// command, justified left (-1), right (1) and centred (0) about its anchor.
TEST_F(DrawingFaultsTest, LabelEscapesComeAsGraphvizLaidThemOut) {
    ReadFixture();
    const DrawEdge* cd = nullptr;
    for (Edge* e : graph.GetEdges()) {
        if (e->GetAttributes().Get("label") == "left\\lright\\rmid\\n") {
            cd = dynamic_cast<const DrawEdge*>(e);
        }
    }
    ASSERT_NE(cd, nullptr);
    auto& label = const_cast<DrawEdge&>(*cd);
    ASSERT_EQ(label.GetDrawInfo(1).m_commands.size(), 3u);
    const struct {
        const char* text;
        std::int32_t justification;
    } lines[] = {{"left", -1}, {"right", 1}, {"mid", 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(label, 1, i).m_text, lines[i].text);
        EXPECT_EQ(Text(label, 1, i).m_justification, lines[i].justification);
    }
    EXPECT_EQ(Text(Node("b"), 1).m_text, "b and faults");  // \N and \G

    Render();
    // "left" starts at its anchor x 95 and runs right; "right" ends at its anchor x 131, less the side
    // bearing of its "t" (Graphviz's own picture ends 3 pixels short too).
    const auto [leftFirst, leftLast] = InkColumns(Device(60, 86, 160, 98));
    EXPECT_NEAR(leftFirst, Device(95, 0, 95, 0).left(), 2);
    const auto [rightFirst, rightLast] = InkColumns(Device(60, 71, 160, 83));
    EXPECT_NEAR(rightLast, Device(131, 0, 131, 0).left(), 4);
    (void)leftLast;
    (void)rightFirst;
}

// a lies in the subgraph "left", b in "right"; neither has a drawing of its own, so both start with a copy of
// the root's background. Painting the copy of "right" after "left"'s node would hide a.
TEST_F(DrawingFaultsTest, SubgraphsDoNotRepaintTheirParentsBackgroundOverNodes) {
    ReadFixture();
    Render();
    // a's outline (e 95 330 46.59 18) crosses its middle row at x 48.4 and 141.6.
    EXPECT_GT(Count(Device(46, 328, 51, 332), IsDark), 0);
    EXPECT_GT(Count(Device(139, 328, 144, 332), IsDark), 0);
    // c sits in "inner" inside the filled cluster: the cluster's blue is under c's outline, not over it.
    EXPECT_GT(Count(Device(14, 133, 18, 137), IsDark), 0);
    // And the background is lightyellow everywhere between, the frame around "bb" included.
    const QRgb corner = image.pixel(1, 1);
    EXPECT_TRUE(qRed(corner) == 255 && qGreen(corner) >= 250 && qBlue(corner) == 224) << std::hex << corner;
}

// Graphviz's "bb" stops at the middle of a pen: a 6-point outline touching it reaches 3 points beyond, which
// the picture's frame keeps.
TEST_F(DrawingFaultsTest, PenPastTheBoundingBoxIsNotCut) {
    ReadText(
        "digraph { graph [bb=\"0,0,54,36\"]; a [_draw_=\"S 15 -setlinewidth(6) c 7 -#000000 e 27 18 27 18 "
        "\"]; }");
    Render();
    const Point left = drawer.ToDevice(0, 18);
    EXPECT_GT(left.x, 2);
    EXPECT_TRUE(IsDark(image.pixel(left.x - 2, left.y)));
    const Point top = drawer.ToDevice(27, 36);
    EXPECT_TRUE(IsDark(image.pixel(top.x, top.y - 2)));
}

TEST_F(DrawingFaultsTest, EscapedQuoteIsDrawnAsAQuote) {
    ReadFixture();
    const DrawCmdText& text = Text(Node("a"), 1);
    EXPECT_EQ(text.m_text, "say \"hi\"");
    EXPECT_EQ(text.m_width, 56);
    Render();
    // The eight characters fill their 56 points; with a backslash left in, the text would not have been read
    // whole (its count is of the unescaped bytes).
    const auto [first, last] = InkColumns(Device(56, 324, 134, 336));  // inside the ellipse
    EXPECT_NEAR(last - first + 1, 56, 4);
}

// A view shows part of a diagram and the drawer skips what lies outside it: the part must be exactly the
// same pixels as that part of the whole picture, for views that cut through nodes, edges and labels.
TEST_F(DrawingFaultsTest, AViewOfPartOfTheDiagramShowsThatPartOfTheWholePicture) {
    ReadFixture();
    Render();
    const QImage whole = image;
    for (const QRect part : {QRect(0, 0, 60, 60), QRect(70, 30, 50, 40), QRect(80, 150, 90, 70),
                             QRect(100, 290, 122, 66), QRect(0, 0, whole.width(), whole.height())}) {
        QImage view(part.size(), QImage::Format_RGB32);
        view.fill(Qt::white);
        {
            QPainter painter(&view);
            painter.translate(-part.topLeft());
            PainterSurface surface(painter);
            GraphDrawer partDrawer;
            partDrawer.Draw(surface, graph);
        }
        EXPECT_EQ(view, whole.copy(part)) << part.x() << "," << part.y();
    }
}

// A device with no size of its own (a QPicture records whatever it is given) cannot say what shows: nothing
// may be left out.
TEST_F(DrawingFaultsTest, APictureRecordsTheWholeDiagram) {
    ReadFixture();
    QPicture picture;
    {
        QPainter painter(&picture);
        PainterSurface surface(painter);
        GraphDrawer pictureDrawer;
        pictureDrawer.Draw(surface, graph);
    }
    Render();
    const QRect drawn = picture.boundingRect();
    EXPECT_LE(drawn.top(), Device(0, 348, 0, 348).top());     // a at the top
    EXPECT_GE(drawn.bottom(), Device(0, 0, 0, 0).top() - 2);  // d's thick outline at the bottom
    EXPECT_GE(drawn.right(), Device(95, 0, 95, 0).left());    // the nodes' column
}

// rotate=90: Graphviz turns the picture a quarter counter-clockwise, text and all. a lies above b and c in
// the layout, b left of c; turned, a is on the left, c above b, and a's label reads upwards (taller than
// wide).
TEST_F(DrawingFaultsTest, LandscapeGraphTurnsLikeGraphvizsPicture) {
    ReadText(
        "digraph { graph [bb=\"0,0,126,108\", rotate=90]; "
        "a [_draw_=\"c 7 -#000000 C 7 -#ff0000 E 63 90 27 18 \", "
        "_ldraw_=\"F 28 11 -Times-Roman c 7 -#000000 T 63 80 0 18 1 -T \"]; "
        "b [_draw_=\"c 7 -#000000 C 7 -#0000ff E 27 18 27 18 \"]; "
        "c [_draw_=\"c 7 -#000000 C 7 -#00ff00 E 99 18 27 18 \"]; }");
    Render();
    EXPECT_EQ(image.size(), QSize(108 + 8, 126 + 8));
    const auto at = [&](int x, int y) {
        const Point p = drawer.ToDevice(x, y);
        return image.pixel(p.x, p.y);
    };
    EXPECT_EQ(drawer.ToDevice(63, 108), (Point{4, 134 - 67}));
    EXPECT_TRUE(IsRed(at(50, 90)));
    EXPECT_EQ(at(99, 18), qRgb(0, 255, 0));
    EXPECT_EQ(at(27, 18), qRgb(0, 0, 255));
    const Point a = drawer.ToDevice(63, 90);
    EXPECT_LT(a.x, drawer.ToDevice(27, 18).x);
    EXPECT_LT(drawer.ToDevice(99, 18).y, drawer.ToDevice(27, 18).y);
    // The label's ink, in a's middle: turned, the T's bar runs down the picture and its stem across it.
    int rows = 0, columns = 0;
    for (int y = a.y - 15; y <= a.y + 15; ++y) {
        rows += Count(QRect(a.x - 15, y, 31, 1), IsDark) > 0 ? 1 : 0;
    }
    for (int x = a.x - 15; x <= a.x + 15; ++x) {
        columns += Count(QRect(x, a.y - 15, 1, 31), IsDark) > 0 ? 1 : 0;
    }
    EXPECT_GT(rows, 8);
    EXPECT_GT(columns, 8);
    // The baseline (layout y 80, below a's middle) turns into a column right of a's middle, with the glyphs
    // on its left.
    const int baseline = drawer.ToDevice(63, 80).x;
    EXPECT_GT(baseline, a.x);
    EXPECT_EQ(Count(QRect(baseline + 2, a.y - 8, 3, 17), IsDark), 0);  // short of a's outline at x 39
    EXPECT_GT(Count(QRect(baseline - 14, a.y - 8, 14, 17), IsDark), 20);
}

// Graphviz fills rounded boxes, wedges and round shapes as closed curves ("b"): the inside takes the fill.
TEST_F(DrawingFaultsTest, FilledCurveIsPaintedInside) {
    ReadText(
        "digraph { graph [bb=\"0,0,60,40\"]; a [_draw_=\"c 7 -#000000 C 7 -#ff0000 b 7 0 20 0 40 30 40 30 40 "
        "60 40 60 0 30 0 \"]; b [_draw_=\"c 7 -#000000 B 4 0 0 0 10 10 10 10 0 \"]; }");
    Render();
    EXPECT_TRUE(IsRed(image.pixel(drawer.ToDevice(30, 25).x, drawer.ToDevice(30, 25).y)));
    EXPECT_TRUE(IsRed(image.pixel(drawer.ToDevice(50, 20).x, drawer.ToDevice(50, 20).y)));
    EXPECT_EQ(image.pixel(drawer.ToDevice(5, 4).x, drawer.ToDevice(5, 4).y), qRgb(255, 255, 255))
        << "an open curve stays a line";
}

// fillcolor="yellow:red" is a gradient: Graphviz's "C" operation gives its line and stops; so is a radial
// one.
TEST_F(DrawingFaultsTest, GradientFillsRunFromTheirFirstColourToTheirLast) {
    ReadText(
        "digraph { graph [bb=\"0,0,100,80\"]; "
        "a [_draw_=\"c 9 -#00000000 C 41 -[0 20 100 20 2 0 7 -#ffff00 1 7 -#ff0000] P 4 0 0 100 0 100 40 0 "
        "40 \"]; "
        "b [_draw_=\"c 9 -#00000000 C 46 -(50 60 0 50 60 20 2 0 7 -#0000ff 1 7 -#ffffff) E 50 60 20 20 \"]; "
        "}");
    Render();
    const auto at = [&](int x, int y) {
        const Point p = drawer.ToDevice(x, y);
        return image.pixel(p.x, p.y);
    };
    EXPECT_GT(qGreen(at(2, 20)), 240);  // yellow at the start
    EXPECT_LT(qGreen(at(98, 20)), 20);  // red at the end
    EXPECT_NEAR(qGreen(at(50, 20)), 127, 12);
    EXPECT_GT(qBlue(at(50, 60)), 240);  // blue in the middle of the circle
    EXPECT_LT(qRed(at(50, 60)), 30);
    EXPECT_GT(qRed(at(50, 42)), 200);  // near white at its rim
}

struct InvisibleCase {
    const char* name;
    const char* node;  // attributes of a node drawn by the attribute rules alone, or by xdot colours
};

class InvisibleColourTest : public DrawingFaultsTest, public testing::WithParamInterface<InvisibleCase> {};

// A colour of alpha 00 (or "transparent") draws nothing: every pixel stays as it was.
TEST_P(InvisibleColourTest, LeavesThePixelsUnchanged) {
    ReadText(std::string("digraph { graph [bb=\"0,0,54,36\"]; a [") + GetParam().node + "]; }");
    Render();
    EXPECT_EQ(Count(image.rect(), [](QRgb c) { return c != qRgb(255, 255, 255); }), 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Colours, InvisibleColourTest,
    testing::Values(
        InvisibleCase{
            "XdotColours",
            "_draw_=\"c 9 -#00000000 C 9 -#ff000000 E 27 18 27 18 \", _ldraw_=\"F 14 11 -Times-Roman c 9 "
            "-#0000ff00 T 27 14.3 0 9 1 -e \""},
        InvisibleCase{
            "AttributeColours",
            "color=\"#00000000\", fillcolor=\"#ff000000\", fontcolor=\"#0000ff00\", _draw_=\"E 27 18 27 "
            "18\", _ldraw_=\"T 27 14 0 9 1 -e\""},
        InvisibleCase{"Transparent",
                      "color=transparent, fontcolor=transparent, _draw_=\"E 27 18 27 18\", "
                      "_ldraw_=\"T 27 14 0 9 1 -e\""},
        InvisibleCase{"FirstOfAList", "color=\"#ff000000:red\", _draw_=\"e 27 18 27 18\""}),
    [](const testing::TestParamInfo<InvisibleCase>& c) { return c.param.name; });

// The current state's colour changes without a new read: the node's outline turns red, and back.
TEST_F(DrawingFaultsTest, RecolouredNodeDrawsInItsNewColoursAndBack) {
    ReadFixture();
    Render();
    const QRect outline = Device(46, 328, 51, 332);  // a's outline on its middle row
    const QRect label = Device(70, 322, 120, 338);
    ASSERT_GT(Count(outline, IsDark), 0);
    EXPECT_EQ(Count(outline, IsRed), 0);

    EXPECT_TRUE(graph.RecolorNode("a", {MakeColor(255, 0, 0), std::nullopt, std::nullopt}));
    Render();
    EXPECT_GT(Count(outline, IsRed), 0);
    EXPECT_EQ(Count(outline, IsDark), 0);
    EXPECT_GT(Count(label, IsDark), 10) << "the label keeps its colour";
    EXPECT_EQ(Count(Device(139, 243, 170, 243), IsRed), 0) << "b stays as it was";

    EXPECT_TRUE(graph.RecolorNode("a", {MakeColor(0, 0, 255), std::nullopt, MakeColor(255, 0, 0)}));
    Render();
    EXPECT_EQ(Count(outline, IsRed), 0);
    EXPECT_GT(Count(label, IsRed), 10);

    EXPECT_TRUE(graph.RecolorNode("a", {}));  // as read
    Render();
    EXPECT_GT(Count(outline, IsDark), 0);
    EXPECT_EQ(Count(label, IsRed), 0);

    EXPECT_FALSE(graph.RecolorNode("nobody", {MakeColor(255, 0, 0), std::nullopt, std::nullopt}));
    // A new read forgets the old nodes: a name of the new graph is found, one of the old one is not.
    ReadText("digraph { graph [bb=\"0,0,54,36\"]; x [_draw_=\"e 27 18 27 18\"]; }");
    EXPECT_TRUE(graph.RecolorNode("x", {MakeColor(255, 0, 0), std::nullopt, std::nullopt}));
    EXPECT_FALSE(graph.RecolorNode("a", {MakeColor(255, 0, 0), std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace plx
