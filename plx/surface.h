#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "plx/color.h"
#include "plx/draw_geometry.h"
#include "plx/draw_style.h"

namespace plx {

// A pen, brush or font made by a surface; 0 is none.
using SurfaceObject = std::uint64_t;

// A geometric pen: its width is in logical units and scales with the mapping; the surface's default end caps
// and joins; no custom dashes.
struct PenSpec {
    PenStyle style = PEN_STYLE_SOLID;
    std::int32_t width = 1;
    Color color = 0;
    bool operator==(const PenSpec&) const = default;
};

enum BrushKind : std::int32_t { BRUSH_SOLID = 0, BRUSH_HOLLOW = 1, BRUSH_HATCHED = 2 };

enum HatchStyle : std::int32_t {
    HATCH_DOWN_DIAGONAL = 0,  // lines running down from left to right at 45 degrees
    HATCH_UP_DIAGONAL = 1,    // lines running up from left to right at 45 degrees
    HATCH_CROSS = 2,          // horizontal and vertical
    HATCH_DIAGONAL_CROSS = 3,
    HATCH_HORIZONTAL = 4,
    HATCH_VERTICAL = 5,
};

struct BrushSpec {
    BrushSpec() = default;
    BrushSpec(BrushKind kind_, HatchStyle hatch_, Color color_,
              std::optional<Gradient> gradient_ = std::nullopt)
        : kind(kind_), hatch(hatch_), color(color_), gradient(std::move(gradient_)) {}

    BrushKind kind = BRUSH_SOLID;
    HatchStyle hatch = HATCH_DOWN_DIAGONAL;
    Color color = 0;
    // A solid brush may carry a gradient in logical coordinates; a surface without gradients paints `color`.
    std::optional<Gradient> gradient;
    bool operator==(const BrushSpec&) const = default;
};

// A font request. A negative height asks for that character height, a positive one for that cell height, both
// in logical units. The fixed parts of the request: ANSI character set, TrueType output, proof quality.
struct FontSpec {
    std::int32_t height = 0;
    std::int32_t weight = 400;  // 400 regular, 700 bold
    bool italic = false;
    FontFamily family = FONT_FAMILY_ROMAN;
    std::string faceName;  // empty leaves the face to the surface
    bool operator==(const FontSpec&) const = default;
};

enum TextAlign : std::int32_t { TEXT_ALIGN_LEFT = 0, TEXT_ALIGN_CENTER = 1, TEXT_ALIGN_RIGHT = 2 };

struct Extent {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    bool operator==(const Extent&) const = default;
};

// The 2-D drawing operations the graph drawer paints with. Coordinates, pen widths and font heights are
// logical units; with the anisotropic mapping, device = viewport origin + (logical - window origin) *
// viewport extent / window extent, in x and y separately. Text is never mirrored by the mapping: only its
// anchor and its height are mapped.
class Surface {
public:
    virtual ~Surface() = default;

    // Every setting made after SaveDC is undone by RestoreDC with the level it returned.
    virtual int SaveDC() = 0;
    virtual void RestoreDC(int level) = 0;

    virtual void SetMapModeAnisotropic() = 0;
    virtual void SetWindowOrg(std::int32_t x, std::int32_t y) = 0;
    virtual void SetViewportOrg(std::int32_t x, std::int32_t y) = 0;
    virtual void SetWindowExt(std::int32_t cx, std::int32_t cy) = 0;
    virtual void SetViewportExt(std::int32_t cx, std::int32_t cy) = 0;
    // Turns everything drawn from now on, text included, a quarter turn counter-clockwise within a picture
    // `width` device units wide: device (x, y) becomes (y, width - x). A width of 0 turns nothing. A surface
    // that cannot turn draws upright.
    virtual void SetQuarterTurn(std::int32_t width) { (void)width; }

    virtual SurfaceObject CreatePen(const PenSpec& pen) = 0;
    virtual SurfaceObject CreateBrush(const BrushSpec& brush) = 0;
    // A stock brush that leaves interiors unpainted; never deleted.
    virtual SurfaceObject GetNullBrush() = 0;
    virtual SurfaceObject CreateFont(const FontSpec& font) = 0;
    // Returns the object of the same kind that the new one displaces.
    virtual SurfaceObject SelectObject(SurfaceObject object) = 0;
    virtual void DeleteObject(SurfaceObject object) = 0;

    // Pixels per inch, vertically.
    virtual std::int32_t GetVerticalResolution() = 0;

    virtual void SetTextColor(Color color) = 0;
    virtual void SetBkModeTransparent() = 0;
    // Text is always anchored on its baseline; the alignment picks the left edge, centre or right edge.
    virtual void SetTextAlign(TextAlign align) = 0;

    // Outline with the pen, interior with the brush.
    virtual void Ellipse(const Rect& rect) = 0;
    virtual void Polygon(std::span<const Point> points) = 0;
    // Open lines with the pen.
    virtual void Polyline(std::span<const Point> points) = 0;
    // 1 + 3k points: k joined cubic segments with the pen.
    virtual void PolyBezier(std::span<const Point> points) = 0;
    // The same curve closed: outline with the pen, interior with the brush. A surface that cannot fill a
    // curve draws its outline.
    virtual void FilledBezier(std::span<const Point> points) { PolyBezier(points); }
    // The bytes of the text (UTF-8) with the selected font, colour and alignment.
    virtual void TextOut(std::int32_t x, std::int32_t y, std::string_view text) = 0;
    // The logical width the texts drawn from now on must fill, as the layout measured them; 0 lets each take
    // the width its font gives it. A surface that cannot stretch text keeps its own widths.
    virtual void SetTextWidth(std::int32_t width) { (void)width; }
    // Width and height of the text with the selected font, in logical units.
    virtual Extent GetTextExtent(std::string_view text) = 0;
    // Ascent of the selected font, in logical units.
    virtual std::int32_t GetTextAscent() = 0;
    // The picture in the file at `path` (already looked up), filling the logical rectangle. False with the
    // reason when it cannot be drawn; a surface that draws no pictures says so.
    virtual bool DrawImage(const Rect& rect, const std::string& path, std::string& reason) {
        (void)rect;
        (void)path;
        reason = "this surface draws no pictures";
        return false;
    }
    // The logical rectangle (left, top, right, bottom with top <= bottom) that can show anything; false when
    // the surface cannot tell, and then everything is drawn.
    virtual bool GetClipBox(Rect& box) {
        (void)box;
        return false;
    }
};

// a * b / c rounded to nearest (halves away from zero), computed without overflow; -1 when c is 0 or the
// result does not fit.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

}  // namespace plx
