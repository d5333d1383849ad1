#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <string_view>
#include <variant>
#include <vector>

#include "plx/surface.h"

class QPainter;

namespace plx {

// Whether a face name is Graphviz's Symbol font (any letter case), whose texts are written in the Adobe
// Symbol encoding: "a" for alpha, "\\" for therefore.
bool IsSymbolFace(std::string_view face);
// The characters a text in the Symbol encoding stands for; others are kept.
QString SymbolToUnicode(const QString& text);
// The family Graphviz draws a face name with: its own choice for the 35 PostScript faces, fontconfig's
// match for any other name.
QString MatchFontFamily(const QString& family);

// The drawing surface on a QPainter. The painter's pen, brush and font at construction are the surface's own
// objects (what SelectObject hands back first), its transform is where the mapping starts from, and all of
// its state is given back when the surface goes.
//
// The vertical resolution it reports is the caller's choice, or the device's own for 0. The graph drawer no
// longer sizes its fonts by it (layout units are points, and so are its font heights); other callers may.
class PainterSurface : public Surface {
public:
    explicit PainterSurface(QPainter& painter, std::int32_t verticalResolution = 0);
    PainterSurface(const PainterSurface&) = delete;
    PainterSurface& operator=(const PainterSurface&) = delete;
    ~PainterSurface() override;

    int SaveDC() override;
    void RestoreDC(int level) override;

    void SetMapModeAnisotropic() override;
    void SetWindowOrg(std::int32_t x, std::int32_t y) override;
    void SetViewportOrg(std::int32_t x, std::int32_t y) override;
    void SetWindowExt(std::int32_t cx, std::int32_t cy) override;
    void SetViewportExt(std::int32_t cx, std::int32_t cy) override;
    void SetQuarterTurn(std::int32_t width) override;

    SurfaceObject CreatePen(const PenSpec& pen) override;
    SurfaceObject CreateBrush(const BrushSpec& brush) override;
    SurfaceObject GetNullBrush() override;
    SurfaceObject CreateFont(const FontSpec& font) override;
    SurfaceObject SelectObject(SurfaceObject object) override;
    void DeleteObject(SurfaceObject object) override;

    std::int32_t GetVerticalResolution() override;

    void SetTextColor(Color color) override;
    void SetBkModeTransparent() override;
    void SetTextAlign(TextAlign align) override;

    void Ellipse(const Rect& rect) override;
    void Polygon(std::span<const Point> points) override;
    void Polyline(std::span<const Point> points) override;
    void PolyBezier(std::span<const Point> points) override;
    void FilledBezier(std::span<const Point> points) override;
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    void SetTextWidth(std::int32_t width) override;
    Extent GetTextExtent(std::string_view text) override;
    std::int32_t GetTextAscent() override;
    bool DrawImage(const Rect& rect, const std::string& path, std::string& reason) override;
    bool GetClipBox(Rect& box) override;

    // Objects made and not yet deleted.
    std::size_t GetObjectCount() const { return m_objects.size(); }

    static QColor ToQColor(Color color);

private:
    struct State {
        SurfaceObject pen, brush, font;
        Color textColor;
        TextAlign align;
        std::int32_t textWidth;
        bool transparent;
        bool anisotropic;
        std::int32_t winOrgX, winOrgY, winExtX, winExtY, vpOrgX, vpOrgY, vpExtX, vpExtY;
        std::int32_t turnWidth;  // 0: upright
    };
    using Object = std::variant<PenSpec, BrushSpec, FontSpec>;

    // Logical to the painter's coordinates at construction (m_base takes those on to the device): the upright
    // mapping, then the quarter turn.
    QTransform Mapping() const;
    QTransform UprightMapping() const;
    QTransform Turn() const;
    void PrepareShape(bool fill);
    // PrepareShape for straight lines, which are drawn on the device's pixel grid: the points in device
    // pixels to draw with no world transform.
    QPolygonF PrepareStraightShape(std::span<const Point> points, bool fill);
    // The font at its device size, for drawing and measuring text upright whatever the mapping.
    const QFont& DeviceFont();
    double ScaleY() const;
    double ScaleX() const;

    QPainter& m_painter;
    std::int32_t m_verticalResolution;
    QTransform m_base;
    QPen m_initialPen;
    QBrush m_initialBrush;
    QFont m_initialFont;
    std::map<SurfaceObject, Object> m_objects;
    SurfaceObject m_next;
    State m_state;
    std::vector<State> m_saved;
    // The text as the selected font shows it: a Symbol font's codes become the characters they stand for.
    QString TextOf(std::string_view text);

    QFont m_deviceFont;  // DeviceFont's last result, for the font object and scale below
    bool m_deviceFontSymbol = false;
    // Pictures read during the surface's life, or why they could not be, by file.
    std::map<QString, std::pair<QImage, std::string>> m_images;
    std::map<QString, QString> m_families;  // fontconfig's family for a face name
    SurfaceObject m_deviceFontHandle = 0;
    double m_deviceFontScale = 0.0;
};

}  // namespace plx
