#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "plx/surface.h"

namespace plx {

// A surface that draws nothing and hands out handles: what is left of a draw onto it is the drawer's own
// walk, styles, mapping and culling. Texts measure 7 units a byte by 16; a clip box, when given, is reported
// as what the surface can show.
class NullSurface : public Surface {
public:
    NullSurface() = default;
    explicit NullSurface(const Rect& clip) : m_clip(clip), m_hasClip(true) {}

    int SaveDC() override { return 1; }
    void RestoreDC(int) override {}
    void SetMapModeAnisotropic() override {}
    void SetWindowOrg(std::int32_t, std::int32_t) override {}
    void SetViewportOrg(std::int32_t, std::int32_t) override {}
    void SetWindowExt(std::int32_t, std::int32_t) override {}
    void SetViewportExt(std::int32_t, std::int32_t) override {}
    SurfaceObject CreatePen(const PenSpec&) override { return ++m_next; }
    SurfaceObject CreateBrush(const BrushSpec&) override { return ++m_next; }
    SurfaceObject GetNullBrush() override { return 1; }
    SurfaceObject CreateFont(const FontSpec&) override { return ++m_next; }
    SurfaceObject SelectObject(SurfaceObject) override { return 2; }
    void DeleteObject(SurfaceObject) override {}
    std::int32_t GetVerticalResolution() override { return 96; }
    void SetTextColor(Color) override {}
    void SetBkModeTransparent() override {}
    void SetTextAlign(TextAlign) override {}
    void Ellipse(const Rect&) override { ++m_shapes; }
    void Polygon(std::span<const Point>) override { ++m_shapes; }
    void Polyline(std::span<const Point>) override { ++m_shapes; }
    void PolyBezier(std::span<const Point>) override { ++m_shapes; }
    void TextOut(std::int32_t, std::int32_t, std::string_view) override { ++m_shapes; }
    Extent GetTextExtent(std::string_view text) override {
        return {static_cast<std::int32_t>(text.size()) * 7, 16};
    }
    std::int32_t GetTextAscent() override { return 12; }
    bool GetClipBox(Rect& box) override {
        box = m_clip;
        return m_hasClip;
    }

    // Shapes and texts it was asked to draw.
    std::int64_t GetShapeCount() const { return m_shapes; }

private:
    SurfaceObject m_next = 16;
    Rect m_clip;
    bool m_hasClip = false;
    std::int64_t m_shapes = 0;
};

}  // namespace plx
