#include "plx/qt/painter_surface.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImageReader>
#include <QTextLayout>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

#include "plx/image_file.h"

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

// Graphviz's own names for the 35 PostScript faces, and what it draws them with: the URW face of the same
// design under its old name, else the DejaVu face of the same kind, else fontconfig's match for the kind.
struct PostScriptFace {
    const char* name;
    const char* urw;
    const char* kind;  // the DejaVu family and the generic name share it: "Sans", "Serif", "Sans Mono"
};
constexpr PostScriptFace kPostScriptFaces[] = {
    {"AvantGarde-Book", "URW Gothic L", "Sans"},
    {"AvantGarde-BookOblique", "URW Gothic L", "Sans"},
    {"AvantGarde-Demi", "URW Gothic L", "Sans"},
    {"AvantGarde-DemiOblique", "URW Gothic L", "Sans"},
    {"Bookman-Demi", "URW Bookman L", "Serif"},
    {"Bookman-DemiItalic", "URW Bookman L", "Serif"},
    {"Bookman-Light", "URW Bookman L", "Serif"},
    {"Bookman-LightItalic", "URW Bookman L", "Serif"},
    {"Courier", "Nimbus Mono L", "Sans Mono"},
    {"Courier-Bold", "Nimbus Mono L", "Sans Mono"},
    {"Courier-BoldOblique", "Nimbus Mono L", "Sans Mono"},
    {"Courier-Oblique", "Nimbus Mono L", "Sans Mono"},
    {"Helvetica", "Nimbus Sans L", "Sans"},
    {"Helvetica-Bold", "Nimbus Sans L", "Sans"},
    {"Helvetica-BoldOblique", "Nimbus Sans L", "Sans"},
    {"Helvetica-Narrow", "Nimbus Sans L", "Sans"},
    {"Helvetica-Narrow-Bold", "Nimbus Sans L", "Sans"},
    {"Helvetica-Narrow-BoldOblique", "Nimbus Sans L", "Sans"},
    {"Helvetica-Narrow-Oblique", "Nimbus Sans L", "Sans"},
    {"Helvetica-Oblique", "Nimbus Sans L", "Sans"},
    {"NewCenturySchlbk-Bold", "Century Schoolbook L", "Serif"},
    {"NewCenturySchlbk-BoldItalic", "Century Schoolbook L", "Serif"},
    {"NewCenturySchlbk-Italic", "Century Schoolbook L", "Serif"},
    {"NewCenturySchlbk-Roman", "Century Schoolbook L", "Serif"},
    {"Palatino-Bold", "URW Palladio L", "Serif"},
    {"Palatino-BoldItalic", "URW Palladio L", "Serif"},
    {"Palatino-Italic", "URW Palladio L", "Serif"},
    {"Palatino-Roman", "URW Palladio L", "Serif"},
    {"Times-Bold", "Nimbus Roman No9 L", "Serif"},
    {"Times-BoldItalic", "Nimbus Roman No9 L", "Serif"},
    {"Times-Italic", "Nimbus Roman No9 L", "Serif"},
    {"Times-Roman", "Nimbus Roman No9 L", "Serif"},
    {"ZapfChancery-MediumItalic", "URW Chancery L", "Serif"},
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const PostScriptFace* FindPostScriptFace(std::string_view name) {
    for (const PostScriptFace& face : kPostScriptFaces) {
        if (EqualsIgnoringCase(name, face.name)) {
            return &face;
        }
    }
    return nullptr;
}

bool IsInstalledFamily(const QString& family) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    bool installed = false;
    if (pattern != nullptr && objects != nullptr) {
        const QByteArray name = family.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects); fonts != nullptr) {
            installed = fonts->nfont > 0;
            FcFontSetDestroy(fonts);
        }
    }
    if (objects != nullptr) {
        FcObjectSetDestroy(objects);
    }
    if (pattern != nullptr) {
        FcPatternDestroy(pattern);
    }
    return installed;
}

// The face's style as its name gives it ("Helvetica-Narrow-BoldOblique"); "Demi" and "Light" are drawn
// with the regular weight, as Graphviz draws them.
void ApplyPostScriptStyle(QFont& font, std::string_view name) {
    const std::string_view variant = name.substr(std::min(name.find('-'), name.size()));
    if (variant.find("Bold") != std::string_view::npos) {
        font.setWeight(QFont::Bold);
    }
    if (variant.find("Italic") != std::string_view::npos || variant.find("Oblique") != std::string_view::npos) {
        font.setItalic(true);
    }
    if (variant.find("Narrow") != std::string_view::npos) {
        font.setStretch(QFont::Condensed);
    }
}

void ApplyFaceName(QFont& font, const std::string& face) {
    if (const PostScriptFace* known = FindPostScriptFace(face)) {
        font.setFamilies({QString::fromLatin1(known->name)});
        ApplyPostScriptStyle(font, face);
        return;
    }
    // Other names go to fontconfig as they stand, the way Graphviz hands them to its text layout.
    font.setFamilies({QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()))});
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
    // Graphviz's text comes out of cairo with the outlines fitted to the pixel grid; left to its default, Qt's
    // engine hints lightly or not at all, and small labels turn grey and thin.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setWeight(wanted.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(wanted.italic);
    if (!wanted.faceName.empty()) {
        ApplyFaceName(font, wanted.faceName);
    }
    // DeviceFont sets the size, scaled through the mapping, when text is drawn or measured.
    font.setPixelSize(1);
    return font;
}

// Within this share of the width the layout measured, a text keeps its glyphs and takes the difference in
// their places: stretching goes through a scaled transform, which gives up the hinted glyphs for outlines.
constexpr double kStretchTolerance = 0.15;

}  // namespace

bool IsSymbolFace(std::string_view face) {
    constexpr std::string_view kSymbol = "symbol";
    if (face.size() != kSymbol.size()) {
        return false;
    }
    for (std::size_t i = 0; i < face.size(); ++i) {
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(face[i]))) != kSymbol[i]) {
            return false;
        }
    }
    return true;
}

QString SymbolToUnicode(const QString& text) {
    // The Adobe Symbol encoding from 0x20 to 0x7e and from 0xa0 to 0xfe; 0 where it equals the code itself
    // or is not defined.
    static constexpr char16_t kLow[] = {
        0,      0,      0x2200, 0,      0x2203, 0,      0,      0x220b, 0,      0,      0x2217, 0,
        0,      0x2212, 0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
        0,      0,      0,      0,      0,      0,      0,      0,      0x2245, 0x0391, 0x0392, 0x03a7,
        0x0394, 0x0395, 0x03a6, 0x0393, 0x0397, 0x0399, 0x03d1, 0x039a, 0x039b, 0x039c, 0x039d, 0x039f,
        0x03a0, 0x0398, 0x03a1, 0x03a3, 0x03a4, 0x03a5, 0x03c2, 0x03a9, 0x039e, 0x03a8, 0x0396, 0,
        0x2234, 0,      0x22a5, 0,      0xf8e5, 0x03b1, 0x03b2, 0x03c7, 0x03b4, 0x03b5, 0x03c6, 0x03b3,
        0x03b7, 0x03b9, 0x03d5, 0x03ba, 0x03bb, 0x03bc, 0x03bd, 0x03bf, 0x03c0, 0x03b8, 0x03c1, 0x03c3,
        0x03c4, 0x03c5, 0x03d6, 0x03c9, 0x03be, 0x03c8, 0x03b6, 0,      0,      0,      0x223c};
    static constexpr char16_t kHigh[] = {
        0x20ac, 0x03d2, 0x2032, 0x2264, 0x2044, 0x221e, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
        0x2190, 0x2191, 0x2192, 0x2193, 0x00b0, 0x00b1, 0x2033, 0x2265, 0x00d7, 0x221d, 0x2202, 0x2022,
        0x00f7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23d0, 0x23af, 0x21b5, 0x2135, 0x2111, 0x211c, 0x2118,
        0x2297, 0x2295, 0x2205, 0x2229, 0x222a, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
        0x2220, 0x2207, 0x00ae, 0x00a9, 0x2122, 0x220f, 0x221a, 0x22c5, 0x00ac, 0x2227, 0x2228, 0x21d4,
        0x21d0, 0x21d1, 0x21d2, 0x21d3, 0x25ca, 0x2329, 0x00ae, 0x00a9, 0x2122, 0x2211, 0x239b, 0x239c,
        0x239d, 0x23a1, 0x23a2, 0x23a3, 0x23a7, 0x23a8, 0x23a9, 0x23aa, 0,      0x232a, 0x222b, 0x2320,
        0x23ae, 0x2321, 0x239e, 0x239f, 0x23a0, 0x23a4, 0x23a5, 0x23a6, 0x23ab, 0x23ac, 0x23ad};
    static_assert(std::size(kLow) == 0x7f - 0x20 && std::size(kHigh) == 0xff - 0xa0);
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        char16_t mapped = 0;
        if (u >= 0x20 && u < 0x7f) {
            mapped = kLow[u - 0x20];
        } else if (u >= 0xa0 && u < 0xff) {
            mapped = kHigh[u - 0xa0];
        }
        if (mapped != 0) {
            c = QChar(mapped);
        }
    }
    return out;
}

QString MatchFontFamily(const QString& family) {
    const QByteArray utf8 = family.toUtf8();
    if (const PostScriptFace* known = FindPostScriptFace(std::string_view(utf8.constData(), utf8.size()))) {
        for (const QString& candidate :
             {QString::fromLatin1(known->urw), QStringLiteral("DejaVu ") + QLatin1String(known->kind)}) {
            if (IsInstalledFamily(candidate)) {
                return candidate;
            }
        }
        const std::string_view kind = known->kind;
        return MatchFontFamily(kind == "Sans Mono" ? QStringLiteral("monospace")
                               : kind == "Sans"    ? QStringLiteral("sans-serif")
                                                   : QStringLiteral("serif"));
    }
    // Anything else is what fontconfig itself answers for the bare name: the configured substitutions and
    // defaults, then the best match. Qt's own fallback for an unknown family goes by the style hint instead
    // (a serif face for most names).
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return family;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString matched = family;
    FcChar8* found = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
        found != nullptr) {
        matched = QString::fromUtf8(reinterpret_cast<const char*>(found));
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return matched;
}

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

void PainterSurface::PrepareShape(bool fill) {
    const QTransform world = Mapping() * m_base;
    m_painter.setWorldTransform(world);
    m_painter.setBackgroundMode(m_state.transparent ? Qt::TransparentMode : Qt::OpaqueMode);

    QPen pen = m_initialPen;
    if (const auto it = m_objects.find(m_state.pen); it != m_objects.end()) {
        const auto& penSpec = std::get<PenSpec>(it->second);
        pen = QPen(QBrush(ToQColor(penSpec.color)), std::max(0, penSpec.width), QtPenStyle(penSpec.style),
                   Qt::RoundCap, Qt::RoundJoin);
        pen.setCosmetic(false);
        // Graphviz's dashes: 6 on and 6 off, dots 2 on and 6 off, in points whatever the pen's width (Qt
        // counts a pattern in pen widths). Its dashes end flat; round ends would lengthen every dash by a
        // pen width and close the gaps of a bundle of dashed edges.
        if (penSpec.style == PEN_STYLE_DASH || penSpec.style == PEN_STYLE_DOT) {
            const double unit = 1.0 / std::max(1, penSpec.width);
            const double on = penSpec.style == PEN_STYLE_DASH ? 6.0 : 2.0;
            pen.setDashPattern({on * unit, 6.0 * unit});
            pen.setCapStyle(Qt::FlatCap);
        }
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

QPolygonF PainterSurface::PrepareStraightShape(std::span<const Point> points, bool fill) {
    PrepareShape(fill);
    const QTransform world = m_painter.worldTransform();
    QPen pen = m_painter.pen();
    // Only where the mapping keeps lines upright or level (scaling, flips, quarter turns) and a pen is drawn.
    const bool upright = world.type() <= QTransform::TxScale ||
                         (world.type() == QTransform::TxRotate && world.m11() == 0 && world.m22() == 0);
    if (!upright || pen.style() == Qt::NoPen) {
        return ToPolygon(points);
    }
    // A line of a whole number of device pixels covers whole pixels when it runs along a pixel's middle
    // (odd widths) or along the grid (even widths), as cairo's lines do at Graphviz's half-point coordinates;
    // anywhere else it spreads over two half-grey rows. The points go to the device, snap to the nearest such
    // place, and are drawn there with the pen's width in device pixels.
    const double scale = std::sqrt(std::abs(world.determinant()));
    const double deviceWidth = pen.widthF() > 0 ? pen.widthF() * scale : 1.0;
    const long pixels = std::max(1L, std::lround(deviceWidth));
    const double offset = pixels % 2 == 1 ? 0.5 : 0.0;
    const auto snap = [offset](double v) { return offset != 0 ? std::floor(v) + offset : std::round(v); };
    QPolygonF device = world.map(ToPolygon(points));
    for (QPointF& p : device) {
        p = QPointF(snap(p.x()), snap(p.y()));
    }
    if (pen.widthF() > 0) {
        pen.setWidthF(deviceWidth);
    }
    m_painter.setPen(pen);
    QBrush brush = m_painter.brush();
    if (brush.style() != Qt::NoBrush) {
        // What was laid in logical coordinates (a gradient) stays there; a hatch stays in device space.
        brush.setTransform(brush.gradient() != nullptr ? world : QTransform());
        m_painter.setBrush(brush);
    }
    m_painter.setWorldTransform(QTransform());
    return device;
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
    m_painter.drawPolygon(PrepareStraightShape(points, true), Qt::OddEvenFill);
}

void PainterSurface::Polyline(std::span<const Point> points) {
    if (points.size() < 2) {
        return;
    }
    m_painter.drawPolyline(PrepareStraightShape(points, false));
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

const QFont& PainterSurface::DeviceFont() {
    const auto it = m_objects.find(m_state.font);
    if (it == m_objects.end()) {
        return m_initialFont;
    }
    // Texts of one list share their font: build it once per font and scale, not once per text.
    const double scale = std::abs(ScaleY());
    if (m_deviceFontHandle == m_state.font && m_deviceFontScale == scale) {
        return m_deviceFont;
    }
    const FontSpec& fontSpec = std::get<FontSpec>(it->second);
    m_deviceFont = ToQFont(fontSpec);
    if (!fontSpec.faceName.empty()) {
        // Asked once per face for the surface's life: a paint makes a font per list.
        const QString family = m_deviceFont.families().value(0);
        auto known = m_families.find(family);
        if (known == m_families.end()) {
            known = m_families.emplace(family, MatchFontFamily(family)).first;
        }
        m_deviceFont.setFamilies({known->second});
    }
    // A symbol font of its own (URW's Standard Symbols PS) turns the codes into its characters itself;
    // any other face is given the characters they stand for.
    m_deviceFontSymbol = IsSymbolFace(fontSpec.faceName) &&
                         !QFontDatabase::writingSystems(m_deviceFont.families().value(0))
                              .contains(QFontDatabase::Symbol);
    // A font size from broken input must not make the font engine rasterise glyphs of millions of pixels.
    constexpr double kMaxPixels = 4096.0;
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
    const QTransform turned = Turn() * m_base;
    const QFont& font = DeviceFont();
    const QFontMetricsF metrics(font, m_painter.device());
    const QString s = TextOf(text);
    const double natural = metrics.horizontalAdvance(s);
    // Brought to the width the layout measured, within reason: a face far off the one the layout measured
    // with would otherwise be squashed out of shape. A small difference (hinted advances against the
    // layout's unhinted ones) goes into the places of the glyphs, which stay fitted to the pixel grid; only
    // a larger one is stretched, through a transform that draws outlines.
    double stretch = 1.0;
    double width = natural;
    if (m_state.textWidth > 0 && natural > 0) {
        width = m_state.textWidth * std::abs(ScaleX());
        stretch = std::clamp(width / natural, 0.5, 2.0);
        width = natural * stretch;
    }
    // Only pixels have a grid to keep; a vector picture (SVG, a recording) keeps its texts as texts.
    const QPaintEngine* engine = m_painter.paintEngine();
    const bool raster = engine != nullptr && engine->type() == QPaintEngine::Raster;
    const bool spread = raster && stretch != 1.0 && std::abs(stretch - 1.0) <= kStretchTolerance;
    double left = anchor.x();
    if (m_state.align == TEXT_ALIGN_CENTER) {
        left -= width / 2.0;
    } else if (m_state.align == TEXT_ALIGN_RIGHT) {
        left -= width;
    }
    // Upright text: only the anchor went through the mapping.
    m_painter.setWorldTransform(turned);
    if (!m_state.transparent) {
        m_painter.fillRect(QRectF(left, anchor.y() - metrics.ascent(), width, metrics.height()), Qt::white);
    }
    m_painter.setFont(font);
    m_painter.setPen(ToQColor(m_state.textColor));
    if (spread) {
        // The glyphs as the text layout places them (fallback faces included), moved apart or together.
        QTextLayout layout(s, font, m_painter.device());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid()) {
            const double laidOut = line.naturalTextWidth();
            const double k = laidOut > 0 ? width / laidOut : 1.0;
            for (QGlyphRun run : layout.glyphRuns()) {
                QList<QPointF> positions = run.positions();
                for (QPointF& p : positions) {
                    p.setX(p.x() * k);
                }
                run.setPositions(positions);
                m_painter.drawGlyphRun(QPointF(left, anchor.y() - line.ascent()), run);
            }
            return;
        }
    }
    if (stretch != 1.0 && !spread) {
        m_painter.setWorldTransform(QTransform(stretch, 0, 0, 1, left * (1.0 - stretch), 0) * turned);
    }
    m_painter.drawText(QPointF(left, anchor.y()), s);
}

QString PainterSurface::TextOf(std::string_view text) {
    DeviceFont();
    const QString s = ToQString(text);
    return m_deviceFontSymbol ? SymbolToUnicode(s) : s;
}

Extent PainterSurface::GetTextExtent(std::string_view text) {
    const QFontMetricsF metrics(DeviceFont(), m_painter.device());
    const double w = metrics.horizontalAdvance(TextOf(text)) / std::abs(ScaleX());
    const double h = metrics.height() / std::abs(ScaleY());
    return {static_cast<std::int32_t>(std::lround(w)), static_cast<std::int32_t>(std::lround(h))};
}

bool PainterSurface::DrawImage(const Rect& rect, const std::string& path, std::string& reason) {
    const QTransform world = Mapping() * m_base;
    const QRectF target = QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)).normalized();
    const QRectF device = world.mapRect(target);
    if (device.isEmpty()) {
        return true;  // nothing to show
    }
    const QString file = QString::fromStdString(path);
    auto cached = m_images.find(file);
    if (cached == m_images.end()) {
        QImageReader reader(file);
        QImage picture;
        QString problem;
        const QSize size = reader.size();
        if (!reader.canRead()) {
            problem = QStringLiteral("no picture Qt can read: ") + reader.errorString();
        } else if (size.width() > kMaxImagePixels || size.height() > kMaxImagePixels) {
            problem = QStringLiteral("%1 x %2 pixels, more than %3 across")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(kMaxImagePixels);
        } else {
            if (reader.format() == "svg" || reader.format() == "svgz") {
                // A drawing is rasterised at the size it is shown, not at its nominal one.
                reader.setScaledSize(device.size().toSize().boundedTo(QSize(kMaxImagePixels, kMaxImagePixels)));
            }
            if (!reader.read(&picture)) {
                problem = QStringLiteral("cannot be read: ") + reader.errorString();
            }
        }
        cached = m_images.emplace(file, std::make_pair(picture, problem.toStdString())).first;
    }
    const auto& [picture, problem] = cached->second;
    if (picture.isNull()) {
        reason = problem.empty() ? std::string("cannot be read") : problem;
        return false;
    }
    // Upright whatever the mapping's flip: the picture's top is the rectangle's top on the device.
    m_painter.setWorldTransform(Turn() * m_base);
    const QRectF upright = UprightMapping().mapRect(target);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter.drawImage(upright, picture);
    return true;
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
