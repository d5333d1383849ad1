/*
 * Gives a QPainter the behaviour of a device context: numbered pens, brushes and fonts are
 * selected into a state that can be saved and restored, and a window-to-viewport mapping turns
 * logical units into the painter's own. The setters only record values; nothing reaches the
 * painter until a drawing call. Shapes go through PrepareShape, which sets transform, pen and
 * brush anew, while texts map their anchor alone and draw upright with a font already scaled to
 * device pixels. Text measures are taken with that same font and divided by the scale, so callers
 * get logical units back. The painter must outlive the surface, which saves it on construction and
 * restores it on destruction.
 */
#include "plx/qt/painter_surface.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <algorithm>
#include <cmath>

namespace plx {
namespace {

// Handles of the surface's own objects; made objects count up from kFirstMade.
constexpr SurfaceObject kNullBrush = 1;
constexpr SurfaceObject kInitialPen = 2;
constexpr SurfaceObject kInitialBrush = 3;
constexpr SurfaceObject kInitialFont = 4;
// Made handles must stay above the fixed ones, since SelectObject tests the fixed numbers before
// it looks in the object table. 0 is kept free: SelectObject returns it for an unknown handle, and
// as m_deviceFontHandle it marks an empty font cache.
constexpr SurfaceObject kFirstMade = 16;

Qt::PenStyle QtPenStyle(PenStyle style) {
    switch (style) {
        case PEN_STYLE_DASH:
            return Qt::DashLine;
        case PEN_STYLE_DOT:
            return Qt::DotLine;
        case PEN_STYLE_DASH_DOT:
            return Qt::DashDotLine;
        case PEN_STYLE_DASH_DOT_DOT:
            return Qt::DashDotDotLine;
        case PEN_STYLE_NULL:
            return Qt::NoPen;
        default:
            return Qt::SolidLine;
    }
}

Qt::BrushStyle QtHatch(HatchStyle hatch) {
    switch (hatch) {
        case HATCH_DOWN_DIAGONAL:
            return Qt::FDiagPattern;  // "\\\\"
        case HATCH_UP_DIAGONAL:
            return Qt::BDiagPattern;  // "////"
        case HATCH_CROSS:
            return Qt::CrossPattern;
        case HATCH_DIAGONAL_CROSS:
            return Qt::DiagCrossPattern;
        case HATCH_HORIZONTAL:
            return Qt::HorPattern;
        default:
            return Qt::VerPattern;
    }
}

// In logical coordinates: the world transform of the shape takes the gradient along.
QBrush GradientBrush(const Gradient& gradient) {
    // Qt expects stop positions between 0 and 1 in ascending order; the loop passes them on in the
    // order the gradient holds them.
    QGradientStops stops;
    for (const auto& [position, color] : gradient.stops) {
        stops.append({position, PainterSurface::ToQColor(color)});
    }
    if (gradient.radial) {
        // Qt takes the outer circle first and the focal circle second, so the end circle (x1, y1,
        // r1) comes before the start circle (x0, y0, r0). Position 0 then lies on the start circle
        // and position 1 on the end circle. Negative radii are raised to 0.
        QRadialGradient radial(QPointF(gradient.x1, gradient.y1), std::max(gradient.r1, 0.0),
                               QPointF(gradient.x0, gradient.y0), std::max(gradient.r0, 0.0));
        radial.setStops(stops);
        return QBrush(radial);
    }
    QLinearGradient linear(QPointF(gradient.x0, gradient.y0), QPointF(gradient.x1, gradient.y1));
    linear.setStops(stops);
    return QBrush(linear);
}

QPolygonF ToPolygon(std::span<const Point> points) {
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const Point& p : points) {
        polygon.append(QPointF(p.x, p.y));
    }
    return polygon;
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Graphviz names PostScript faces ("Times-Roman", "Helvetica-BoldOblique"); fontconfig knows the families.
void ApplyFaceName(QFont& font, const std::string& face) {
    QString name = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    // A dash in first place would leave an empty family, so such a name is kept whole.
    // "Helvetica-BoldOblique" sets bold and italic and leaves the family "Helvetica". The variant
    // can only add to the style: "Times-Roman" keeps whatever weight and slant the font already
    // has.
    if (dash > 0) {
        const QString variant = name.mid(dash + 1);
        if (variant.contains(QLatin1String("Bold"))) {
            font.setWeight(QFont::Bold);
        }
        if (variant.contains(QLatin1String("Italic")) || variant.contains(QLatin1String("Oblique"))) {
            font.setItalic(true);
        }
        name = name.left(dash);
    }
    // Replaces the generic family chosen in ToQFont, but the style hint set there remains and
    // still guides Qt if this family is not found.
    font.setFamilies({name});
}

QFont ToQFont(const FontSpec& wanted) {
    QFont font;
    switch (wanted.family) {
        case FONT_FAMILY_DECORATIVE:
            font.setStyleHint(QFont::Decorative);
            font.setFamilies({"fantasy"});
            break;
        case FONT_FAMILY_MODERN:
            font.setStyleHint(QFont::TypeWriter);
            font.setFamilies({"monospace"});
            break;
        case FONT_FAMILY_SCRIPT:
            font.setStyleHint(QFont::Cursive);
            font.setFamilies({"cursive"});
            break;
        case FONT_FAMILY_SWISS:
            font.setStyleHint(QFont::SansSerif);
            font.setFamilies({"sans-serif"});
            break;
        default:
            font.setStyleHint(QFont::Serif);
            font.setFamilies({"serif"});
            break;
    }
    font.setStyleStrategy(QFont::PreferQuality);
    // Weight and slant are set before the face name is applied, so that a "Bold" or "Oblique" in
    // the name can still add to them. The drawer asks for 700 or 400, which fall on either side of
    // the 600 threshold.
    font.setWeight(wanted.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(wanted.italic);
    if (!wanted.faceName.empty()) {
        ApplyFaceName(font, wanted.faceName);
    }
    // DeviceFont sets the size, scaled through the mapping, when text is drawn or measured.
    font.setPixelSize(1);
    return font;
}

}  // namespace

QColor PainterSurface::ToQColor(Color color) {
    // The alpha byte is set only by "#rrggbbaa"; 0 there means no alpha was given.
    const unsigned alpha = AlphaOf(color);
    return QColor(static_cast<int>(RedOf(color)), static_cast<int>(GreenOf(color)),
                  static_cast<int>(BlueOf(color)), alpha == 0 ? 255 : static_cast<int>(alpha));
}

// The painter's transform, pen, brush and font are captured as they stand now. The transform stays
// outermost in everything drawn, so a caller's scroll or zoom still applies, and the other three
// serve whenever no made object is selected. The state is filled by position, so this list must
// follow the field order of its struct.
PainterSurface::PainterSurface(QPainter& painter, std::int32_t verticalResolution)
    : m_painter(painter),
      m_verticalResolution(verticalResolution),
      m_base(painter.worldTransform()),
      m_initialPen(painter.pen()),
      m_initialBrush(painter.brush()),
      m_initialFont(painter.font()),
      m_next(kFirstMade),
      m_state{kInitialPen,
              kInitialBrush,
              kInitialFont,
              0,
              TEXT_ALIGN_LEFT,
              0,
              false,
              false,
              0,
              0,
              1,
              1,
              0,
              0,
              1,
              1,
              0} {
    m_painter.save();
}

PainterSurface::~PainterSurface() {
    m_painter.restore();
}

// Saves the selection, mapping and text settings, but not the object table: an object deleted
// after the save does not come back with RestoreDC. The result is the new depth of the stack, so
// the first save returns 1.
int PainterSurface::SaveDC() {
    m_saved.push_back(m_state);
    return static_cast<int>(m_saved.size());
}

void PainterSurface::RestoreDC(int level) {
    // A positive level names a SaveDC result, a negative one counts back from the latest save.
    const int count = static_cast<int>(m_saved.size());
    // With three saves on the stack, -1 gives 3 - 1 + 1 = 3, the latest one. A level out of range,
    // 0 included, changes nothing.
    const int target = level < 0 ? count + level + 1 : level;
    if (target < 1 || target > count) {
        return;
    }
    m_state = m_saved[static_cast<std::size_t>(target - 1)];
    // Drops the restored level together with all the later ones, so each save can be restored
    // once.
    m_saved.resize(static_cast<std::size_t>(target - 1));
}

void PainterSurface::SetMapModeAnisotropic() {
    m_state.anisotropic = true;
}
void PainterSurface::SetWindowOrg(std::int32_t x, std::int32_t y) {
    m_state.winOrgX = x;
    m_state.winOrgY = y;
}
void PainterSurface::SetViewportOrg(std::int32_t x, std::int32_t y) {
    m_state.vpOrgX = x;
    m_state.vpOrgY = y;
}
void PainterSurface::SetWindowExt(std::int32_t cx, std::int32_t cy) {
    // A zero extent would make the mapping singular; like a device context, keep the old one.
    if (cx != 0 && cy != 0) {
        m_state.winExtX = cx;
        m_state.winExtY = cy;
    }
}
// A zero is refused here as well: it would make the scale 0, and the text measures divide by the
// scale.
void PainterSurface::SetViewportExt(std::int32_t cx, std::int32_t cy) {
    if (cx != 0 && cy != 0) {
        m_state.vpExtX = cx;
        m_state.vpExtY = cy;
    }
}

// Until the anisotropic mode is set the extents are ignored and one logical unit is one device
// unit, though the origins still count. The drawer passes 100 and its zoom, so 150 percent gives
// 1.5. It negates the y extent, so ScaleY is negative there, and code that needs a length takes
// the absolute value.
double PainterSurface::ScaleX() const {
    return m_state.anisotropic ? static_cast<double>(m_state.vpExtX) / m_state.winExtX : 1.0;
}
double PainterSurface::ScaleY() const {
    return m_state.anisotropic ? static_cast<double>(m_state.vpExtY) / m_state.winExtY : 1.0;
}

QTransform PainterSurface::UprightMapping() const {
    // Qt applies the leftmost factor first: take off the window origin, scale, then add the
    // viewport origin. With a zoom of 200, viewport origin (8, 208) and extents 200 and -200 over
    // 100, the layout point (10, 20) lands at (10 * 2 + 8, 20 * -2 + 208) = (28, 168).
    return QTransform::fromTranslate(-m_state.winOrgX, -m_state.winOrgY) *
           QTransform::fromScale(ScaleX(), ScaleY()) *
           QTransform::fromTranslate(m_state.vpOrgX, m_state.vpOrgY);
}

QTransform PainterSurface::Turn() const {
    // (x, y) to (y, width - x).
    return m_state.turnWidth > 0 ? QTransform(0, -1, 1, 0, 0, m_state.turnWidth) : QTransform();
}

QTransform PainterSurface::Mapping() const {
    return UprightMapping() * Turn();
}

// The width is that of the upright picture in device units; 0 or less switches the turn off. It
// belongs to the saved state, so RestoreDC undoes it.
void PainterSurface::SetQuarterTurn(std::int32_t width) {
    m_state.turnWidth = std::max(width, 0);
}

// Only the description is stored. The Qt pen, brush or font is built when something is drawn,
// which is why a mapping set after creation still takes effect.
SurfaceObject PainterSurface::CreatePen(const PenSpec& pen) {
    m_objects.emplace(m_next, pen);
    return m_next++;
}
SurfaceObject PainterSurface::CreateBrush(const BrushSpec& brush) {
    m_objects.emplace(m_next, brush);
    return m_next++;
}
SurfaceObject PainterSurface::CreateFont(const FontSpec& font) {
    m_objects.emplace(m_next, font);
    return m_next++;
}
SurfaceObject PainterSurface::GetNullBrush() {
    return kNullBrush;
}

// The kind of the object decides which slot it fills, so the caller need not name it. The
// displaced handle is returned for selecting back later. An unknown or deleted handle returns 0
// and leaves the selection as it was.
SurfaceObject PainterSurface::SelectObject(SurfaceObject object) {
    SurfaceObject* slot = nullptr;
    if (object == kInitialPen) {
        slot = &m_state.pen;
    } else if (object == kInitialBrush || object == kNullBrush) {
        slot = &m_state.brush;
    } else if (object == kInitialFont) {
        slot = &m_state.font;
    } else if (const auto it = m_objects.find(object); it != m_objects.end()) {
        slot = std::holds_alternative<PenSpec>(it->second)     ? &m_state.pen
               : std::holds_alternative<BrushSpec>(it->second) ? &m_state.brush
                                                               : &m_state.font;
    }
    if (slot == nullptr) {
        return 0;
    }
    const SurfaceObject displaced = *slot;
    *slot = object;
    return displaced;
}

void PainterSurface::DeleteObject(SurfaceObject object) {
    // Empties the font cache when its font goes, so that no cached font is tied to a dead handle.
    if (object == m_deviceFontHandle) {
        m_deviceFontHandle = 0;
    }
    // Deleting a selected object leaves the surface drawing with its own object of that kind.
    m_objects.erase(object);
}

std::int32_t PainterSurface::GetVerticalResolution() {
    // A positive resolution given to the constructor takes precedence over the device's own, and
    // 96 serves when the painter has no device.
    if (m_verticalResolution > 0) {
        return m_verticalResolution;
    }
    const QPaintDevice* device = m_painter.device();
    return device != nullptr ? device->logicalDpiY() : 96;
}

void PainterSurface::SetTextColor(Color color) {
    m_state.textColor = color;
}
void PainterSurface::SetBkModeTransparent() {
    m_state.transparent = true;
}
void PainterSurface::SetTextAlign(TextAlign align) {
    m_state.align = align;
}
void PainterSurface::SetTextWidth(std::int32_t width) {
    // 0 stands for no given width: TextOut then draws the text at its natural width.
    m_state.textWidth = std::max(width, 0);
}

// Has to run before each shape, because TextOut leaves the painter with another transform and pen,
// and an earlier shape may have left a brush. Pass false for open lines, which must not be filled
// whatever brush is selected.
void PainterSurface::PrepareShape(bool fill) {
    const QTransform world = Mapping() * m_base;
    m_painter.setWorldTransform(world);
    m_painter.setBackgroundMode(m_state.transparent ? Qt::TransparentMode : Qt::OpaqueMode);

    QPen pen = m_initialPen;
    // The lookup fails for the initial pen and for a deleted one; both fall back to the pen the
    // painter came with. The brush below does the same.
    if (const auto it = m_objects.find(m_state.pen); it != m_objects.end()) {
        const auto& penSpec = std::get<PenSpec>(it->second);
        // The pen width is in logical units and, as the pen is not cosmetic, grows with the zoom
        // like the shape itself.
        pen = QPen(QBrush(ToQColor(penSpec.color)), std::max(0, penSpec.width), QtPenStyle(penSpec.style),
                   Qt::RoundCap, Qt::RoundJoin);
        pen.setCosmetic(false);
    }
    m_painter.setPen(pen);

    QBrush brush = m_initialBrush;
    if (!fill || m_state.brush == kNullBrush) {
        brush = Qt::NoBrush;
    } else if (const auto it = m_objects.find(m_state.brush); it != m_objects.end()) {
        const auto& brushSpec = std::get<BrushSpec>(it->second);
        if (brushSpec.kind == BRUSH_SOLID && brushSpec.gradient) {
            brush = GradientBrush(*brushSpec.gradient);
        } else if (brushSpec.kind == BRUSH_SOLID) {
            brush = QBrush(ToQColor(brushSpec.color));
        } else if (brushSpec.kind == BRUSH_HATCHED) {
            brush = QBrush(ToQColor(brushSpec.color), QtHatch(brushSpec.hatch));
            // Hatches are laid in device space: the mapping flips y, which would mirror a diagonal.
            brush.setTransform(world.inverted());
        } else {
            brush = Qt::NoBrush;
        }
    }
    m_painter.setBrush(brush);
}

void PainterSurface::Ellipse(const Rect& rect) {
    PrepareShape(true);
    // Normalized because the corners may come in either vertical order when y points upwards.
    m_painter.drawEllipse(
        QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)).normalized());
}

void PainterSurface::Polygon(std::span<const Point> points) {
    if (points.size() < 2) {
        return;
    }
    PrepareShape(true);
    m_painter.drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void PainterSurface::Polyline(std::span<const Point> points) {
    if (points.size() < 2) {
        return;
    }
    PrepareShape(false);
    m_painter.drawPolyline(ToPolygon(points));
}

namespace {

// Only whole segments are drawn; a point count that is not 1 + 3k comes from broken layout output.
QPainterPath BezierPath(std::span<const Point> points) {
    // Reads the first point unchecked, so callers must rule out an empty span; both do so by
    // asking for the four points of one segment. With 9 points the loop draws segments from points
    // 1 to 3 and 4 to 6, and leaves out the last two.
    QPainterPath path(QPointF(points[0].x, points[0].y));
    for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
        path.cubicTo(QPointF(points[i].x, points[i].y), QPointF(points[i + 1].x, points[i + 1].y),
                     QPointF(points[i + 2].x, points[i + 2].y));
    }
    return path;
}

}  // namespace

void PainterSurface::PolyBezier(std::span<const Point> points) {
    if (points.size() < 4) {
        return;
    }
    PrepareShape(false);
    m_painter.drawPath(BezierPath(points));
}

void PainterSurface::FilledBezier(std::span<const Point> points) {
    if (points.size() < 4) {
        return;
    }
    PrepareShape(true);
    QPainterPath path = BezierPath(points);
    // Filling would close the path by itself, but the outline would lack the edge back to the
    // start.
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    m_painter.drawPath(path);
}

// The reference is to a member that the next call may rebuild for another font or scale, so use it
// before selecting or rescaling.
const QFont& PainterSurface::DeviceFont() {
    const auto it = m_objects.find(m_state.font);
    if (it == m_objects.end()) {
        return m_initialFont;
    }
    // Texts of one list share their font: build it once per font and scale, not once per text.
    const double scale = std::abs(ScaleY());
    // The scale is part of the key because the pixel size depends on it: the same handle at
    // another zoom needs a new font.
    if (m_deviceFontHandle == m_state.font && m_deviceFontScale == scale) {
        return m_deviceFont;
    }
    const FontSpec& fontSpec = std::get<FontSpec>(it->second);
    m_deviceFont = ToQFont(fontSpec);
    // A font size from broken input must not make the font engine rasterise glyphs of millions of pixels.
    constexpr double kMaxPixels = 4096.0;
    // The sign of the height is dropped: a height of -14 at scale 1.5 gives 21 pixels. The lower
    // bound of 1 is there because Qt does not accept a pixel size of 0.
    const double height = std::clamp(std::abs(static_cast<double>(fontSpec.height)) * scale, 1.0, kMaxPixels);
    m_deviceFont.setPixelSize(static_cast<int>(std::lround(height)));
    m_deviceFontHandle = m_state.font;
    m_deviceFontScale = scale;
    return m_deviceFont;
}

void PainterSurface::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    // The anchor in the painter's own coordinates before the turn, where the upright text is drawn; the turn
    // then takes text and anchor along together.
    const QPointF anchor = UprightMapping().map(QPointF(x, y));
    // The upright mapping is left out here. Its flipped y would mirror the letters, and its scale
    // is already in the font's pixel size.
    const QTransform turned = Turn() * m_base;
    const QFont& font = DeviceFont();
    const QFontMetricsF metrics(font, m_painter.device());
    const QString s = ToQString(text);
    const double natural = metrics.horizontalAdvance(s);
    // Stretched or narrowed to the width the layout measured, within reason: a face far off the one the
    // layout measured with would otherwise be squashed out of shape.
    double stretch = 1.0;
    if (m_state.textWidth > 0 && natural > 0) {
        // A layout width of 50 at scale 2 asks for 100 pixels; a natural width of 80 is then
        // stretched by 1.25. A natural width of 300 would need a third, is held at 0.5 and runs
        // 150 wide.
        stretch = std::clamp(m_state.textWidth * std::abs(ScaleX()) / natural, 0.5, 2.0);
    }
    const double width = natural * stretch;
    double left = anchor.x();
    // Alignment uses the stretched width, so a centred or right-aligned text keeps its place at
    // the anchor after stretching.
    if (m_state.align == TEXT_ALIGN_CENTER) {
        left -= width / 2.0;
    } else if (m_state.align == TEXT_ALIGN_RIGHT) {
        left -= width;
    }
    // Upright text: only the anchor went through the mapping.
    m_painter.setWorldTransform(turned);
    if (!m_state.transparent) {
        // Painted before the stretch is applied, since this width already includes it.
        m_painter.fillRect(QRectF(left, anchor.y() - metrics.ascent(), width, metrics.height()), Qt::white);
    }
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(m_state.textColor));
    if (stretch != 1.0) {
        // Scales x about the left edge, which must stay put. With left 40 and stretch 1.25 the
        // offset is -10: 40 maps to 50 - 10 = 40, and the natural end at 120 maps to 140, which is
        // 100 from the left.
        m_painter.setWorldTransform(QTransform(stretch, 0, 0, 1, left * (1.0 - stretch), 0) * turned);
    }
    // Qt puts the baseline at this y, so the anchor is a point on the baseline and not the top of
    // the text.
    m_painter.drawText(QPointF(left, anchor.y()), s);
}

Extent PainterSurface::GetTextExtent(std::string_view text) {
    const QFontMetricsF metrics(DeviceFont(), m_painter.device());
    const double w = metrics.horizontalAdvance(ToQString(text)) / std::abs(ScaleX());
    const double h = metrics.height() / std::abs(ScaleY());
    return {static_cast<std::int32_t>(std::lround(w)), static_cast<std::int32_t>(std::lround(h))};
}

bool PainterSurface::GetClipBox(Rect& box) {
    const QPaintDevice* device = m_painter.device();
    // A device without a size of its own (a QPicture records whatever it is given) cannot tell what shows.
    if (device == nullptr || device->width() <= 0 || device->height() <= 0) {
        return false;
    }
    QRectF visible(0, 0, device->width(), device->height());
    if (m_painter.hasClipping()) {
        // The clip bounds come in the painter's current logical coordinates, so they go through
        // its current transform before they can be compared with the device rectangle.
        visible = visible.intersected(m_painter.worldTransform().mapRect(m_painter.clipBoundingRect()));
    }
    bool invertible = false;
    const QTransform toLogical = (Mapping() * m_base).inverted(&invertible);
    if (!invertible) {
        return false;
    }
    // Mapping a rectangle yields its bounding box with the edges in order, so top is not below
    // bottom even though the drawer's mapping flips y or turns the picture.
    const QRectF logical = toLogical.mapRect(visible);
    const auto clamp = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -2.0e9, 2.0e9)); };
    // Rounded outwards, so that a unit showing only in part still counts as visible. The clamp at
    // 2.0e9 keeps the conversion within 32 bits.
    box = {clamp(std::floor(logical.left())), clamp(std::floor(logical.top())),
           clamp(std::ceil(logical.right())), clamp(std::ceil(logical.bottom()))};
    return true;
}

std::int32_t PainterSurface::GetTextAscent() {
    const QFontMetricsF metrics(DeviceFont(), m_painter.device());
    // Converted to logical units like the extent, because the drawer combines the two with the
    // text's layout position.
    return static_cast<std::int32_t>(std::lround(metrics.ascent() / std::abs(ScaleY())));
}

}  // namespace plx
