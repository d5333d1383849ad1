/*
 * Checks how the drawer maps layout points to device pixels and which surface calls it issues,
 * without painting a pixel. Tests put xdot text and sizes into a graph's attributes and let
 * BuildDrawInfo turn the drawing text into command lists. They then run GetSize, Draw or
 * ApplyStyle and read back the call strings and object tables of a RecordingSurface. A drawer
 * carries state from one call to the next, such as the last "bb" and its current pen, brush and
 * font, so it matters whether a test reuses one or makes a new one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "tests/plx/drawer_recording_surface.h"

namespace plx {
namespace {

using testing_support::RecordingSurface;

struct SizeCase {
    // A null pointer leaves the attribute unset, which is a different case from an empty string.
    const char* bb;
    // In percent: 100 maps one layout point to one device pixel.
    std::int32_t scale;
    Extent size;
};

class DrawerSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(DrawerSizeTest, SizeComesFromTheBoundingBox) {
    DrawGraph graph;
    if (GetParam().bb != nullptr) {
        graph.Root()->GetAttributes()["bb"] = GetParam().bb;
    }
    // Each case needs a new drawer, because a "bb" without a height would otherwise take over the
    // height read before it.
    GraphDrawer drawer;
    drawer.m_scale = GetParam().scale;
    EXPECT_EQ(drawer.GetSize(graph), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    BoundingBoxes, DrawerSizeTest,
    // Every picture keeps Graphviz's frame of 4 points around "bb", for what is drawn past it.
    testing::Values(SizeCase{"0,0,254,152", 100, {262, 160}},
                    SizeCase{"0,0,254", 100, {262, 8}},  // the height is not reached
                    SizeCase{"", 100, {0, 0}}, SizeCase{nullptr, 100, {0, 0}},
                    SizeCase{"0,0,112.39,191", 100, {120, 199}}, SizeCase{"0,0,169.6,178", 100, {178, 186}},
                    SizeCase{"0,0,254,152", 50, {131, 80}}, SizeCase{"0,0,255,151", 150, {394, 238}},
                    SizeCase{"10,20,110,70", 100, {108, 58}},  // the corner is honoured
                    SizeCase{"0,0,x,152", 100, {0, 0}}, SizeCase{"0,0,1e30,5", 100, {0, 0}}));

struct PadCase {
    const char* pad;
    Extent size;  // of a "bb" of 0,0,100,50
};

class DrawerPadTest : public testing::TestWithParam<PadCase> {};

// The frame is the graph's "pad" in inches, one value or "x,y"; what cannot be read keeps 4 points.
TEST_P(DrawerPadTest, FrameComesFromThePad) {
    DrawGraph graph;
    graph.Root()->GetAttributes()["bb"] = "0,0,100,50";
    graph.Root()->GetAttributes()["pad"] = GetParam().pad;
    GraphDrawer drawer;
    EXPECT_EQ(drawer.GetSize(graph), GetParam().size) << GetParam().pad;
}

// An inch is 72 points and the pad counts on both sides: "0.5" adds 36 + 36, so 100 by 50 becomes
// 172 by 122, and "1,0" widens only x, to 244. Negative and huge values fall back to 4 points just
// as unreadable ones do, giving 108 by 58.
INSTANTIATE_TEST_SUITE_P(Pads, DrawerPadTest,
                         testing::Values(PadCase{"0", {100, 50}}, PadCase{"0.5", {172, 122}},
                                         PadCase{"1,0", {244, 50}}, PadCase{"", {108, 58}},
                                         PadCase{"x", {108, 58}}, PadCase{"-1", {108, 58}},
                                         PadCase{"1e300", {108, 58}}));

TEST(DrawerMappingTest, LayoutPointsMapWithYFlipped) {
    DrawGraph graph;
    graph.Root()->GetAttributes()["bb"] = "0,0,254,152";
    graph.Root()->GetAttributes()["pad"] = "0";  // the bare mapping, without the frame around "bb"
    GraphDrawer drawer;
    // Called for its side effect: ToDevice takes no graph and works from the box that GetSize
    // stored.
    drawer.GetSize(graph);
    // Device y is the top of the box minus layout y, so 152 lands on row 0 and 100 on row 52.
    EXPECT_EQ(drawer.ToDevice(0, 152), (Point{0, 0}));
    EXPECT_EQ(drawer.ToDevice(254, 0), (Point{254, 152}));
    EXPECT_EQ(drawer.ToDevice(100, 100), (Point{100, 52}));
    // ToDevice applies the scale when it is called, so a new scale needs no second GetSize.
    drawer.m_scale = 33;
    EXPECT_EQ(drawer.ToDevice(10, 0), (Point{3, 50}));  // 3.3 and 50.16, truncated

    // A three-number "bb" keeps the height of the previous reading.
    graph.Root()->GetAttributes()["bb"] = "0,0,40";
    drawer.m_scale = 100;
    EXPECT_EQ(drawer.GetSize(graph), (Extent{40, 152}));
}

// Halves round away from zero: 1/2 gives 1 and -1/2 gives -1. A zero divisor and a result beyond
// 32 bits both give -1, which a caller cannot tell from a genuine -1.
TEST(MulDivTest, RoundsToNearest) {
    EXPECT_EQ(MulDiv(14, 96, 72), 19);
    EXPECT_EQ(MulDiv(-14, 96, 72), -19);
    EXPECT_EQ(MulDiv(1, 1, 2), 1);
    EXPECT_EQ(MulDiv(-1, 1, 2), -1);
    EXPECT_EQ(MulDiv(8, 72, 72), 8);
    EXPECT_EQ(MulDiv(5, 5, 0), -1);
    EXPECT_EQ(MulDiv(2000000000, 2000000000, 1), -1);
}

class DrawerCallsTest : public testing::Test {
protected:
    // With a pad of 0 the viewport origin is just the box height, which keeps the expected numbers
    // simple.
    DrawerCallsTest() {
        graph.Root()->GetAttributes()["bb"] = "0,0,254,152";
        graph.Root()->GetAttributes()["pad"] = "0";
        node = graph.CreateNode(nullptr);
    }
    // Index 1 is the list built from "_ldraw_". The cast to a reference throws if the graph made
    // some other kind of node.
    DrawInfo& NodeDraw(std::int32_t index) { return dynamic_cast<DrawNode&>(*node).GetDrawInfo(index); }
    // Matches by prefix, so a short prefix also counts longer calls: "TextOut" counts each text
    // drawn, whatever its place or wording.
    std::size_t Count(const std::string& prefix) const {
        return static_cast<std::size_t>(
            std::count_if(surface.calls.begin(), surface.calls.end(),
                          [&](const std::string& c) { return c.starts_with(prefix); }));
    }

    DrawGraph graph;
    Node* node;
    RecordingSurface surface;
    GraphDrawer drawer;
};

TEST_F(DrawerCallsTest, DrawSetsTheMappingAndLeavesNothingBehind) {
    node->GetAttributes()["_draw_"] = "e 27 18 27 18 P 3 0 0 10 0 5 8";
    node->GetAttributes()["_ldraw_"] = "T 27 14 0 9 1 -a";
    graph.BuildDrawInfo();
    drawer.Draw(surface, graph);

    // The state is saved before the mapping changes, so that the restore can undo it. Equal
    // extents with a negative viewport height flip y around row 152.
    const std::vector<std::string> start(surface.calls.begin(), surface.calls.begin() + 6);
    EXPECT_EQ(start, (std::vector<std::string>{"SaveDC", "SetMapModeAnisotropic", "SetWindowOrg 0,0",
                                               "SetViewportOrg 0,152", "SetWindowExt 100,100",
                                               "SetViewportExt 100,-100"}));
    EXPECT_EQ(surface.calls.back(), "RestoreDC 1");
    // The xdot operation gives centre 27,18 and radii 27,18, hence the box 0,0 to 54,36.
    // Lower-case e means unfilled and capital P filled.
    EXPECT_EQ(Count("Ellipse 0,0,54,36 hollow"), 1u);
    EXPECT_EQ(Count("Polygon 0,0 10,0 5,8 filled"), 1u);
    EXPECT_EQ(Count("TextOut 27,14 centre a"), 1u);
    // The recorder logs a deletion only when the object is unknown or still selected, so proper
    // deletions leave no entry.
    EXPECT_EQ(Count("DeleteObject"), 0u) << "deleted a selected or unknown object";

    // Two non-empty lists: one pen, brush and font each; the empty lists made nothing.
    EXPECT_EQ(surface.pens.size(), 2u);
    // These tables keep the entries of deleted objects, so their sizes count creations. Only the
    // live set tells what was not deleted.
    EXPECT_EQ(surface.brushes.size(), 2u);
    EXPECT_EQ(surface.fonts.size(), 2u);
    EXPECT_TRUE(surface.live.empty());
    EXPECT_EQ(surface.selected[0], RecordingSurface::kOwnPen);
    EXPECT_EQ(surface.selected[1], RecordingSurface::kOwnBrush);
    EXPECT_EQ(surface.selected[2], RecordingSurface::kOwnFont);
    EXPECT_EQ(drawer.m_pen, 0u);
    EXPECT_EQ(drawer.m_brush, 0u);
    EXPECT_EQ(drawer.m_font, 0u);
}

TEST_F(DrawerCallsTest, TextExtentIsMeasuredOnceAndAnchoredOnTheBaseline) {
    // Each text is one character long, so each measures 41 wide. The odd width shows how the
    // centred case rounds: 41 / 2 is 20, so it runs from 80 to 121.
    surface.charWidth = 41;
    node->GetAttributes()["_ldraw_"] = "T 100 50 0 41 1 -x T 100 50 1 41 1 -y T 100 50 -1 41 1 -z";
    graph.BuildDrawInfo();
    drawer.Draw(surface, graph);
    const DrawInfo& info = NodeDraw(1);
    const auto extent = [&](std::size_t i) {
        return dynamic_cast<const DrawCmdText&>(*info.m_commands[i].second).m_extent;
    };
    // Height 16 and ascent 12: from 4 below the baseline to 12 above it.
    EXPECT_EQ(extent(0), (Rect{80, 46, 121, 62}));
    EXPECT_EQ(extent(1), (Rect{59, 46, 100, 62}));
    EXPECT_EQ(extent(2), (Rect{100, 46, 141, 62}));
    EXPECT_EQ(Count("TextOut 100,50 centre x"), 1u);
    EXPECT_EQ(Count("TextOut 100,50 right y"), 1u);
    EXPECT_EQ(Count("TextOut 100,50 left z"), 1u);
    EXPECT_EQ(surface.measured, 3);

    // The second Draw reuses the stored extents, so the measuring count stays at 3 while the call
    // log, which is not cleared, grows to 6 texts.
    drawer.Draw(surface, graph);
    EXPECT_EQ(surface.measured, 3);
    EXPECT_EQ(Count("TextOut"), 6u);
    EXPECT_EQ(extent(0), (Rect{80, 46, 121, 62}));
}

TEST_F(DrawerCallsTest, TextStopsAtItsFirstZeroByte) {
    graph.BuildDrawInfo();
    // The explicit length of 17 keeps the zero byte and the b after it; a plain literal would end
    // at the zero.
    NodeDraw(0).ParseXdot(std::string("T 1 2 -1 9 3 -a\0b", 17));
    drawer.Draw(surface, graph);
    EXPECT_EQ(Count("TextOut 1,2 left a"), 1u);
    // Needed beside the check above, whose prefix would match "ab" as well.
    EXPECT_EQ(Count("TextOut 1,2 left ab"), 0u);
}

TEST_F(DrawerCallsTest, StyleBecomesPenBrushAndFont) {
    DrawStyle style;
    style.m_penStyle = PEN_STYLE_DASH_DOT;
    style.m_penWidth = 3;
    style.m_penColor = MakeColor(1, 2, 3);
    style.m_fillStyle = FILL_STYLE_DIAG;
    style.m_fillColor = MakeColor(4, 5, 6);
    style.m_fontSize = 14;
    style.m_fontStyle = FONT_STYLE_BOLD_ITALIC;
    style.m_fontFamily = FONT_FAMILY_SWISS;
    // Longer than the font specification takes: 31 characters are kept.
    style.m_fontName = std::string(40, 'f');
    style.m_fontColor = MakeColor(7, 8, 9);
    // Called without Draw, so no RestoreDC follows and the style's objects stay selected for
    // inspection.
    drawer.ApplyStyle(surface, style);

    EXPECT_EQ(surface.SelectedPen(), (PenSpec{PEN_STYLE_DASH_DOT, 3, MakeColor(1, 2, 3)}));
    EXPECT_EQ(surface.SelectedBrush(), (BrushSpec{BRUSH_HATCHED, HATCH_DOWN_DIAGONAL, MakeColor(4, 5, 6)}));
    // 14 points are 14 layout units, whatever the surface's resolution (the recording surface says 96).
    EXPECT_EQ(surface.SelectedFont(), (FontSpec{-14, 700, true, FONT_FAMILY_SWISS, std::string(31, 'f')}));
    EXPECT_EQ(surface.textColor, MakeColor(7, 8, 9));
    EXPECT_TRUE(surface.transparent);

    // The next style replaces the drawer's objects: the first ones are deselected and deleted.
    const SurfaceObject firstPen = drawer.m_pen;
    style.m_fontStyle = FONT_STYLE_ITALIC;
    // Changing the resolution must leave the font height at -14.
    surface.dpi = 72;
    drawer.ApplyStyle(surface, style);
    EXPECT_EQ(surface.live.count(firstPen), 0u);
    // The surface's own pen must be put back before the new one is selected. Otherwise the drawer
    // would remember its first pen, already deleted, as the one to restore.
    EXPECT_EQ(drawer.m_oldPen, RecordingSurface::kOwnPen);
    EXPECT_EQ(surface.SelectedFont().height, -14);
    EXPECT_EQ(surface.SelectedFont().weight, 400);
    // One pen, one brush and one font of the second style; the first three are gone.
    EXPECT_EQ(surface.live.size(), 3u);
}

TEST_F(DrawerCallsTest, FillStylesChooseTheBrush) {
    // The whole specification is compared, so solid and hollow brushes must carry the default
    // hatch too. The last entry is a value outside the enumeration and falls back to hollow.
    const std::pair<FillStyle, BrushSpec> cases[] = {
        {FILL_STYLE_SOLID, {BRUSH_SOLID, HATCH_DOWN_DIAGONAL, 0}},
        {FILL_STYLE_CLEAR, {BRUSH_HOLLOW, HATCH_DOWN_DIAGONAL, 0}},
        {FILL_STYLE_DIAG, {BRUSH_HATCHED, HATCH_DOWN_DIAGONAL, 0}},
        {FILL_STYLE_BACK_DIAG, {BRUSH_HATCHED, HATCH_UP_DIAGONAL, 0}},
        {FILL_STYLE_CROSS, {BRUSH_HATCHED, HATCH_CROSS, 0}},
        {FILL_STYLE_DIAG_CROSS, {BRUSH_HATCHED, HATCH_DIAGONAL_CROSS, 0}},
        {FILL_STYLE_HORZ, {BRUSH_HATCHED, HATCH_HORIZONTAL, 0}},
        {FILL_STYLE_VERT, {BRUSH_HATCHED, HATCH_VERTICAL, 0}},
        {static_cast<FillStyle>(42), {BRUSH_HOLLOW, HATCH_DOWN_DIAGONAL, 0}},
    };
    for (const auto& [fill, brush] : cases) {
        DrawStyle style;
        style.m_fillStyle = fill;
        style.m_fillColor = 0;
        drawer.ApplyStyle(surface, style);
        // SelectedBrush looks up created brushes only, so a clear style has to create a hollow
        // brush rather than select the surface's null brush.
        EXPECT_EQ(surface.SelectedBrush(), brush) << fill;
    }
}

// The background covers the frame around "bb" too; at the ends of the integer range the frame saturates.
TEST_F(DrawerCallsTest, BackgroundCoversTheFrameWithoutOverflow) {
    graph.Root()->GetAttributes()["bgcolor"] = "red";
    graph.Root()->GetAttributes()["pad"] = "1";
    drawer.Draw(surface, graph);
    // One inch is 72 units on each side: 254 + 72 = 326 and 152 + 72 = 224.
    EXPECT_EQ(Count("Polygon -72,-72 326,-72 326,224 -72,224 filled"), 1u);

    graph.Root()->GetAttributes()["bb"] = "-2147483648,0,2147483647,10";
    // Leaves only the second picture's calls to be counted.
    surface.calls.clear();
    drawer.Draw(surface, graph);
    // In x both ends are already at the limits and stay there, while y still grows by 72, from 0
    // to -72 and from 10 to 82.
    EXPECT_EQ(Count("Polygon -2147483648,-72 2147483647,-72 2147483647,82 -2147483648,82 filled"), 1u);
}

TEST_F(DrawerCallsTest, EmptyGraphDrawsNothingAtRowZero) {
    // Has no "bb", and the drawer has read none before, so the height is 0 and the origin is the
    // default frame alone.
    DrawGraph empty;
    drawer.Draw(surface, empty);
    EXPECT_EQ(Count("SetViewportOrg 4,4"), 1u);  // only the frame around the empty "bb"
    EXPECT_TRUE(surface.pens.empty());
}

}  // namespace
}  // namespace plx

namespace plx {
namespace {

// Whatever a cut-off laid-out file leaves in the graph is measured and drawn without harm.
TEST(DrawerRobustnessTest, EveryPrefixOfARealFileDraws) {
    std::ifstream file(std::string(TRELLWICK_TEST_DATA_DIR) + "/plx/draw/mixed.xdot");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A missing file reads as empty text, which would leave the loop a single empty prefix to try.
    ASSERT_GT(text.size(), 1000u);
    std::size_t drawn = 0;
    // Cuts at every seventh byte, starting with nothing at all.
    for (std::size_t n = 0; n <= text.size(); n += 7) {
        DrawGraph graph;
        std::istringstream in(text.substr(0, n));
        testing::internal::CaptureStderr();  // the reader reports each cut as a parse error
        // The result is ignored because a cut file is expected to fail; what matters is the partly
        // filled graph it leaves.
        graph.Read(in);
        // Ends the capture in the same round, since googletest allows only one stderr capture at a
        // time.
        testing::internal::GetCapturedStderr();
        RecordingSurface surface;
        GraphDrawer drawer;
        drawer.GetSize(graph);
        drawer.Draw(surface, graph);
        EXPECT_TRUE(surface.live.empty()) << n;
        drawn += surface.pens.size();
    }
    // Shows that some prefixes really led to drawing, so the loop did not pass on empty graphs
    // alone.
    EXPECT_GT(drawn, 0u);
}

}  // namespace
}  // namespace plx
