/*
 * Turns textual attributes into a DrawStyle, the pen, fill and font for one list of drawing
 * commands. SetFromAttributes starts from the defaults and works through the attributes in a fixed
 * order, where a later step overrides an earlier one. StyleOverlay::Apply then copies such a
 * finished style and lays the values given by drawing operations over it. Both run the same
 * ApplyPlx helpers after their own pen, fill and font style steps, so a `_plx_` setting outranks
 * either source. Names become enumerators through the tables and ParseEnum, numbers through
 * TextToInt.
 */
#include "plx/draw_style.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "plx/attrib_list.h"
#include "plx/color.h"

namespace plx {
namespace {

// Rows are tried in order and the first equal name wins. Text that matches none, such as
// "pen_style_dash" in lower case, comes back as the caller's fallback and not as an error.
template <typename E, std::size_t N>
E ParseEnum(std::string_view text, const std::array<std::pair<std::string_view, E>, N>& names, E fallback) {
    for (const auto& [name, value] : names) {
        if (text == name) {
            return value;
        }
    }
    return fallback;
}

// The count is written out, so a new row needs a new count: too small fails to compile, too large
// leaves a trailing row with an empty name and value 0.
constexpr std::array<std::pair<std::string_view, PenStyle>, 6> kPenStyles{{
    {"PEN_STYLE_SOLID", PEN_STYLE_SOLID},
    {"PEN_STYLE_DASH", PEN_STYLE_DASH},
    {"PEN_STYLE_DOT", PEN_STYLE_DOT},
    {"PEN_STYLE_DASH_DOT", PEN_STYLE_DASH_DOT},
    {"PEN_STYLE_DASH_DOT_DOT", PEN_STYLE_DASH_DOT_DOT},
    {"PEN_STYLE_NULL", PEN_STYLE_NULL},
}};

constexpr std::array<std::pair<std::string_view, FillStyle>, 8> kFillStyles{{
    {"FILL_STYLE_SOLID", FILL_STYLE_SOLID},
    {"FILL_STYLE_CLEAR", FILL_STYLE_CLEAR},
    {"FILL_STYLE_DIAG", FILL_STYLE_DIAG},
    {"FILL_STYLE_BACK_DIAG", FILL_STYLE_BACK_DIAG},
    {"FILL_STYLE_CROSS", FILL_STYLE_CROSS},
    {"FILL_STYLE_DIAG_CROSS", FILL_STYLE_DIAG_CROSS},
    {"FILL_STYLE_HORZ", FILL_STYLE_HORZ},
    {"FILL_STYLE_VERT", FILL_STYLE_VERT},
}};

constexpr std::array<std::pair<std::string_view, FontFamily>, 5> kFontFamilies{{
    {"FONT_FAMILY_DECORATIVE", FONT_FAMILY_DECORATIVE},
    {"FONT_FAMILY_MODERN", FONT_FAMILY_MODERN},
    {"FONT_FAMILY_ROMAN", FONT_FAMILY_ROMAN},
    {"FONT_FAMILY_SCRIPT", FONT_FAMILY_SCRIPT},
    {"FONT_FAMILY_SWISS", FONT_FAMILY_SWISS},
}};

constexpr std::array<std::pair<std::string_view, FontStyle>, 4> kFontStyles{{
    {"FONT_STYLE_REGULAR", FONT_STYLE_REGULAR},
    {"FONT_STYLE_BOLD", FONT_STYLE_BOLD},
    {"FONT_STYLE_ITALIC", FONT_STYLE_ITALIC},
    {"FONT_STYLE_BOLD_ITALIC", FONT_STYLE_BOLD_ITALIC},
}};

// The value of a present attribute, or none: one lookup where Has and Get would take two.
const std::string* Find(const AttribList& attributes, std::string_view name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

bool IsLabelDraw(std::string_view attributeName) {
    return attributeName == "_hldraw_" || attributeName == "_tldraw_";
}

// The `_plx_` settings, which have the last word over the xdot style operations too.
void ApplyPlxPen(DrawStyle& style, const AttribList& attributes) {
    if (const std::string* v = Find(attributes, "_plx_penstyle")) {
        // A present but unknown name still replaces the style: `_plx_penstyle` set to "wavy" turns
        // a dashed pen solid, since ParsePenStyle falls back to PEN_STYLE_SOLID.
        style.m_penStyle = ParsePenStyle(*v);
    }
    if (const std::string* v = Find(attributes, "_plx_penwidth")) {
        style.m_penWidth = TextToInt(*v);
    }
}

void ApplyPlxFill(DrawStyle& style, const AttribList& attributes) {
    if (const std::string* v = Find(attributes, "_plx_fillstyle")) {
        style.m_fillStyle = ParseFillStyle(*v);
    }
}

void ApplyPlxFontStyle(DrawStyle& style, const AttribList& attributes, std::string_view attributeName) {
    // The label attribute is no first choice with a fallback: for `_hldraw_`, `_plx_fontstyle` is
    // not read even when `_plx_labelfontstyle` is absent.
    const char* name = IsLabelDraw(attributeName) ? "_plx_labelfontstyle" : "_plx_fontstyle";
    if (const std::string* v = Find(attributes, name)) {
        style.m_fontStyle = ParseFontStyle(*v);
    }
}

}  // namespace

PenStyle ParsePenStyle(std::string_view text) {
    return ParseEnum(text, kPenStyles, PEN_STYLE_SOLID);
}
FillStyle ParseFillStyle(std::string_view text) {
    return ParseEnum(text, kFillStyles, FILL_STYLE_CLEAR);
}
FontFamily ParseFontFamily(std::string_view text) {
    return ParseEnum(text, kFontFamilies, FONT_FAMILY_ROMAN);
}
FontStyle ParseFontStyle(std::string_view text) {
    return ParseEnum(text, kFontStyles, FONT_STYLE_REGULAR);
}

std::int32_t TextToInt(std::string_view text) {
    // strtol rather than atoi: the same reading, but an out-of-range value saturates instead of being
    // undefined.
    const std::string s(text);
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    // Where long has 64 bits, "3000000000" is read in full and has to be held at 2147483647 here,
    // as a bare cast would wrap it to a negative number.
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(v);
}

void DrawStyle::SetFromAttributes(const AttribList& attributes, std::string_view attributeName,
                                  std::int32_t kind) {
    *this = DrawStyle();
    const std::string* scheme = Find(attributes, "colorscheme");
    const std::string_view schemeName = scheme != nullptr ? std::string_view(*scheme) : std::string_view();
    // A colour list gives a single pen or brush its first colour.
    const auto colorOf = [&](const std::string& text) {
        return ParseColor(FirstColorOfList(text), schemeName);
    };
    const auto invisible = [](const std::string& text) { return IsInvisibleColor(FirstColorOfList(text)); };

    const std::string* color = Find(attributes, "color");
    if (color != nullptr) {
        m_penColor = colorOf(*color);
    }
    if (const std::string* style = Find(attributes, "style")) {
        std::string words = *style;
        // Commas become blanks so that the stream splits on both: "dashed,bold" yields a dashed
        // pen of width 3. Words apply left to right, so "dashed,dotted" ends dotted, and words not
        // listed are skipped.
        for (char& c : words) {
            if (c == ',') {
                c = ' ';
            }
        }
        std::istringstream in(words);
        for (std::string word; in >> word;) {
            if (word == "solid") {
                m_penStyle = PEN_STYLE_SOLID;
            } else if (word == "dashed") {
                m_penStyle = PEN_STYLE_DASH;
            } else if (word == "dotted") {
                m_penStyle = PEN_STYLE_DOT;
            } else if (word == "bold") {
                m_penWidth = 3;
            }
        }
    }
    const bool penInvisible = color != nullptr && invisible(*color);
    // This follows the style words so that "dashed" cannot bring back a pen whose colour is
    // invisible; `_plx_penstyle`, applied next, still can.
    if (penInvisible) {
        m_penStyle = PEN_STYLE_NULL;
    }
    ApplyPlxPen(*this, attributes);

    bool fillInvisible = false;
    if (const std::string* v = Find(attributes, "fillcolor")) {
        m_fillColor = colorOf(*v);
        fillInvisible = invisible(*v);
    } else if (color != nullptr) {
        // Without "fillcolor" the fill shares the pen's colour and its invisibility; with neither,
        // kind 0 gets light grey and other kinds black.
        m_fillColor = m_penColor;
        fillInvisible = penInvisible;
    } else {
        m_fillColor = kind == 0 ? kColorLightGrey : kColorBlack;
    }
    // This replaces the FILL_STYLE_CLEAR that a fresh DrawStyle holds, so it has to precede
    // ApplyPlxFill or it would undo that setting.
    m_fillStyle = fillInvisible ? FILL_STYLE_CLEAR : FILL_STYLE_SOLID;
    ApplyPlxFill(*this, attributes);

    const bool label = IsLabelDraw(attributeName);
    // Label text starts at 11 instead of 14; a size attribute replaces either further down, and
    // one without digits gives 0.
    if (label) {
        m_fontSize = 11;
    }
    const char* familyName = label ? "_plx_labelfontfamily" : "_plx_fontfamily";
    const char* faceName = label ? "labelfontname" : "fontname";
    const char* colorName = label ? "labelfontcolor" : "fontcolor";
    const char* sizeName = label ? "labelfontsize" : "fontsize";
    m_fontFamily = FONT_FAMILY_ROMAN;
    if (const std::string* v = Find(attributes, familyName)) {
        m_fontFamily = ParseFontFamily(*v);
    }
    if (const std::string* v = Find(attributes, faceName)) {
        m_fontName = *v;
    }
    if (const std::string* v = Find(attributes, colorName)) {
        m_fontColor = colorOf(*v);
        m_fontInvisible = invisible(*v);
    }
    if (const std::string* v = Find(attributes, sizeName)) {
        m_fontSize = TextToInt(*v);
    }
    ApplyPlxFontStyle(*this, attributes, attributeName);
}

DrawStyle StyleOverlay::Apply(const DrawStyle& base, const AttribList& attributes,
                              std::string_view attributeName) const {
    DrawStyle s = base;
    if (m_hasPenColor) {
        // xdot has one drawing colour: lines and text alike take it.
        s.m_penColor = m_penColor;
        s.m_fontColor = m_penColor;
        s.m_fontInvisible = m_penInvisible;
    }
    if (m_hasPenStyle) {
        s.m_penStyle = m_penStyle;
    }
    // Checked after the pen style, so a dashed style with an invisible pen colour still ends as
    // PEN_STYLE_NULL.
    if (m_penInvisible) {
        s.m_penStyle = PEN_STYLE_NULL;
    }
    if (m_hasPenWidth) {
        s.m_penWidth = m_penWidth;
    }
    if (m_hasFillColor) {
        s.m_fillColor = m_fillColor;
        // Copied even when it holds nothing, so a plain fill colour also removes a gradient left
        // in the base.
        s.m_fillGradient = m_fillGradient;
        s.m_fillStyle = m_fillInvisible ? FILL_STYLE_CLEAR : FILL_STYLE_SOLID;
    }
    if (m_hasFontName) {
        s.m_fontName = m_fontName;
    }
    if (m_hasFontSize) {
        s.m_fontSize = m_fontSize;
    }
    if (m_hasFontStyle) {
        s.m_fontStyle = m_fontStyle;
    }
    // The steps above may have overwritten what these attributes put into base, so they are
    // applied again: a dashed operation with `_plx_penstyle` set to PEN_STYLE_DOT ends dotted.
    ApplyPlxPen(s, attributes);
    ApplyPlxFill(s, attributes);
    ApplyPlxFontStyle(s, attributes, attributeName);
    return s;
}

}  // namespace plx
