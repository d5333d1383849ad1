#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "plx/draw_info.h"

namespace plx {
namespace {

// at() throws when the parse gave fewer commands than expected, so the test fails instead of
// reading past the end.
const DrawCmd& Cmd(const DrawInfo& info, std::size_t i) {
    return *info.m_commands.at(i).second;
}
// The reference cast throws std::bad_cast if the command is of another type, so each use also
// checks the type.
template <typename T>
const T& As(const DrawInfo& info, std::size_t i) {
    return dynamic_cast<const T&>(Cmd(info, i));
}
std::vector<std::int32_t> Types(const DrawInfo& info) {
    std::vector<std::int32_t> types;
    for (const auto& [type, command] : info.m_commands) {
        types.push_back(type);
    }
    return types;
}

struct XdotCase {
    const char* text;
    std::vector<std::int32_t> types;
    Rect bounds;
    // Separate from the rectangle's own value: a lone text leaves all-zero bounds, yet this flag
    // is false because a command was added. When it is true, the test does not compare the bounds.
    bool boundsEmpty;
};

class ParseXdotTest : public testing::TestWithParam<XdotCase> {};

TEST_P(ParseXdotTest, MakesTheCommands) {
    DrawInfo info;
    info.ParseXdot(GetParam().text);
    EXPECT_EQ(Types(info), GetParam().types);
    EXPECT_EQ(info.m_boundsEmpty, GetParam().boundsEmpty);
    if (!GetParam().boundsEmpty) {
        EXPECT_EQ(info.m_bounds, GetParam().bounds);
    }
}

// What a polygon without points leaves as the bounds. Joined with a real box it changes nothing:
// "e 1 1 1 1 P 0" still gives {0, 0, 2, 2}.
constexpr Rect kInverted = Rect::Inverted();

INSTANTIATE_TEST_SUITE_P(
    Operations, ParseXdotTest,
    testing::Values(
        XdotCase{"e 27 18 27 18", {DRAW_CMD_ELLIPSE}, {0, 0, 54, 36}, false},
        XdotCase{"P 3 0 0 10 0 5 8", {DRAW_CMD_POLYGON}, {0, 0, 10, 8}, false},
        XdotCase{
            "B 4 0 0 1 1 2 2 3 3 L 2 0 0 3 3", {DRAW_CMD_BEZIER, DRAW_CMD_POLYLINE}, {0, 0, 3, 3}, false},
        XdotCase{"", {}, {}, true}, XdotCase{"   \n ", {}, {}, true},
        XdotCase{"P 0", {DRAW_CMD_POLYGON}, kInverted, false},
        XdotCase{"e 1 1 1 1 P 0", {DRAW_CMD_ELLIPSE, DRAW_CMD_POLYGON}, {0, 0, 2, 2}, false},
        // A text has empty bounds until drawn: it neither widens nor empties the list's bounds.
        XdotCase{"T 10 20 0 30 5 -Hello e 5 5 1 1", {DRAW_CMD_TEXT, DRAW_CMD_ELLIPSE}, {4, 4, 6, 6}, false},
        XdotCase{"e 5 5 1 1 T 10 20 0 30 5 -Hello", {DRAW_CMD_ELLIPSE, DRAW_CMD_TEXT}, {4, 4, 6, 6}, false},
        // Graphviz writes decimals; they round to the nearest layout unit.
        XdotCase{"e 108.6 121 27 18.5", {DRAW_CMD_ELLIPSE}, {82, 102, 136, 140}, false},
        XdotCase{"L 2 -0.4 -0.6 2.49 2.5", {DRAW_CMD_POLYLINE}, {0, -1, 2, 3}, false},
        // Style operations take their counted strings whole, whatever letters they hold.
        XdotCase{"c 5 -black e 27 18 27 18", {DRAW_CMD_ELLIPSE}, {0, 0, 54, 36}, false},
        XdotCase{"c 9 -#fffffe00 C 7 -#ffffff P 4 0 0 0 178 169.6 178 169.6 0 ",
                 {DRAW_CMD_POLYGON},
                 {0, 0, 170, 178},
                 false},
        XdotCase{
            "F 14 11 -Times-Roman c 7 -#000000 T 117.6 154.8 0 53 7 -Cluster ", {DRAW_CMD_TEXT}, {}, false},
        XdotCase{"S 15 -setlinewidth(2) t 3 e 1 1 1 1", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"C 46 -[99 77.5 99 113.5 2 0 7 -#ff0000 1 7 -#0000ff] E 99 95.5 27 18 ",
                 {DRAW_CMD_ELLIPSE},
                 {72, 78, 126, 114},
                 false},
        // An image fills its box.
        XdotCase{
            "I 0 0 10 10 7 -pic.png e 1 1 1 1", {DRAW_CMD_IMAGE, DRAW_CMD_ELLIPSE}, {0, 0, 10, 10}, false},
        // Letters that are no operation, stray digits and signs are skipped one by one.
        XdotCase{"x 7 + e 1 1 1 1", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        // Broken lists keep the commands completed before the break.
        XdotCase{"e 1 1 1 1 P 3 0 0 1 1", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 P -2 0 0", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 P 99999999 0 0", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 T 0 0 0 5 20 -short", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 e 1 1 x 1", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 c 30 -#ff", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 e 1e300 1 1 1", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false},
        XdotCase{"e 1 1 1 1 L 1 .", {DRAW_CMD_ELLIPSE}, {0, 0, 2, 2}, false}));

TEST(ParseXdotTest, FilledFlagFollowsTheLetterCase) {
    DrawInfo info;
    // A point count followed by that many x y pairs completes an operation, so a single point is
    // enough for each shape here.
    info.ParseXdot("E 27 18 27 18 e 27 18 27 18 P 1 0 0 p 1 0 0 b 1 0 0 B 1 0 0");
    ASSERT_EQ(info.m_commands.size(), 6u);
    EXPECT_TRUE(As<DrawCmdEllipse>(info, 0).m_filled);
    EXPECT_FALSE(As<DrawCmdEllipse>(info, 1).m_filled);
    EXPECT_EQ(As<DrawCmdEllipse>(info, 0).m_rect, (Rect{0, 0, 54, 36}));
    EXPECT_TRUE(As<DrawCmdPolygon>(info, 2).m_filled);
    EXPECT_FALSE(As<DrawCmdPolygon>(info, 3).m_filled);
    EXPECT_EQ(info.m_commands[4].first, DRAW_CMD_BEZIER);
    // xdot's "b" is a filled B-spline (rounded boxes, wedges), "B" a line.
    EXPECT_TRUE(As<DrawCmdBezier>(info, 4).m_filled);
    EXPECT_FALSE(As<DrawCmdBezier>(info, 5).m_filled);
}

TEST(ParseXdotTest, TextTakesExactlyItsCountedBytes) {
    DrawInfo info;
    // After x, y, justification and width come the byte count and a '-' that opens the text
    // without belonging to it. In "9 ->= 10.000" the nine bytes are ">= 10.000", spaces included.
    // The count, not a blank or a letter, decides where the next operation starts.
    info.ParseXdot(
        "T 10 20 0 30 5 -Hello T 10 20 -1 30 7 -a b c d T 1 2 1 3 9 ->= 10.000 T 0 0 0 0 3 -\xc3\xa9x");
    ASSERT_EQ(info.m_commands.size(), 4u);
    const auto& hello = As<DrawCmdText>(info, 0);
    EXPECT_EQ(hello.m_text, "Hello");
    EXPECT_EQ(hello.m_x, 10);
    EXPECT_EQ(hello.m_y, 20);
    EXPECT_EQ(hello.m_justification, 0);
    // The parsed width is not taken as an extent, so the bounds stay zero until the text is drawn.
    EXPECT_FALSE(hello.m_extentKnown);
    EXPECT_EQ(hello.GetBounds(), Rect{});
    EXPECT_EQ(As<DrawCmdText>(info, 1).m_text, "a b c d");
    EXPECT_EQ(As<DrawCmdText>(info, 1).m_justification, -1);
    EXPECT_EQ(As<DrawCmdText>(info, 2).m_text, ">= 10.000");
    EXPECT_EQ(As<DrawCmdText>(info, 3).m_text, "\xc3\xa9x");  // a byte count, not a character count
}

// Every prefix of a real list, and random bytes, end cleanly with the commands completed so far.
TEST(ParseXdotTest, PrefixesAndNoiseNeverBreakTheReader) {
    const std::string real =
        "S 5 -solid c 7 -#000000 C 7 -#000000 P 3 112.1 62.18 108.6 52.18 105.1 62.18 "
        "F 14 11 -Times-Roman c 7 -#000000 T 117.6 154.8 0 53 7 -Cluster B 4 1 2 3 4 5 6 7 8 ";
    std::size_t previous = 0;
    for (std::size_t n = 0; n <= real.size(); ++n) {
        DrawInfo info;
        // The view shares storage with the full list and has no terminator at its end, so a reader
        // that ran past the given length would pick up the characters that follow.
        info.ParseXdot(std::string_view(real).substr(0, n));
        // Each pass starts with a new info, so one more character may complete a command but must
        // never lose an earlier one.
        EXPECT_GE(info.m_commands.size(), previous) << n;
        previous = info.m_commands.size();
    }
    // The polygon, the text and the curve; the style operations between them make no commands.
    EXPECT_EQ(previous, 3u);

    // A fixed seed repeats the same noise on every run, so a failing round can be reproduced.
    std::mt19937 random(6);
    const std::string alphabet = "EePpLBbTcCFStI -0123456789.#\n";
    for (int round = 0; round < 2000; ++round) {
        std::string noise(static_cast<std::size_t>(random() % 64), ' ');
        for (char& c : noise) {
            // Odd rounds use arbitrary bytes. Even rounds draw from operation letters, digits and
            // signs, which get further into the operand parsing.
            c = round % 2 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        DrawInfo info;
        info.ParseXdot(noise);
        for (const auto& [type, command] : info.m_commands) {
            // The range check relies on the ellipse having the lowest command type and the text
            // the highest.
            EXPECT_GE(type, DRAW_CMD_ELLIPSE);
            EXPECT_LE(type, DRAW_CMD_TEXT);
        }
    }
}

TEST(DrawInfoTest, CopyClonesAndClearEmpties) {
    // The arguments are owner, kind and index; the copy must carry over the last two.
    DrawInfo info(nullptr, 1, 3);
    info.ParseXdot("e 1 1 1 1 T 1 2 0 3 2 -ab");
    DrawInfo copy(info);
    ASSERT_EQ(copy.m_commands.size(), 2u);
    // Commands are held by pointer, so the copy needs its own objects. That is why clearing the
    // source below leaves both commands in the copy.
    EXPECT_NE(copy.m_commands[0].second.get(), info.m_commands[0].second.get());
    EXPECT_EQ(As<DrawCmdText>(copy, 1).m_text, "ab");
    EXPECT_EQ(copy.m_index, 3);
    EXPECT_EQ(copy.m_kind, 1);
    info.Clear();
    EXPECT_TRUE(info.m_commands.empty());
    EXPECT_TRUE(info.m_boundsEmpty);
    EXPECT_EQ(info.m_bounds, Rect{});
    EXPECT_EQ(copy.m_commands.size(), 2u);
}

TEST(HitTestTest, ShapesAndTolerance) {
    const DrawCmdEllipse ellipse({0, 0, 20, 10}, false);
    EXPECT_TRUE(ellipse.HitTest({10, 5}, 0));
    // A corner of the bounding box, which lies outside the ellipse itself.
    EXPECT_FALSE(ellipse.HitTest({20, 10}, 0));
    // One unit past the right end at x 20, so within the tolerance of 2.
    EXPECT_TRUE(ellipse.HitTest({21, 5}, 2));

    const DrawCmdPolygon square({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    EXPECT_TRUE(square.HitTest({5, 5}, 0));
    EXPECT_FALSE(square.HitTest({15, 5}, 0));
    EXPECT_FALSE(square.HitTest({1, 5}, 2));  // inside, but within the tolerance of an edge

    const DrawCmdPolyline line({{0, 0}, {10, 0}});
    // Grown by the tolerance of 1, the line's bounds {0, 0, 10, 0} become {-1, -1, 11, 1}. That
    // includes y -1 but not y 1.
    EXPECT_TRUE(line.HitTest({5, -1}, 1));
    EXPECT_FALSE(line.HitTest({5, 1}, 1));  // grown bounds exclude their right and bottom edges
    EXPECT_TRUE(line.HitTest({-1, 0}, 1));  // beyond the end, near the end point
    EXPECT_FALSE(line.HitTest({5, -3}, 1));

    // Halfway along, x is (0 + 0 + 30 + 10) / 8 = 5 and y is (0 + 30 + 30 + 0) / 8 = 7.5. So (5,
    // 7) is half a unit from the curve and (5, 2) is 5.5 away.
    const DrawCmdBezier curve({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    EXPECT_TRUE(curve.HitTest({5, 7}, 1));  // the curve's top lies at y 7.5
    EXPECT_FALSE(curve.HitTest({5, 2}, 1));
    // Differences between these coordinates do not fit in an int, so the curve arithmetic has to
    // be done in a wider type. Halfway along, both coordinates average to -0.5 and the curve runs
    // along y there, so (3, 1000) misses it by about 3.5.
    const DrawCmdBezier huge(
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}});
    EXPECT_FALSE(huge.HitTest({3, 1000}, 0));

    DrawCmdText text(0, 0, "x", 0);
    EXPECT_FALSE(text.HitTest({0, 0}, 0));  // no extent before it is drawn
    // Set by hand, as nothing is drawn here. The left and top edges belong to the extent, the
    // right edge does not, so x 10 misses.
    text.m_extent = {0, -2, 10, 8};
    EXPECT_TRUE(text.HitTest({0, -2}, 0));
    EXPECT_FALSE(text.HitTest({10, 0}, 0));
}

}  // namespace
}  // namespace plx
