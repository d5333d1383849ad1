/*
 * Stands in for a real surface in drawer tests by turning drawing and mapping calls into strings
 * and keeping simple tables of pens, brushes and fonts. Created objects get rising handles;
 * SelectObject finds the kind of a handle and swaps it into one of three slots, which SaveDC and
 * RestoreDC copy and put back. Coordinates are logged as given, with no mapping applied. Text is
 * measured from fixed numbers that a test may change, so results do not depend on installed fonts.
 */
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plx/surface.h"

namespace plx::testing_support {

// A surface that writes down what it is asked to do, and keeps the pen, brush and font bookkeeping that the
// drawer relies on: selecting hands back what was selected, objects live until deleted.
class RecordingSurface : public Surface {
public:
    // The first three are selected from the start, like a device's own objects. None of the four
    // is in the live set, so deleting one is logged as an error.
    static constexpr SurfaceObject kOwnPen = 1, kOwnBrush = 2, kOwnFont = 3, kNullBrush = 4;

    int SaveDC() override {
        calls.push_back("SaveDC");
        // Only the selection is saved; text colour, alignment and background mode are not. Levels
        // count from 1.
        saved.push_back(selected);
        return static_cast<int>(saved.size());
    }
    void RestoreDC(int level) override {
        calls.push_back("RestoreDC " + std::to_string(level));
        // Going back to a level drops it and the later ones: with three saved, level 2 leaves one.
        // A level out of range is logged but changes nothing.
        if (level >= 1 && level <= static_cast<int>(saved.size())) {
            selected = saved[static_cast<std::size_t>(level - 1)];
            saved.resize(static_cast<std::size_t>(level - 1));
        }
    }
    void SetMapModeAnisotropic() override { calls.push_back("SetMapModeAnisotropic"); }
    void SetWindowOrg(std::int32_t x, std::int32_t y) override { Record("SetWindowOrg", x, y); }
    void SetViewportOrg(std::int32_t x, std::int32_t y) override { Record("SetViewportOrg", x, y); }
    void SetWindowExt(std::int32_t x, std::int32_t y) override { Record("SetWindowExt", x, y); }
    void SetViewportExt(std::int32_t x, std::int32_t y) override { Record("SetViewportExt", x, y); }

    SurfaceObject CreatePen(const PenSpec& pen) override {
        // Stored before Made is called, because Made moves on to the next handle.
        pens[next] = pen;
        return Made("pen");
    }
    SurfaceObject CreateBrush(const BrushSpec& brush) override {
        brushes[next] = brush;
        return Made("brush");
    }
    // Has no entry among the brushes, so SelectedBrush throws while it is selected.
    SurfaceObject GetNullBrush() override { return kNullBrush; }
    SurfaceObject CreateFont(const FontSpec& font) override {
        fonts[next] = font;
        return Made("font");
    }
    SurfaceObject SelectObject(SurfaceObject object) override {
        const int kind = KindOf(object);
        // An unknown handle changes nothing and returns 0, which is never a valid handle here.
        if (kind < 0) {
            return 0;
        }
        const SurfaceObject displaced = selected[static_cast<std::size_t>(kind)];
        selected[static_cast<std::size_t>(kind)] = object;
        return displaced;
    }
    void DeleteObject(SurfaceObject object) override {
        // The specification stays in its table after deletion; only the live set shrinks. A proper
        // deletion is not logged.
        if (live.erase(object) == 0) {
            calls.push_back("DeleteObject of an unknown object");
        }
        // Catches an object deleted before another was selected in its place.
        for (SurfaceObject s : selected) {
            if (s == object) {
                calls.push_back("DeleteObject of a selected object");
            }
        }
    }
    std::int32_t GetVerticalResolution() override { return dpi; }
    void SetTextColor(Color color) override { textColor = color; }
    void SetBkModeTransparent() override { transparent = true; }
    void SetTextAlign(TextAlign a) override { align = a; }

    // Closed shapes also log whether they are filled; lines and curves do not use the brush.
    void Ellipse(const Rect& r) override { calls.push_back("Ellipse " + Rects(r) + Brush()); }
    void Polygon(std::span<const Point> p) override { calls.push_back("Polygon " + Points(p) + Brush()); }
    void Polyline(std::span<const Point> p) override { calls.push_back("Polyline " + Points(p)); }
    void PolyBezier(std::span<const Point> p) override { calls.push_back("PolyBezier " + Points(p)); }
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text) override {
        const char* a = align == TEXT_ALIGN_CENTER ? "centre" : align == TEXT_ALIGN_RIGHT ? "right" : "left";
        // The suffix appears only if the background was not made transparent first, so a forgotten
        // call spoils the expected string.
        calls.push_back("TextOut " + std::to_string(x) + "," + std::to_string(y) + " " + a + " " +
                        std::string(text) + (transparent ? "" : " opaque"));
    }
    Extent GetTextExtent(std::string_view text) override {
        // Lets a test see whether extents are measured again or reused.
        ++measured;
        // Width goes by bytes: three bytes at the default 7 give 21.
        return {static_cast<std::int32_t>(text.size()) * charWidth, textHeight};
    }
    std::int32_t GetTextAscent() override { return ascent; }

    // Throws if the surface's own pen is selected, as it has no specification.
    const PenSpec& SelectedPen() const { return pens.at(selected[0]); }
    const BrushSpec& SelectedBrush() const { return brushes.at(selected[1]); }
    const FontSpec& SelectedFont() const { return fonts.at(selected[2]); }

    std::vector<std::string> calls;
    std::map<SurfaceObject, PenSpec> pens;
    std::map<SurfaceObject, BrushSpec> brushes;
    std::map<SurfaceObject, FontSpec> fonts;
    std::set<SurfaceObject> live;
    // Slot 0 is the pen, 1 the brush and 2 the font, the same numbers that KindOf returns.
    std::array<SurfaceObject, 3> selected = {kOwnPen, kOwnBrush, kOwnFont};
    std::vector<std::array<SurfaceObject, 3>> saved;
    std::int32_t dpi = 96;
    std::int32_t charWidth = 7;
    std::int32_t textHeight = 16;
    std::int32_t ascent = 12;
    int measured = 0;
    Color textColor = 0;
    bool transparent = false;
    TextAlign align = TEXT_ALIGN_LEFT;

private:
    SurfaceObject Made(const char*) {
        // Handles are not reused, so a deleted object cannot be mistaken for a newer one.
        live.insert(next);
        return next++;
    }
    int KindOf(SurfaceObject o) const {
        // Looks in the tables rather than the live set, so a deleted handle still has its kind.
        if (o == kOwnPen || pens.count(o)) {
            return 0;
        }
        if (o == kOwnBrush || o == kNullBrush || brushes.count(o)) {
            return 1;
        }
        if (o == kOwnFont || fonts.count(o)) {
            return 2;
        }
        return -1;
    }
    void Record(const char* name, std::int32_t x, std::int32_t y) {
        calls.push_back(std::string(name) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    static std::string Rects(const Rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    static std::string Points(std::span<const Point> points) {
        std::string s;
        for (const Point& p : points) {
            // Gives text such as "0,0 10,0 5,8", with no space in front; no points give an empty
            // string.
            s += (s.empty() ? "" : " ") + std::to_string(p.x) + "," + std::to_string(p.y);
        }
        return s;
    }
    // Goes by the handle alone: a created brush counts as filled whatever its specification says.
    std::string Brush() const { return selected[1] == kNullBrush ? " hollow" : " filled"; }

    // Starts well above the fixed handles 1 to 4, so the two ranges cannot meet.
    SurfaceObject next = 100;
};

}  // namespace plx::testing_support
