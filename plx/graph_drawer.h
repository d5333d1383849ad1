#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plx/draw_geometry.h"
#include "plx/surface.h"

namespace plx {

class DrawGraph;
class DrawInfo;
class DrawCmdImage;
class DrawCmdText;
struct DrawStyle;

// Paints a laid-out DrawGraph onto a surface and tells how large the picture is. Layout coordinates (points,
// y upwards) map to device coordinates (y downwards, the top-left of "bb" at the origin) at a zoom in
// percent.
class GraphDrawer {
public:
    GraphDrawer() = default;
    GraphDrawer(const GraphDrawer&) = delete;
    GraphDrawer& operator=(const GraphDrawer&) = delete;
    virtual ~GraphDrawer();

    // Width and height of the picture in device units, from the root's "bb".
    Extent GetSize(DrawGraph& graph);
    // Device position of a layout point (truncated toward zero).
    Point ToDevice(std::int32_t x, std::int32_t y) const;

    void Draw(Surface& surface, DrawGraph& graph);
    void DrawCommands(Surface& surface, DrawInfo& info);
    void ApplyStyle(Surface& surface, const DrawStyle& style);

    std::int32_t m_scale = 100;
    SurfaceObject m_pen = 0;
    SurfaceObject m_oldPen = 0;
    SurfaceObject m_brush = 0;
    SurfaceObject m_oldBrush = 0;
    SurfaceObject m_font = 0;
    SurfaceObject m_oldFont = 0;
    std::int32_t m_bbBottom = 0;
    std::int32_t m_bbLeft = 0;
    std::int32_t m_bbTop = 0;
    std::int32_t m_bbRight = 0;
    // The room around "bb", in layout units, that the picture keeps for what Graphviz draws past it (half a
    // pen, an arrowhead, a label at the edge): the graph's "pad" (inches), else Graphviz's own 4 points.
    std::int32_t m_padX = kDefaultPad;
    std::int32_t m_padY = kDefaultPad;
    static constexpr std::int32_t kDefaultPad = 4;
    // A landscape graph ("rotate=90", "landscape", "orientation=landscape"): Graphviz turns its picture a
    // quarter counter-clockwise, and so does the drawer.
    bool m_landscape = false;
    // Where relative picture names are looked for after the graph's "imagepath": the graph file's folder
    // (none when empty).
    std::string m_imageFolder;
    // Why pictures were not drawn, one line each, gathered over the drawer's draws.
    std::vector<std::string> m_imageProblems;

private:
    void ReadBoundingBox(DrawGraph& graph);
    std::string m_imagePath;  // the root's "imagepath"
    void ReadPad(std::string pad);
    // The upright picture's width in device units.
    std::int32_t UprightWidth() const;
    void PaintBackground(Surface& surface, DrawGraph& graph);
    // Whether any command of the list may reach into the visible logical rectangle.
    static bool MayShow(const DrawInfo& info, const Rect& visible);
    // An invisible text is measured all the same, so that its extent is known.
    void DrawText(Surface& surface, DrawCmdText& text, bool visible);
    void DrawImage(Surface& surface, const DrawCmdImage& image);
    void NoteImageProblem(std::string problem);
    // Selects back what the object displaced and deletes it.
    static void Replace(Surface& surface, SurfaceObject& object, SurfaceObject& old, SurfaceObject made);
};

}  // namespace plx
