/*
 * Checks how drawing styles come out of attribute text. The first tests cover the enum parsers and
 * the rules by which SetFromAttributes fills a DrawStyle from an AttribList, with StyleOf as the
 * shortcut. The later ones go through DrawInfo::Setup, which reads a whole draw string, splits it
 * into commands and lays the string's own colours, fonts and line styles over the attribute rules.
 * Precedence is the common thread: built-in fallback, then plain attribute, then draw operation,
 * then `_plx_` attribute.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plx/attrib_list.h"
#include "plx/draw_info.h"
#include "plx/draw_style.h"

namespace plx {
namespace {

// A name has to match to the letter. One trailing space turns a dash into the solid pen, and lower
// case turns a horizontal hatch into a clear fill, so a misspelt name quietly yields the default
// of its enum.
TEST(StyleEnumTest, NamesParseExactly) {
    EXPECT_EQ(ParsePenStyle("PEN_STYLE_DASH_DOT_DOT"), PEN_STYLE_DASH_DOT_DOT);
    EXPECT_EQ(ParsePenStyle("PEN_STYLE_NULL"), PEN_STYLE_NULL);
    EXPECT_EQ(ParsePenStyle("PEN_STYLE_DASH "), PEN_STYLE_SOLID);
    EXPECT_EQ(ParseFillStyle("FILL_STYLE_HORZ"), FILL_STYLE_HORZ);
    EXPECT_EQ(ParseFillStyle("fill_style_horz"), FILL_STYLE_CLEAR);
    EXPECT_EQ(ParseFillStyle("FILL_STYLE_SOLID"), FILL_STYLE_SOLID);
    EXPECT_EQ(ParseFontFamily("FONT_FAMILY_SWISS"), FONT_FAMILY_SWISS);
    EXPECT_EQ(ParseFontFamily("swiss"), FONT_FAMILY_ROMAN);
    EXPECT_EQ(ParseFontStyle("FONT_STYLE_BOLD_ITALIC"), FONT_STYLE_BOLD_ITALIC);
    EXPECT_EQ(ParseFontStyle(""), FONT_STYLE_REGULAR);
}

AttribList Attributes(std::vector<std::pair<std::string, std::string>> entries) {
    AttribList list;
    for (auto& [k, v] : entries) {
        list[k] = v;
    }
    return list;
}

// The name decides which font attributes count, and the kind decides the fallback fill. The
// defaults stand for a main drawing of kind 0.
DrawStyle StyleOf(const AttribList& attributes, const char* name = "_draw_", std::int32_t kind = 0) {
    DrawStyle s;
    s.SetFromAttributes(attributes, name, kind);
    return s;
}

TEST(StyleRulesTest, DefaultsOfANewStyle) {
    // No attributes have been applied yet. The clear white fill here differs from what
    // SetFromAttributes leaves behind even for an empty list, which is a solid fill.
    const DrawStyle s;
    EXPECT_EQ(s.m_penColor, 0u);
    EXPECT_EQ(s.m_penStyle, PEN_STYLE_SOLID);
    EXPECT_EQ(s.m_penWidth, 1);
    EXPECT_EQ(s.m_fillColor, MakeColor(255, 255, 255));
    EXPECT_EQ(s.m_fillStyle, FILL_STYLE_CLEAR);
    EXPECT_EQ(s.m_fontFamily, FONT_FAMILY_ROMAN);
    EXPECT_EQ(s.m_fontSize, 14);
}

TEST(StyleRulesTest, FillColourFallsBackByKind) {
    const AttribList none;
    // With neither "fillcolor" nor "color" present, kind 0 falls back to light grey and kinds 1
    // and 2 to black.
    EXPECT_EQ(StyleOf(none, "_draw_", 0).m_fillColor, MakeColor(211, 211, 211));
    EXPECT_EQ(StyleOf(none, "_draw_", 1).m_fillColor, 0u);
    EXPECT_EQ(StyleOf(none, "_draw_", 2).m_fillColor, 0u);
    EXPECT_EQ(StyleOf(none).m_fillStyle, FILL_STYLE_SOLID);
    // "color" stands in for a missing "fillcolor" and loses to it when both are given. Red equals
    // 255 because the red channel sits in the lowest byte of a colour value.
    EXPECT_EQ(StyleOf(Attributes({{"color", "red"}})).m_fillColor, 255u);
    EXPECT_EQ(StyleOf(Attributes({{"color", "red"}, {"fillcolor", "blue"}})).m_fillColor,
              MakeColor(0, 0, 255));
}

TEST(StyleRulesTest, StyleWordsAndPlxAttributes) {
    // The words of a style list act on different fields: "dashed" picks the pen style while "bold"
    // only widens the pen from 1 to 3.
    const DrawStyle dashedBold = StyleOf(Attributes({{"style", "dashed,bold"}}));
    EXPECT_EQ(dashedBold.m_penStyle, PEN_STYLE_DASH);
    EXPECT_EQ(dashedBold.m_penWidth, 3);
    EXPECT_EQ(StyleOf(Attributes({{"style", "dashed,bold"}, {"_plx_penwidth", "5"}})).m_penWidth, 5);
    // A doubled space between words is harmless, and of two words that set the same field the
    // later one wins.
    EXPECT_EQ(StyleOf(Attributes({{"style", "dotted  solid"}})).m_penStyle, PEN_STYLE_SOLID);
    EXPECT_EQ(StyleOf(Attributes({{"style", "dotted"}, {"_plx_penstyle", "PEN_STYLE_NULL"}})).m_penStyle,
              PEN_STYLE_NULL);
    // Text that is not a number gives width 0, not the default of 1.
    EXPECT_EQ(StyleOf(Attributes({{"_plx_penwidth", "wide"}})).m_penWidth, 0);
    EXPECT_EQ(StyleOf(Attributes({{"_plx_fillstyle", "FILL_STYLE_HORZ"}})).m_fillStyle, FILL_STYLE_HORZ);
    // A value that fails to parse still replaces the rule's result: the fill becomes clear,
    // whereas leaving the attribute out would give solid.
    EXPECT_EQ(StyleOf(Attributes({{"_plx_fillstyle", "Fill_Style_Horz"}})).m_fillStyle, FILL_STYLE_CLEAR);
}

TEST(StyleRulesTest, LabelDrawingsUseTheLabelFontAttributes) {
    const AttribList edge = Attributes({{"fontsize", "20"},
                                        {"fontname", "Courier"},
                                        {"fontcolor", "red"},
                                        {"_plx_fontstyle", "FONT_STYLE_BOLD"},
                                        {"labelfontcolor", "blue"},
                                        {"_plx_labelfontfamily", "FONT_FAMILY_SWISS"}});
    const DrawStyle label = StyleOf(edge, "_hldraw_", 1);
    // A head label takes nothing from the edge's plain font attributes. Without "labelfontsize"
    // the size is 11 and not the edge's 20, and the bold style set for the main label does not
    // carry over either.
    EXPECT_EQ(label.m_fontSize, 11);
    EXPECT_EQ(label.m_fontName, "");
    EXPECT_EQ(label.m_fontColor, MakeColor(0, 0, 255));
    EXPECT_EQ(label.m_fontFamily, FONT_FAMILY_SWISS);
    EXPECT_EQ(label.m_fontStyle, FONT_STYLE_REGULAR);
    EXPECT_EQ(StyleOf(Attributes({{"labelfontsize", "9"}}), "_tldraw_", 1).m_fontSize, 9);

    // The main label of the same edge reads the plain attributes, and the label family leaves it
    // untouched, so it stays roman.
    const DrawStyle main = StyleOf(edge, "_ldraw_", 1);
    EXPECT_EQ(main.m_fontSize, 20);
    EXPECT_EQ(main.m_fontName, "Courier");
    EXPECT_EQ(main.m_fontColor, 255u);
    EXPECT_EQ(main.m_fontFamily, FONT_FAMILY_ROMAN);
    EXPECT_EQ(main.m_fontStyle, FONT_STYLE_BOLD);
}

// The xdot style operations say what Graphviz drew with; the attribute rules fill in the rest and the `_plx_`
// attributes still have the last word.
TEST(StyleRulesTest, XdotOperationsOverlayTheAttributeRules) {
    DrawInfo info(nullptr, 0, 0);
    const AttribList attributes =
        Attributes({{"_draw_", "S 6 -dashed c 7 -#00ff00 C 7 -#0000ff P 3 0 0 10 0 5 8 "},
                    {"style", "dotted,bold"},
                    {"fontname", "Helvetica"},
                    {"_plx_fillstyle", "FILL_STYLE_CROSS"}});
    info.Setup(attributes, "_draw_");
    // S, c and C only change the drawing state. P is the one operation that draws, hence a single
    // command.
    ASSERT_EQ(info.m_commands.size(), 1u);
    const DrawStyle& s = info.m_style;
    EXPECT_EQ(s.m_penStyle, PEN_STYLE_DASH);
    // The operations name a dash but no width, so the 3 comes from "bold" in the style attribute,
    // while "dotted" from that same attribute is overruled by the dash.
    EXPECT_EQ(s.m_penWidth, 3);
    EXPECT_EQ(s.m_penColor, MakeColor(0, 255, 0));
    EXPECT_EQ(s.m_fillColor, MakeColor(0, 0, 255));
    EXPECT_EQ(s.m_fillStyle, FILL_STYLE_CROSS);
    EXPECT_EQ(s.m_fontName, "Helvetica");

    // Here the two sources disagree about the same field, and the `_plx_` pen style beats the dash
    // from the draw string.
    DrawInfo plx(nullptr, 1, 0);
    plx.Setup(Attributes({{"_draw_", "S 6 -dashed L 2 0 0 1 1"}, {"_plx_penstyle", "PEN_STYLE_DOT"}}),
              "_draw_");
    EXPECT_EQ(plx.m_style.m_penStyle, PEN_STYLE_DOT);
}

TEST(StyleRulesTest, EachRunOfCommandsKeepsItsOwnStyle) {
    // An edge of colour "red:blue" and an HTML label: one list, several colours and fonts.
    DrawInfo info(nullptr, 1, 0);
    info.Setup(
        Attributes({{"_draw_",
                     "c 7 -#ff0000 B 4 0 0 1 1 2 2 3 3 c 7 -#0000ff B 4 0 1 1 2 2 3 3 4 "
                     "F 14 11 -Times-Roman t 1 T 5 5 -1 9 1 -x F 10 11 -Times-Roman t 2 T 9 5 -1 9 1 -y "
                     "S 17 -setlinewidth(2.6) c 9 -#ff000000 C 9 -#00000000 E 5 5 1 1"}}),
        "_draw_");
    // Two B, two T and one E make five commands; the colour, font and style operations between
    // them are not counted.
    ASSERT_EQ(info.m_commands.size(), 5u);
    const auto style = [&](std::size_t i) { return info.GetStyle(*info.m_commands[i].second); };
    EXPECT_EQ(style(0).m_penColor, 255u);
    EXPECT_EQ(style(1).m_penColor, MakeColor(0, 0, 255));
    // No colour operation stands between the second curve and the text, so the text takes the blue
    // pen colour still in force. The operand of "t" is a set of flags: 1 is bold and 2 is italic.
    EXPECT_EQ(style(2).m_fontColor, MakeColor(0, 0, 255));
    EXPECT_EQ(style(2).m_fontStyle, FONT_STYLE_BOLD);
    EXPECT_EQ(style(2).m_fontSize, 14);
    EXPECT_EQ(style(2).m_fontName, "Times-Roman");
    EXPECT_EQ(style(3).m_fontStyle, FONT_STYLE_ITALIC);
    EXPECT_EQ(style(3).m_fontSize, 10);
    // A line width of 2.6 is stored as the whole number 3.
    EXPECT_EQ(style(4).m_penWidth, 3);
    EXPECT_EQ(style(4).m_penStyle, PEN_STYLE_NULL);  // alpha 0: not drawn
    EXPECT_EQ(style(4).m_fillStyle, FILL_STYLE_CLEAR);
    // The style of the whole drawing is that of its first command. The five commands all look
    // different, so five styles are stored.
    EXPECT_EQ(info.m_style, style(0));
    EXPECT_EQ(info.GetStyleCount(), 5u);
}

TEST(StyleRulesTest, GraphBackgroundFillsWhiteNotBlack) {
    // The root's background polygon of real output; without the "C" the subgraph default fill would be black.
    DrawInfo info(nullptr, 2, 0);
    info.Setup(Attributes({{"_draw_", "c 9 -#fffffe00 C 7 -#ffffff P 4 0 0 0 178 169.6 178 169.6 0 "}}),
               "_draw_");
    ASSERT_EQ(info.m_commands.size(), 1u);
    // The fill is opaque white and stays solid, while the pen colour ends in alpha 00 and so turns
    // the outline off.
    EXPECT_EQ(info.m_style.m_fillColor, MakeColor(255, 255, 255));
    EXPECT_EQ(info.m_style.m_fillStyle, FILL_STYLE_SOLID);
    EXPECT_EQ(info.m_style.m_penStyle, PEN_STYLE_NULL);
}

}  // namespace
}  // namespace plx
