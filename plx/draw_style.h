#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plx/color.h"

namespace plx {

class AttribList;

enum PenStyle : std::int32_t {
    PEN_STYLE_SOLID = 0,
    PEN_STYLE_DASH = 1,
    PEN_STYLE_DOT = 2,
    PEN_STYLE_DASH_DOT = 3,
    PEN_STYLE_DASH_DOT_DOT = 4,
    PEN_STYLE_NULL = 5,
};

enum FillStyle : std::int32_t {
    FILL_STYLE_SOLID = 0,
    FILL_STYLE_CLEAR = 1,
    FILL_STYLE_DIAG = 2,
    FILL_STYLE_BACK_DIAG = 3,
    FILL_STYLE_CROSS = 4,
    FILL_STYLE_DIAG_CROSS = 5,
    FILL_STYLE_HORZ = 6,
    FILL_STYLE_VERT = 7,
};

enum FontFamily : std::int32_t {
    FONT_FAMILY_DECORATIVE = 0,
    FONT_FAMILY_MODERN = 1,
    FONT_FAMILY_ROMAN = 2,
    FONT_FAMILY_SCRIPT = 3,
    FONT_FAMILY_SWISS = 4,
};

enum FontStyle : std::int32_t {
    FONT_STYLE_REGULAR = 0,
    FONT_STYLE_BOLD = 1,
    FONT_STYLE_ITALIC = 2,
    FONT_STYLE_BOLD_ITALIC = 3,
};

// Exact, case-sensitive names; anything else gives the enumeration's default.
PenStyle ParsePenStyle(std::string_view text);
FillStyle ParseFillStyle(std::string_view text);
FontFamily ParseFontFamily(std::string_view text);
FontStyle ParseFontStyle(std::string_view text);

// A gradient fill as xdot gives it, in layout coordinates: linear from (x0, y0) to (x1, y1), or radial from
// the circle (x0, y0, r0) to the circle (x1, y1, r1); each stop a position in 0..1 and a colour.
struct Gradient {
    bool radial = false;
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    std::vector<std::pair<double, Color>> stops;
    bool operator==(const Gradient&) const = default;
};

// Pen, brush and font of one list of drawing commands.
struct DrawStyle {
    Color m_penColor = kColorBlack;
    PenStyle m_penStyle = PEN_STYLE_SOLID;
    std::int32_t m_penWidth = 1;
    Color m_fillColor = kColorWhite;
    FillStyle m_fillStyle = FILL_STYLE_CLEAR;
    FontFamily m_fontFamily = FONT_FAMILY_ROMAN;
    std::string m_fontName;
    Color m_fontColor = kColorBlack;
    std::int32_t m_fontSize = 14;
    FontStyle m_fontStyle = FONT_STYLE_REGULAR;
    // Text in a colour of alpha 0 ("#rrggbb00") is not drawn; the colour value alone cannot tell it from a
    // colour without alpha.
    bool m_fontInvisible = false;
    // A gradient the fill takes in place of m_fillColor (its first colour) where the surface can draw one.
    std::optional<Gradient> m_fillGradient;

    bool operator==(const DrawStyle&) const = default;

    // The attribute rules: resets the style, then derives it from "color", "style", "fillcolor", the font
    // attributes (their label forms for "_hldraw_" and "_tldraw_") and the `_plx_` attributes. `kind` is the
    // owner's kind (0 node, 1 edge, 2 subgraph).
    void SetFromAttributes(const AttribList& attributes, std::string_view attributeName, std::int32_t kind);
};

// What the xdot style operations of a list ("c", "C", "F", "S", "t") said up to a command. Every field says
// whether it was given; the ones given overlay the attribute rules, and `_plx_` attributes overlay them
// again.
struct StyleOverlay {
    bool m_hasPenColor = false;
    Color m_penColor = 0;
    bool m_penInvisible = false;  // a pen colour with alpha 0
    bool m_hasFillColor = false;
    Color m_fillColor = 0;
    bool m_fillInvisible = false;  // a fill colour with alpha 0
    std::optional<Gradient> m_fillGradient;
    bool m_hasPenStyle = false;
    PenStyle m_penStyle = PEN_STYLE_SOLID;
    bool m_hasPenWidth = false;
    std::int32_t m_penWidth = 1;
    bool m_hasFontName = false;
    std::string m_fontName;
    bool m_hasFontSize = false;
    std::int32_t m_fontSize = 14;
    bool m_hasFontStyle = false;
    FontStyle m_fontStyle = FONT_STYLE_REGULAR;

    bool operator==(const StyleOverlay&) const = default;

    // Applies the overlay to a style made by the attribute rules, then lets the list's `_plx_` attributes
    // have the last word again.
    DrawStyle Apply(const DrawStyle& base, const AttribList& attributes,
                    std::string_view attributeName) const;
};

// The standard text-to-integer reading used for sizes and widths: blanks, a sign, digits; nothing gives 0.
std::int32_t TextToInt(std::string_view text);

}  // namespace plx
